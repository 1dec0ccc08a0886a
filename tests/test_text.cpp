// The TrueType layer on Allegro memory bitmaps: sizes are line heights,
// alignment, transparency, monochrome rendering and clipping.
#include <allegro.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <set>

#include "ttf/alfont.h"

namespace {

const char* font_path = MRV_DATA_DIR "/omicron.ttf";

// The font is shared by the whole suite and keeps the last size set on it, so each test sets its
// own size before drawing. The bitmap is created anew for each test.
class Text : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        // Must come before any create_bitmap, which uses the current colour depth; at 16 bits, ink
        // 0xFFFF reads back unchanged from getpixel.
        set_color_depth(16);
        ASSERT_EQ(alfont_init(), 0);
        font = alfont_load_font(font_path);
        ASSERT_NE(font, nullptr);
    }
    static void TearDownTestSuite() {
        alfont_destroy_font(font);
        alfont_exit();
    }

    void SetUp() override {
        bmp = create_bitmap(800, 200);
        // create_bitmap leaves its memory uninitialised, and ink_box would count leftover values
        // as foreign colours.
        clear_to_color(bmp, paper);
    }
    void TearDown() override { destroy_bitmap(bmp); }

    struct Box {
        // Inverted extremes, so the first ink pixel sets all four edges. With no ink, left stays
        // 10000 and right -1, so right > left is false.
        int left = 10000, right = -1, top = 10000, bottom = -1;
        int colours_other_than_paper_and_ink = 0;
    };
    // Scans the whole bitmap, so stray ink anywhere widens the box. Edges are inclusive.
    Box ink_box(BITMAP* b, int ink) const {
        Box box;
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) {
                int p = getpixel(b, x, y);
                if (p == ink) {
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x);
                    box.top = std::min(box.top, y);
                    box.bottom = std::max(box.bottom, y);
                } else if (p != paper) {
                    ++box.colours_other_than_paper_and_ink;
                }
            }
        return box;
    }

    static inline ALFONT_FONT* font = nullptr;
    BITMAP* bmp = nullptr;
    const int paper = 5;
    const int ink = 0xFFFF;
};

TEST_F(Text, SizeIsTheLineHeightInPixels) {
    for (int size : {20, 40, 45, 50, 70, 80, 130}) {
        ASSERT_EQ(alfont_set_font_size(font, size), 0) << size;
        EXPECT_EQ(alfont_get_font_height(font), size) << size;
    }
}

TEST_F(Text, InkStaysInsideTheLineBelowY) {
    alfont_set_font_size(font, 70);
    alfont_textout_ex(bmp, font, "Mgjpq|", 100, 50, ink, -1);
    Box b = ink_box(bmp, ink);
    EXPECT_GE(b.top, 50);
    // A line of height 70 drawn at y 50 owns rows 50 to 119.
    EXPECT_LT(b.bottom, 50 + 70);
    EXPECT_GE(b.left, 100 - 5);  // a glyph's left bearing may be slightly negative
    // Capitals reach well up into the line: the baseline is one ascender down.
    EXPECT_LT(b.top, 50 + alfont_get_font_ascent(font) - 30);
}

TEST_F(Text, CentreAndRightAreLeftShiftedByTheAdvance) {
    alfont_set_font_size(font, 50);
    const char* s = "Your current hiscore is 0.";
    const int w = alfont_text_length(font, s);
    ASSERT_GT(w, 100);
    BITMAP* a = create_bitmap(800, 200);
    BITMAP* c = create_bitmap(800, 200);
    clear_to_color(a, paper);
    clear_to_color(c, paper);
    alfont_textout_ex(bmp, font, s, 400 - w / 2, 20, ink, -1);
    alfont_textout_centre_ex(a, font, s, 400, 20, ink, -1);
    // Written as left edge plus w because w / 2 rounds down. With w = 301 the left edge is 250 and
    // the right 551, while 400 + w / 2 would give 550, one pixel off.
    alfont_textout_right_ex(c, font, s, 400 - w / 2 + w, 20, ink, -1);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 800; ++x) {
            ASSERT_EQ(getpixel(a, x, y), getpixel(bmp, x, y)) << x << "," << y;
            ASSERT_EQ(getpixel(c, x, y), getpixel(bmp, x, y)) << x << "," << y;
        }
    destroy_bitmap(a);
    destroy_bitmap(c);
}

