// Pixels of the composed screens in the back buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game.h"
#include "harness.h"

using harness::gfx;
using harness::item;

namespace {

bool sprite_at(int i, int x, int y) { return harness::sprite_shown(gfx().buffer, item(i), x, y); }

struct Extent {
    int left = 10000, right = -1, top = 10000, bottom = -1;
    bool empty() const { return right < 0; }
    int centre() const { return (left + right) / 2; }
};

Extent white_in(int x0, int y0, int x1, int y1) {
    Extent e;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (getpixel(gfx().buffer, x, y) == gfx().white) {
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
    return e;
}

class Screens : public ::testing::Test {
protected:
    void TearDown() override { clear_bitmap(gfx().buffer); }
};

TEST_F(Screens, MenuMarkFollowsTheSelection) {
    for (int selection = 0; selection < 3; ++selection) {
        gfx().main_menu_to_buffer(selection, 0);
        EXPECT_TRUE(sprite_at(item_title, 100, 50));
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(sprite_at(item_menu_mark, 325, 200 + 80 * s), s == selection) << selection << " " << s;
        clear_bitmap(gfx().buffer);
    }
}

TEST_F(Screens, HiscoreLineIsCentredAndKeepsItsSign) {
    gfx().main_menu_to_buffer(0, 0);
    Extent zero = white_in(0, 490, 800, 535);
    ASSERT_FALSE(zero.empty());
    EXPECT_NEAR(zero.centre(), 400, 3);
    EXPECT_GE(zero.top, 490);
    clear_bitmap(gfx().buffer);

    gfx().main_menu_to_buffer(0, -3);
    Extent negative = white_in(0, 490, 800, 535);
    EXPECT_NEAR(negative.centre(), 400, 3);
    EXPECT_GT(negative.right - negative.left, zero.right - zero.left) << "the minus sign is drawn";

    // The credit line is right-aligned at 780.
    Extent credit = white_in(0, 560, 800, 580);
    EXPECT_LE(credit.right, 780);
    EXPECT_GE(credit.right, 770);
}

TEST_F(Screens, EntrySelectionShowsOneMark) {
    int values[4] = {1, 9, 15, -2};
    gfx().select_entries_to_buffer(4, values);
    EXPECT_TRUE(sprite_at(item_menu_mark, 325, 450));
    for (int c = 0; c < 4; ++c) EXPECT_FALSE(sprite_at(item_value_mark, 350, 290 + 50 * c));
    clear_bitmap(gfx().buffer);

    gfx().select_entries_to_buffer(2, values);
    EXPECT_FALSE(sprite_at(item_menu_mark, 325, 450));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(sprite_at(item_value_mark, 350, 290 + 50 * c), c == 2);
    // Each value line is centred at 400.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(white_in(380, 290 + 50 * i, 800, 335 + 50 * i).centre(), 400, 4) << i;
}

TEST_F(Screens, OutcomeScreensAreTextOnBlack) {
    gfx().game_over_to_buffer();
    Extent over = white_in(0, 0, 800, 600);
    EXPECT_GE(over.top, 280);
    EXPECT_LT(over.bottom, 350);
    EXPECT_NEAR(over.centre(), 400, 3);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            int p = getpixel(gfx().buffer, x, y);
            ASSERT_TRUE(p == 0 || p == gfx().white) << x << "," << y;
        }
    clear_bitmap(gfx().buffer);

    gfx().won_to_buffer(27);
    Extent headline = white_in(0, 200, 800, 250), score = white_in(0, 280, 800, 330);
    EXPECT_NEAR(headline.centre(), 400, 3);
    EXPECT_NEAR(score.centre(), 400, 3);
    EXPECT_TRUE(white_in(0, 0, 800, 200).empty());
}

TEST(Sprites, MaskEdgesAreClean) {
    // Dithering or scaling can leave near-magenta pixels that show as a
    // pink fringe; every pixel must be the exact mask colour or clearly not.
    for (int i : {item_ring_coin, item_cursor, item_entry_coin, item_value_mark, item_background, item_title,
                  item_menu_mark}) {
        BITMAP* b = item(i);
        const int mask = bitmap_mask_color(b);
        int fringe = 0, transparent = 0;
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) {
                const int p = getpixel(b, x, y);
                if (p == mask) {
                    ++transparent;
                    continue;
                }
                fringe += getr(p) > 180 && getb(p) > 180 && getg(p) < 90;
            }
        EXPECT_EQ(fringe, 0) << "item " << i;
        if (i == item_background || i == item_title)
            EXPECT_EQ(transparent, 0) << "item " << i << " is a whole panel, copied without its mask";
        else
            EXPECT_GT(transparent, 0) << "item " << i << " has a shape";
    }
}

