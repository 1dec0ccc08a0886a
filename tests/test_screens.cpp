// Pixels of the composed screens in the back buffer.
#include <gtest/gtest.h>

#include <tuple>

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
        if (i == item_background)
            EXPECT_EQ(transparent, 0) << "the background covers the whole screen";
        else
            EXPECT_GT(transparent, 0) << "item " << i << " has a shape";
    }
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
