// Pixels of the board screen in the back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>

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

bool wood(int p) { return getr(p) > getb(p) + 30 && getr(p) < 200; }

// The grid and the side panel share one frame: its wood starts and ends on
// the same rows over both, and a single bar, no wider than the frame's
// sides, stands between them.
TEST(BoardPicture, GridAndPanelShareOneFrame) {
    BITMAP* b = item(item_background);
    auto wood_rows = [&](int x) {
        std::set<int> rows;
        for (int y = 0; y < 470; ++y)
            if (wood(getpixel(b, x, y))) rows.insert(y);
        return rows;
    };
    // Between the first two columns of coins, and through the panel.
    EXPECT_EQ(wood_rows(162), wood_rows(680)) << "the grid's frame and the panel's";
    // Across the middle, from the grid's last socket to the panel's labels.
    int bar = 0, runs = 0;
    bool in = false;
    for (int x = cell_left(3) + 80; x < panel_label_x; ++x) {
        const bool w = wood(getpixel(b, x, 250));
        bar += w;
        runs += w && !in;
        in = w;
    }
    EXPECT_EQ(runs, 1) << "one bar between grid and panel";
    EXPECT_LE(bar, 10);
}

// Under the board, a legend in the game's font: text that reads on the
// felt (4.5 : 1) but is quieter than the white numbers, and that covers the
// band's width.
TEST(BoardPicture, TheLegendReadsButStaysQuiet) {
    BITMAP* b = item(item_background);
    std::map<int, int> colours;  // of the band's light pixels
    int left = 800, right = 0;
    for (int y = 470; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const int p = getpixel(b, x, y);
            if (harness::luminance(p) < 0.25) continue;
            ++colours[p];
            left = std::min(left, x), right = std::max(right, x);
        }
    ASSERT_FALSE(colours.empty()) << "no legend";
    // The text is the most common light colour.
    const int text = std::max_element(colours.begin(), colours.end(), [](auto& a, auto& b) {
                         return a.second < b.second;
                     })->first;
    EXPECT_GT(colours[text], 2000) << "words, not a few marks";
    EXPECT_LT(left, 100);
    EXPECT_GT(right, 700);
    double worst = 21;
    for (int y = 471; y < 599; ++y)
        for (int x = 1; x < 799; ++x) {
            if (getpixel(b, x, y) != text) continue;
            for (int d : {-1, 1})
                for (const int q : {getpixel(b, x + d, y), getpixel(b, x, y + d)})
                    if (harness::felt(q)) worst = std::min(worst, contrast(luminance(text), luminance(q)));
        }
    EXPECT_GE(worst, 4.5) << "the legend on the felt";
    EXPECT_LT(luminance(text), 0.75 * luminance(gfx().white)) << "as bright as the numbers";
}

// The legend's every glyph, words and samples alike, reads on what lies
// under it (4.5 : 1); the core value's sample shows no number, which would
// read as the turn's own (the core's number is the only black drawn); and
// the blue entry coin, with which each turn begins, heads a line of its
// own rather than sharing one.
TEST(BoardPicture, EveryLegendGlyphReadsAndSaysHowATurnBegins) {
    BITMAP* b = item(item_background);
    std::map<int, int> colours;
    for (int y = 470; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (harness::luminance(getpixel(b, x, y)) >= 0.25) ++colours[getpixel(b, x, y)];
    ASSERT_FALSE(colours.empty());
    const int text = std::max_element(colours.begin(), colours.end(), [](auto& a, auto& c) {
                         return a.second < c.second;
                     })->first;
    for (const int glyph : {text, gfx().red}) {
        SCOPED_TRACE(glyph == text ? "the words" : "the red sample");
        int pixels = 0, weak = 0;
        for (int y = 471; y < 599; ++y)
            for (int x = 1; x < 799; ++x) {
                if (getpixel(b, x, y) != glyph) continue;
                ++pixels;
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int q = getpixel(b, x + dx, y + dy);
                    weak += q != glyph && contrast(luminance(glyph), luminance(q)) < 4.5;
                }
            }
        EXPECT_GT(pixels, 20);
        EXPECT_EQ(weak, 0) << "edges of the glyphs' " << pixels << " pixels below 4.5 : 1";
    }
    // Rows of the samples: the entry coin's steel rim, and the other
    // samples' bronze and cream.
    std::set<int> steel, others;
    for (int y = 470; y < 600; ++y)
        for (int x = 300; x < 800; ++x) {
            const int p = getpixel(b, x, y);
            if (getb(p) > 170 && getr(p) < 130) steel.insert(y);
            if (getr(p) > 170 && getb(p) < 150) others.insert(y);
            EXPECT_NE(p, harness::rgb(0, 0, 0)) << x << "," << y;
        }
    ASSERT_FALSE(steel.empty()) << "no entry coin in the legend";
    for (int y : steel) EXPECT_EQ(others.count(y), 0u) << "the entry coin shares row " << y;
}

// Every part of the cursor's four brackets stands out (3 : 1) from what it
// lies on, on every cell: felt, the medallion, coins of both kinds and
// empty sockets. Each arm is checked at every step along it: some pixel
// across it must stand out there.
TEST(BoardPicture, TheCursorShowsWholeOnEveryCell) {
    Board coins;
    BITMAP* cursor = item(item_cursor);
    const int mask = bitmap_mask_color(cursor);
    for (bool present : {true, false}) {
        harness::fill_board(coins, [present](int, int) { return present ? 5 : 0; });
        harness::show_board(coins);
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row) {
                SCOPED_TRACE("cell " + std::to_string(column) + "," + std::to_string(row) +
                             (present ? " with coins" : " empty"));
                // The same board with the cursor elsewhere shows what it covers.
                gfx().draw_game((column + 2) % 4, (row + 2) % 4, 1, 0, 30, 0, 4, 4);
                BITMAP* under = harness::take_buffer();
                gfx().draw_game(column, row, 1, 0, 30, 0, 4, 4);
                auto stands_out = [&](int cx, int cy) {
                    const int sx = cell_left(column) + cx, sy = cell_top(row) + cy;
                    const int p = getpixel(gfx().buffer, sx, sy), q = getpixel(under, sx, sy);
                    return getpixel(cursor, cx, cy) != mask && p != q &&
                           contrast(luminance(p), luminance(q)) >= 3.0;
                };
                const int w = cursor->w, h = cursor->h;
                for (int corner = 0; corner < 4; ++corner) {
                    const bool r = corner & 1, low = corner & 2;
                    auto at = [&](int u, int v) {
                        return std::make_pair(r ? w - 1 - u : u, low ? h - 1 - v : v);
                    };
                    // Along each arm, from inside its outline at the corner
                    // out to its end.
                    for (int along = 1; along < 12; ++along) {
                        bool across_row = false, across_column = false;
                        for (int across = 0; across < 6; ++across) {
                            auto [x1, y1] = at(along, across);
                            auto [x2, y2] = at(across, along);
                            across_row = across_row || stands_out(x1, y1);
                            across_column = across_column || stands_out(x2, y2);
                        }
                        EXPECT_TRUE(across_row)
                            << "corner " << corner << ", " << along << " along its level arm";
                        EXPECT_TRUE(across_column)
                            << "corner " << corner << ", " << along << " along its upright arm";
                    }
                }
                destroy_bitmap(under);
                clear_bitmap(gfx().buffer);
            }
    }
}

}  // namespace