// The menu mark stays between the neighbouring words' lines on the menu,
// and on the entry screen keeps clear of the panel's frame below continue.
TEST(Sprites, MenuMarkTouchesOnlyItsWord) {
    BITMAP* mark = item(item_menu_mark);
    auto ink_rows = [&](int top) {
        std::set<int> rows;
        for (int y = 0; y < mark->h; ++y)
            for (int x = 0; x < mark->w; ++x)
                if (getpixel(mark, x, y) != bitmap_mask_color(mark)) rows.insert(top + y);
        return rows;
    };
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE("selection " + std::to_string(s));
        const std::set<int> rows = ink_rows(200 + 80 * s);
        ASSERT_FALSE(rows.empty());
        for (int k = 0; k < 3; ++k) {
            if (k == s) continue;
            for (int row : rows) EXPECT_FALSE(row >= 240 + 80 * k && row < 240 + 80 * k + 70) << row;
        }
        EXPECT_GE(*rows.begin(), 240 + 80 * s - 10);
        EXPECT_LT(*rows.rbegin(), 240 + 80 * s + 70 + 20);
    }
    // The frame's bottom rail: where the title's middle column stops being
    // felt below continue.
    BITMAP* title = item(item_title);
    int rail = 500 - 50;
    while (harness::felt(getpixel(title, title->w / 2, rail))) ++rail;
    const std::set<int> rows = ink_rows(450);
    EXPECT_LT(*rows.rbegin(), 50 + rail - 3);
}

// Where the menu mark is drawn: the screen's words, which of them is the
// chosen one, and the screen drawn with it chosen and with another.
struct MarkPlace {
    std::string name;
    std::vector<harness::Text> words;
    int chosen, top;
    std::function<void(bool)> draw;
};

std::vector<MarkPlace> mark_places() {
    using harness::Align;
    std::vector<MarkPlace> places;
    const std::vector<harness::Text> menu = {{"play", 70, 400, 240, Align::centre},
                                             {"help", 70, 400, 320, Align::centre},
                                             {"quit", 70, 400, 400, Align::centre}};
    for (int s = 0; s < 3; ++s)
        places.push_back({menu[s].text, menu, s, 200 + 80 * s,
                          [s](bool chosen) { gfx().main_menu_to_buffer(chosen ? s : (s + 1) % 3, 0); }});
    // The widest value a line can show, on every line.
    std::vector<harness::Text> entry;
    for (int i = 0; i < 4; ++i) entry.push_back({"-2147483648", 50, 400, 290 + 50 * i, Align::centre});
    entry.push_back({"continue", 50, 400, 500, Align::centre});
    places.push_back({"continue", entry, 4, 450, [](bool chosen) {
                          int values[4] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};
                          gfx().select_entries_to_buffer(chosen ? 4 : 3, values);
                      }});
    return places;
}

// The ink of a text, alone on a bitmap of the screen's size.
BITMAP* ink_of(const harness::Text& t) {
    BITMAP* ink = create_bitmap(800, 600);
    clear_bitmap(ink);
    alfont_set_font_size(gfx().omicron, t.size);
    alfont_textout_centre_ex(ink, gfx().omicron, t.text.c_str(), t.x, t.y, makecol(255, 255, 255), -1);
    return ink;
}

// The worst contrast of a word's white against what lies round its ink.
double word_contrast(BITMAP* screen, BITMAP* ink) {
    double worst = 21;
    for (int y = 1; y < 599; ++y)
        for (int x = 1; x < 799; ++x) {
            if (getpixel(ink, x, y) == 0) continue;
            for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int p = getpixel(screen, x + dx, y + dy);
                if (getpixel(ink, x + dx, y + dy) == 0 && p != gfx().white)
                    worst = std::min(worst, harness::contrast(1.0, harness::luminance(p)));
            }
        }
    return worst;
}

