// Pixels of the board screen in the back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "game.h"
#include "harness.h"

using harness::gfx;
using harness::item;

namespace {

class BoardScreen : public ::testing::Test {
protected:
    void SetUp() override {
        harness::fill_board(coins, [](int x, int y) { return x + y + 1; });
        harness::show_board(coins);
    }
    void TearDown() override { clear_bitmap(gfx().buffer); }

    int count_in_cell(int x, int y, int colour) const {
        int n = 0;
        for (int py = cell_top(y); py < cell_top(y) + 80; ++py)
            for (int px = cell_left(x); px < cell_left(x) + 80; ++px)
                n += getpixel(gfx().buffer, px, py) == colour;
        return n;
    }
    bool cell_shows(int x, int y, int i, int item_left, int item_top) const {
        for (int py = 0; py < 80; ++py)
            for (int px = 0; px < 80; ++px) {
                int want = getpixel(item(i), px + cell_left(x) - item_left, py + cell_top(y) - item_top);
                if (want == bitmap_mask_color(item(i))) continue;
                if (getpixel(gfx().buffer, cell_left(x) + px, cell_top(y) + py) != want) return false;
            }
        return true;
    }
    Board coins;
};

TEST_F(BoardScreen, SelectedNumbersAreRedOthersWhite) {
    coins[0][0]->select_coin();
    coins[1][1]->select_coin();
    gfx().draw_game(3, 3, 1, 0, 30, 0, 4, 4);
    EXPECT_GT(count_in_cell(0, 0, gfx().red), 50);
    EXPECT_EQ(count_in_cell(0, 0, gfx().white), 0);
    EXPECT_GT(count_in_cell(1, 1, gfx().red), 50);
    EXPECT_GT(count_in_cell(2, 0, gfx().white), 50);
    EXPECT_EQ(count_in_cell(2, 0, gfx().red), 0);
    // Ring and entry coins have their own pictures, under their numbers.
    EXPECT_TRUE(harness::sprite_shown(gfx().buffer, item(item_entry_coin), cell_left(2), cell_top(2), 0.6));
    EXPECT_FALSE(harness::sprite_shown(gfx().buffer, item(item_ring_coin), cell_left(2), cell_top(2), 0.6));
    EXPECT_TRUE(harness::sprite_shown(gfx().buffer, item(item_ring_coin), cell_left(0), cell_top(3), 0.6));
}

TEST_F(BoardScreen, EmptyCellsShowTheBackgroundAndTheCursor) {
    for (int v : {0, -1, -2}) {
        coins[0][2]->set_entry(v);
        coins[3][1]->set_entry(v);
        gfx().draw_game(3, 1, 2, 5, 17, 3, 4, 4);
        EXPECT_TRUE(cell_shows(0, 2, item_background, 0, 0)) << "value " << v;
        EXPECT_EQ(count_in_cell(0, 2, gfx().white), 0);
        // The cursor alone on an empty cell, drawn over the background.
        EXPECT_TRUE(harness::sprite_shown(gfx().buffer, item(item_cursor), cell_left(3), cell_top(1), 1.0));
        clear_bitmap(gfx().buffer);
    }
}

TEST_F(BoardScreen, CoinCoversTheCursorButNotItsFrame) {
    gfx().draw_game(1, 1, 1, 0, 30, 0, 4, 4);
    EXPECT_TRUE(harness::sprite_shown(gfx().buffer, item(item_cursor), cell_left(1), cell_top(1)));
    EXPECT_FALSE(harness::sprite_shown(gfx().buffer, item(item_cursor), cell_left(1), cell_top(1), 1.0));
}

TEST_F(BoardScreen, SidePanelAndCoreValue) {
    gfx().draw_game(1, 1, 7, 12, 9, 6, 4, 8);
    // The "next:" line reads "8 12", right-aligned at 750.
    BITMAP* expected = create_bitmap(800, 600);
    clear_bitmap(expected);
    alfont_set_font_size(gfx().omicron, 40);
    alfont_textout_right_ex(expected, gfx().omicron, "8 12", 750, 410, gfx().white, -1);
    for (int y = 410; y < 450; ++y)
        for (int x = 590; x < 800; ++x)
            ASSERT_EQ(getpixel(gfx().buffer, x, y) == gfx().white, getpixel(expected, x, y) == gfx().white)
                << x << "," << y;
    destroy_bitmap(expected);
    // The core value is black, on the medallion.
    int black = 0;
    for (int y = 186; y < 266; ++y)
        for (int x = 270; x < 340; ++x) black += getpixel(gfx().buffer, x, y) == makecol(0, 0, 0);
    EXPECT_GT(black, 100);
}

}  // namespace

namespace {

using harness::contrast;
using harness::luminance;

// Each digit drawn on each coin as the board draws it (size 70, centred
// 40 px right of the sprite's left edge, from its top): every ink pixel, and
// every pixel within two of it, lies on the coin's face, which is dark
// enough that a red number reads at 3 : 1 and a white one at 4.5 : 1. The
// rim, the emblems and the felt beyond the coin are all lighter than that
// or transparent, so a digit running onto any of them fails.
TEST(CoinFaces, HoldEveryDigitReadably) {
    const double red = luminance(makecol(255, 0, 0)), white = luminance(makecol(255, 255, 255));
    ALFONT_FONT* font = gfx().omicron;
    alfont_set_font_size(font, 70);
    for (int kind : {item_ring_coin, item_entry_coin}) {
        BITMAP* coin = item(kind);
        double worst_red = 100, worst_white = 100;
        for (int d = 1; d <= 9; ++d) {
            SCOPED_TRACE("coin " + std::to_string(kind) + ", digit " + std::to_string(d));
            BITMAP* ink = create_bitmap(coin->w + 4, coin->h + 4);
            clear_bitmap(ink);
            alfont_textout_centre_ex(ink, font, std::to_string(d).c_str(), 40, 0, makecol(255, 255, 255), -1);
            int off_face = 0, inked = 0;
            for (int y = 0; y < ink->h; ++y)
                for (int x = 0; x < ink->w; ++x) {
                    if (getpixel(ink, x, y) == 0) continue;
                    ++inked;
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx) {
                            const int p = getpixel(coin, x + dx, y + dy);  // -1 outside the sprite
                            off_face +=
                                p < 0 || p == bitmap_mask_color(coin) || contrast(red, luminance(p)) < 3;
                        }
                    const double under = luminance(getpixel(coin, x, y));
                    worst_red = std::min(worst_red, contrast(red, under));
                    worst_white = std::min(worst_white, contrast(white, under));
                }
            EXPECT_GT(inked, 200);
            EXPECT_EQ(off_face, 0) << "pixels of the digit or its margin off the coin's face";
            destroy_bitmap(ink);
        }
        EXPECT_GE(worst_red, 3.0) << "coin " << kind;
        EXPECT_GE(worst_white, 4.5) << "coin " << kind;
        printf("coin %d: red at least %.2f : 1, white at least %.2f : 1 on the face under the digits\n", kind,
               worst_red, worst_white);
    }
}

}  // namespace