TEST_F(Text, TransparentMonochromeAndOpaqueBackground) {
    alfont_set_font_size(font, 45);
    alfont_textout_ex(bmp, font, "quota", 10, 10, ink, -1);
    Box b = ink_box(bmp, ink);
    EXPECT_GT(b.right, b.left);
    // Smoothed glyph edges would be blends of ink and paper, and would be counted here.
    EXPECT_EQ(b.colours_other_than_paper_and_ink, 0) << "no antialiasing, background untouched";

    clear_to_color(bmp, paper);
    alfont_textout_ex(bmp, font, "quota", 10, 10, ink, 77);
    // The background box starts exactly at the text position: its corner pixel takes colour 77,
    // and the row above keeps the paper.
    EXPECT_EQ(getpixel(bmp, 10, 10), 77);
    EXPECT_EQ(getpixel(bmp, 10, 9), paper);
}

TEST_F(Text, ClipsAtBitmapEdgesAndClipRectangle) {
    BITMAP* small = create_bitmap(30, 20);
    clear_to_color(small, paper);
    alfont_set_font_size(font, 80);
    // Nothing is asserted about these pixels; the loop passes if drawing across and beyond the
    // edges of a 30 by 20 bitmap does not crash.
    for (int x : {-100, -20, 0, 10, 25, 40})
        for (int y : {-60, -10, 0, 15, 30}) alfont_textout_ex(small, font, "W8g", x, y, ink, -1);
    // Both corners are inclusive, so columns 100 to 199 stay writable. The text starts at 60,
    // which puts its first 40 columns outside.
    set_clip_rect(bmp, 100, 0, 199, 199);
    alfont_textout_ex(bmp, font, "clipped text", 60, 0, ink, -1);
    Box b = ink_box(bmp, ink);
    EXPECT_GE(b.left, 100);
    EXPECT_LE(b.right, 199);
    destroy_bitmap(small);
}

TEST_F(Text, SwitchingSizesKeepsEachSizesGlyphs) {
    alfont_set_font_size(font, 70);
    alfont_textout_ex(bmp, font, "42", 0, 0, ink, -1);
    // Keeps the size 70 rendering as the reference, since bmp is drawn over and cleared below.
    BITMAP* first = create_bitmap(800, 200);
    blit(bmp, first, 0, 0, 0, 0, 800, 200);
    for (int size : {40, 80, 20}) {
        alfont_set_font_size(font, size);
        alfont_textout_ex(bmp, font, "42", 300, 100, ink, -1);
    }
    // Removes the other sizes' text as well, which the whole-bitmap comparison would otherwise
    // report.
    clear_to_color(bmp, paper);
    alfont_set_font_size(font, 70);
    alfont_textout_ex(bmp, font, "42", 0, 0, ink, -1);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 800; ++x) ASSERT_EQ(getpixel(bmp, x, y), getpixel(first, x, y));
    destroy_bitmap(first);
}

TEST(TextLoading, RejectsWhatIsNotAFont) {
    // This test does not use the fixture, whose teardown calls alfont_exit, so it initialises the
    // library itself.
    ASSERT_EQ(alfont_init(), 0);
    EXPECT_EQ(alfont_load_font("/nonexistent/omicron.ttf"), nullptr);
    // A directory exists but cannot be read as a file, unlike the missing path above.
    EXPECT_EQ(alfont_load_font("/"), nullptr);
    const char* tmp = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. The process id keeps simultaneous runs from
    // sharing a file.
    const std::string junk_path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/mrv-not-a-font-" + std::to_string(getpid()) + ".ttf";
    const char* junk = junk_path.c_str();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load.
    std::ofstream(junk) << "this is not a TrueType font";
    EXPECT_EQ(alfont_load_font(junk), nullptr);
    // Truncates the same file to zero bytes, to try an empty file too.
    std::ofstream(junk, std::ios::trunc).close();
    EXPECT_EQ(alfont_load_font(junk), nullptr);
    remove(junk);
}

}  // namespace