// The menu mark marks its word without covering any of it: nothing of the
// mark comes within 2 px of a letter of any word on its screen (descenders
// too), the chosen word reads at least as well as the others (7 : 1 at
// least), and the mark stands out from the felt round it (3 : 1, as the
// entry screen's chevrons do).
TEST_F(Screens, TheMenuMarkCoversNoLetter) {
    BITMAP* mark = item(item_menu_mark);
    const int mask = bitmap_mask_color(mark);
    for (const MarkPlace& place : mark_places()) {
        SCOPED_TRACE(place.name);
        std::vector<BITMAP*> inks;
        for (const harness::Text& t : place.words) inks.push_back(ink_of(t));
        int crossed = 0, marked = 0;
        for (int y = 0; y < mark->h; ++y)
            for (int x = 0; x < mark->w; ++x) {
                if (getpixel(mark, x, y) == mask) continue;
                ++marked;
                const int sx = 325 + x, sy = place.top + y;
                bool near = false;
                for (BITMAP* ink : inks)
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx) near = near || getpixel(ink, sx + dx, sy + dy) != 0;
                crossed += near;
            }
        EXPECT_GT(marked, 0);
        EXPECT_EQ(crossed, 0) << "of " << marked << " pixels of the mark lie on or by a letter";

        place.draw(true);
        BITMAP* chosen = harness::take_buffer();
        place.draw(false);
        const double mine = word_contrast(chosen, inks[place.chosen]);
        double others = 21;
        for (size_t k = 0; k < inks.size(); ++k)
            if (int(k) != place.chosen) others = std::min(others, word_contrast(chosen, inks[k]));
        EXPECT_GE(mine, 7.0);
        EXPECT_GE(mine, others - 0.01) << "the chosen word reads worse than the others";
        // The mark against the felt the other screen shows in its place:
        // across it, its brightest pixel in each column stands out, with
        // no gap wider than a one-pixel joint.
        int first = mark->w, last = -1, gap = 0;
        for (int y = 0; y < mark->h; ++y)
            for (int x = 0; x < mark->w; ++x)
                if (getpixel(mark, x, y) != mask) first = std::min(first, x), last = std::max(last, x);
        for (int x = first + 1; x < last; ++x) {
            double best = 0;
            for (int y = 0; y < mark->h; ++y) {
                const int p = getpixel(chosen, 325 + x, place.top + y),
                          q = getpixel(gfx().buffer, 325 + x, place.top + y);
                if (getpixel(mark, x, y) != mask && harness::felt(q))
                    best = std::max(best, harness::contrast(harness::luminance(p), harness::luminance(q)));
            }
            gap = best >= 3.0 ? 0 : gap + 1;
            EXPECT_LE(gap, 1) << "column " << x;
        }
        destroy_bitmap(chosen);
        clear_bitmap(gfx().buffer);
        for (BITMAP* ink : inks) destroy_bitmap(ink);
    }
}

// The mark is whole wherever it stands: centred on the words' line, and
// ending well inside its picture, so that the picture's fixed left edge
// cuts nothing off.
TEST(Sprites, TheMenuMarkIsWholeAndCentred) {
    BITMAP* mark = item(item_menu_mark);
    const int mask = bitmap_mask_color(mark);
    EXPECT_EQ(325 + mark->w / 2, 400) << "the picture is centred on the words";
    int left = mark->w, right = -1, unmatched = 0;
    for (int y = 0; y < mark->h; ++y)
        for (int x = 0; x < mark->w; ++x) {
            const bool opaque = getpixel(mark, x, y) != mask;
            if (!opaque) continue;
            left = std::min(left, x), right = std::max(right, x);
            unmatched += getpixel(mark, mark->w - 1 - x, y) == mask;
        }
    EXPECT_EQ(unmatched, 0) << "the mark is its own mirror image";
    EXPECT_GE(left, 3);
    EXPECT_LE(right, mark->w - 4);
}

// The panel's frame is the same all the way down both sides, beside the
// hiscore and beside continue alike.
TEST_F(Screens, TheTitleFrameRunsUnbroken) {
    int values[4] = {1, 2, 3, 4};
    gfx().select_entries_to_buffer(0, values);
    BITMAP* title = item(item_title);
    // The rails: the rows where the panel's middle column is not felt.
    int top = 0, bottom = title->h - 1;
    while (!harness::felt(getpixel(title, title->w / 2, top))) ++top;
    while (!harness::felt(getpixel(title, title->w / 2, bottom))) --bottom;
    ASSERT_LT(top, 20);
    ASSERT_GT(bottom, title->h - 20);
    int side = 0;  // how far in from either edge the frame's side reaches
    while (!harness::felt(getpixel(title, side, title->h / 2))) ++side;
    ASSERT_GT(side, 0);
    for (int y = 50 + top; y <= 50 + bottom; ++y)
        for (int d = 0; d < side; ++d) {
            ASSERT_EQ(getpixel(gfx().buffer, 100 + d, y), getpixel(gfx().buffer, 100 + d, 300))
                << "the left side at row " << y;
            ASSERT_EQ(getpixel(gfx().buffer, 699 - d, y), getpixel(gfx().buffer, 699 - d, 300))
                << "the right side at row " << y;
        }
}

