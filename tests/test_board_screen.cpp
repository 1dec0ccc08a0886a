// Pixels of the board screen in the back buffer.
#include <gtest/gtest.h>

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