// The credit line stands wholly on the black below the panel, and the
// widest hiscore a game can reach (15 turns of at most 11 ring coins: 165)
// has at least 8 px of felt either side of it.
TEST_F(Screens, TheCreditAndTheHiscoreKeepClearOfTheFrame) {
    gfx().main_menu_to_buffer(0, 165);
    const Extent credit = white_in(0, 555, 800, 600);
    ASSERT_FALSE(credit.empty());
    for (int y = credit.top - 2; y <= credit.bottom + 2; ++y)
        for (int x = credit.left - 2; x <= credit.right + 2; ++x) {
            const int p = getpixel(gfx().buffer, x, y);
            ASSERT_TRUE(p == 0 || p == gfx().white) << "the panel behind the credit at " << x << "," << y;
        }
    const Extent hiscore = white_in(0, 490, 800, 540);
    ASSERT_FALSE(hiscore.empty());
    for (int y = hiscore.top; y <= hiscore.bottom; ++y)
        for (int d = 1; d <= 8; ++d) {
            EXPECT_TRUE(harness::felt(getpixel(gfx().buffer, hiscore.left - d, y)))
                << hiscore.left - d << "," << y;
            EXPECT_TRUE(harness::felt(getpixel(gfx().buffer, hiscore.right + d, y)))
                << hiscore.right + d << "," << y;
        }
}

// The chosen value has a chevron on either side, pointing out, in gold:
// Left and Right change it. No other line has any.
TEST_F(Screens, TheChosenValueShowsItCanChange) {
    int values[4] = {3, 6, 7, 2};
    auto gold_in = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const int p = getpixel(gfx().buffer, x, y);
                n += getr(p) > 180 && getg(p) > 120 && getb(p) < 120;
            }
        return n;
    };
    for (int cursor = 0; cursor < 5; ++cursor) {
        SCOPED_TRACE("cursor " + std::to_string(cursor));
        gfx().select_entries_to_buffer(cursor, values);
        for (int line = 0; line < 4; ++line) {
            const int top = 290 + 50 * line, left = gold_in(350, 390, top, top + 45),
                      right = gold_in(410, 450, top, top + 45);
            EXPECT_EQ(left > 60, line == cursor) << "left of line " << line << ": " << left;
            EXPECT_EQ(right > 60, line == cursor) << "right of line " << line << ": " << right;
            // Mirrored: as much gold on either side.
            if (line == cursor) {
                EXPECT_NEAR(left, right, left / 5);
            }
        }
        clear_bitmap(gfx().buffer);
    }
}

// The menu's and the entry screen's words are drawn over the title picture:
// white reaches 4.5 : 1 against every pixel of it behind their ink.
TEST(Sprites, WordsReadOverTheTitlePicture) {
    using harness::Align;
    const harness::Text texts[] = {
        {"play", 70, 400, 240, Align::centre},
        {"help", 70, 400, 320, Align::centre},
        {"quit", 70, 400, 400, Align::centre},
        {"Your current hiscore is -2147483648.", 45, 400, 490, Align::centre},
        {"game design and programming by Kireth_Vo", 20, 780, 560, Align::right},
        {"Select your entry coins.", 50, 400, 220, Align::centre},
        {"-2147483648", 50, 400, 290, Align::centre},
        {"continue", 50, 400, 500, Align::centre},
    };
    BITMAP* title = item(item_title);
    const double white = harness::luminance(makecol(255, 255, 255));
    double worst = 21;
    int behind = 0;
    for (const harness::Text& t : texts) {
        BITMAP* ink = create_bitmap(800, 600);
        clear_bitmap(ink);
        alfont_set_font_size(gfx().omicron, t.size);
        const int w = makecol(255, 255, 255);
        if (t.align == Align::centre)
            alfont_textout_centre_ex(ink, gfx().omicron, t.text.c_str(), t.x, t.y, w, -1);
        else
            alfont_textout_right_ex(ink, gfx().omicron, t.text.c_str(), t.x, t.y, w, -1);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                if (getpixel(ink, x, y) != w) continue;
                const int p = getpixel(title, x - 100, y - 50);
                if (p < 0 || p == bitmap_mask_color(title)) continue;  // the black screen
                ++behind;
                worst = std::min(worst, harness::contrast(white, harness::luminance(p)));
            }
        destroy_bitmap(ink);
    }
    EXPECT_GT(behind, 1000) << "the words stand on the picture";
    EXPECT_GE(worst, 4.5);
    printf("white over the title picture: at least %.2f : 1\n", worst);
}

}  // namespace

namespace {

// The colours the screens draw in, as pixels: pure white and pure red.
TEST(Literal, WhiteAndRedArePureColours) {
    for (const auto& [value, r, g, b] :
         {std::tuple{gfx().white, 255, 255, 255}, std::tuple{gfx().red, 255, 0, 0}}) {
        EXPECT_EQ(getr(value), r);
        EXPECT_EQ(getg(value), g);
        EXPECT_EQ(getb(value), b);
        EXPECT_EQ(value, harness::rgb(r, g, b));
    }
}

}  // namespace
