// The coin and board rules, with no display.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "board.h"
#include "gfx.h"
#include "harness.h"
#include "layout.h"
#include "rules.h"
#include "saves.h"

namespace {

// A ring coin through a series of turns: its value at the start of each turn
// and whether it is taken in it.
struct Life {
    const char* what;
    int start;
    // Its length sets how many turns are played, so `shown` needs at least as many entries.
    std::vector<bool> taken;
    std::vector<int> shown;  // value after each turn
};

TEST(Coin, RingCoinsAgeAndComeBack) {
    const Life lives[] = {
        {"9 not taken goes away three turns", 9, {false, false, false, false, false}, {-2, -1, 0, 1, 2}},
        {"taken goes away whatever it showed", 3, {true, false, false, false}, {-2, -1, 0, 1}},
        {"taken 9", 9, {true}, {-2}},
        {"5 not taken shows 6", 5, {false, false}, {6, 7}},
        {"taken again on its return", 1, {true, false, false, false, true}, {-2, -1, 0, 1, -2}},
    };
    for (const Life& life : lives) {
        Coin c;
        c.set_entry(life.start);
        for (size_t turn = 0; turn < life.taken.size(); ++turn) {
            // Selecting comes before the turn change, which consumes the selection. In the last
            // row a coin showing 1 is taken and becomes -2, climbs through -1 and 0 back to 1, and
            // is then taken again, giving -2. A selection that survived the change would send it
            // away again a turn later.
            if (life.taken[turn]) c.select_coin();
            c.change_value(false);
            EXPECT_EQ(c.Value(), life.shown[turn]) << life.what << ", after turn " << turn + 1;
            EXPECT_FALSE(c.Selected()) << life.what;
        }
    }
}

TEST(Coin, EntryCoinsKeepTheirValueAndAreDeselected) {
    // 9 and INT_MAX are the telling values: a ring coin at 9 would go to -2, and adding one to
    // INT_MAX would overflow, so both show that an entry coin is left alone.
    for (int v : {1, 9, 15, INT_MAX}) {
        Coin c;
        c.set_entry(v);
        c.select_coin();
        c.change_value(true);
        EXPECT_EQ(c.Value(), v);
        EXPECT_FALSE(c.Selected());
    }
}

class BoardRules : public ::testing::Test {
protected:
    void SetUp() override {
        // Each cell gets its own value, for example 121 at column 2, row 1. All lie outside the 1
        // to 9 that a draw can give, so an untouched coin can't pass for a dealt one.
        harness::fill_board(coins, [](int x, int y) { return 100 + 10 * x + y; });
    }
    Board coins;
};

TEST_F(BoardRules, DealDrawsCoreThenRingCoinsColumnByColumn) {
    srand(2024);
    std::vector<int> draws;
    // Thirteen draws cover the core and the 12 ring coins. Seeding again with the same number
    // makes deal_board meet the same sequence.
    for (int i = 0; i < 13; ++i) draws.push_back(rand() % 9 + 1);

    srand(2024);
    EXPECT_EQ(deal_board(coins), draws[0]);
    size_t next = 1;
    for (int x = 0; x < board_size; ++x)
        for (int y = 0; y < board_size; ++y) {
            // `next` moves on only at ring cells, so an entry cell must not use up a draw. The
            // cell at 0,0 takes draws[1], 0,1 takes draws[2], and so on down each column.
            if (is_entry_cell(x, y))
                EXPECT_EQ(coins[x][y]->Value(), 100 + 10 * x + y) << "entry coins keep the player's value";
            else
                EXPECT_EQ(coins[x][y]->Value(), draws[next++]) << x << "," << y;
        }
    EXPECT_EQ(next, 13u);
}

TEST_F(BoardRules, AgeingRollsTheCoreFirstAndAgesEveryCoin) {
    srand(7);
    const int expected_core = rand() % 9 + 1;
    // The second number of the sequence, compared after ageing to show that age_board left the
    // generator exactly one step on.
    const int after = rand() % 9 + 1;
    srand(7);
    coins[0][0]->set_entry(4);
    coins[3][3]->set_entry(9);
    coins[0][1]->select_coin();
    // An entry coin that is selected and shows 5 must still show 5, while the ring coin set to 4
    // ages to 5 and the one at 9 drops to -2.
    coins[1][1]->set_entry(5);
    coins[1][1]->select_coin();
    EXPECT_EQ(age_board(coins), expected_core);
    EXPECT_EQ(rand() % 9 + 1, after) << "ageing draws exactly one number";
    EXPECT_EQ(coins[0][0]->Value(), 5);
    EXPECT_EQ(coins[3][3]->Value(), -2);
    EXPECT_EQ(coins[0][1]->Value(), -2);
    EXPECT_EQ(coins[1][1]->Value(), 5);
    EXPECT_FALSE(coins[1][1]->Selected());
}

TEST(Board, EntryCellsAreTheFourCentreCells) {
    int entry = 0;
    for (int x = 0; x < board_size; ++x)
        for (int y = 0; y < board_size; ++y) entry += is_entry_cell(x, y);
    EXPECT_EQ(entry, 4);
    for (const Cell& c : entry_cells) EXPECT_TRUE(is_entry_cell(c.column, c.row));
}

TEST(Board, SaturatingAddNeverOverflows) {
    EXPECT_EQ(saturating_add(3, 5), 8);
    EXPECT_EQ(saturating_add(INT_MAX, 1), INT_MAX);
    // The plain sum would be 7 past INT_MAX, so it is held at the limit; the next line checks the
    // lower limit in the same way.
    EXPECT_EQ(saturating_add(INT_MAX - 2, 9), INT_MAX);
    EXPECT_EQ(saturating_add(INT_MIN, -1), INT_MIN);
    EXPECT_EQ(saturating_add(-4, 9), 5);
}

}  // namespace

namespace {

// The facts other tests name through the game's constants, pinned here as
// the rules state them.
TEST(Literal, AssetItemPositions) {
    const struct {
        int item, position;
    } items[] = {{item_ring_coin, 0},  {item_cursor, 1},         {item_entry_coin, 2},
                 {item_value_mark, 3}, {item_finished_sound, 4}, {item_game_over_sound, 5},
                 {item_background, 6}, {item_title, 7},          {item_take_sound, 8},
                 {item_menu_mark, 9},  {item_music, 10},         {item_startup_sound, 11}};
    for (const auto& i : items) EXPECT_EQ(i.item, i.position);
    EXPECT_EQ(asset_item_count, 12);
    // Read by index: positions 4, 5, 8 and 11 are samples, 10 is the one MIDI item and the rest
    // are bitmaps. A new or moved item needs this string changed along with the table above.
    const char* kinds = "bbbbssbbsbms";  // bitmap, sample or MIDI, by position
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(asset_kinds[i], kinds[i] == 'b'   ? AssetKind::bitmap
                                  : kinds[i] == 's' ? AssetKind::sample
                                                    : AssetKind::midi)
            << i;
}

TEST(Literal, RuleNumbers) {
    EXPECT_EQ(turns_per_game, 15);
    EXPECT_EQ(ticks_per_second, 60);
    EXPECT_EQ(seconds_per_turn, 30);
    // At 60 ticks a second this is 7.5 seconds, and the 378 below is 6.3.
    EXPECT_EQ(game_over_ticks, 450);
    EXPECT_EQ(finished_ticks, 378);
    EXPECT_EQ(ring_coin_count, 12);
}

TEST(Literal, ScreenPlaces) {
    EXPECT_EQ(screen_width, 800);
    EXPECT_EQ(screen_height, 600);
    EXPECT_EQ(title_left, 100);
    EXPECT_EQ(title_top, 50);
    EXPECT_EQ(words_x, 400);
    EXPECT_EQ(core_value_x, 305);
    EXPECT_EQ(core_value_top, 186);
    EXPECT_EQ(core_value_size, 80);
    EXPECT_EQ(coin_number_size, 70);
    EXPECT_EQ(panel_label_x, 600);
    EXPECT_EQ(panel_value_x, 750);
    EXPECT_EQ(panel_text_size, 40);
    for (int line = 0; line < 10; ++line) EXPECT_EQ(panel_line_top(line), 50 + 40 * line);
    EXPECT_EQ(menu_word_size, 70);
    EXPECT_EQ(menu_mark_left, 325);
    // Each mark's top is 40 above its word's, and the rows are 80 apart.
    const int words[] = {240, 320, 400}, marks[] = {200, 280, 360};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(menu_word_top(i), words[i]);
        EXPECT_EQ(menu_mark_top(i), marks[i]);
    }
    EXPECT_EQ(entry_word_size, 50);
    EXPECT_EQ(value_mark_left, 350);
    const int values[] = {290, 340, 390, 440};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(entry_value_top(i), values[i]);
    EXPECT_EQ(continue_top, 500);
    EXPECT_EQ(continue_mark_top, 450);
}

TEST(Literal, BoardGeometryAndEntryCells) {
    // Columns are 140 apart and rows 100; a number's x is 40 right of its cell's left edge, as in
    // 52 and 92.
    const int left[] = {52, 192, 332, 472}, top[] = {42, 142, 242, 342}, number[] = {92, 232, 372, 512};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cell_left(i), left[i]);
        EXPECT_EQ(cell_top(i), top[i]);
        EXPECT_EQ(cell_number_x(i), number[i]);
    }
    // The order matters, not just the set: position 1 is column 1, row 2, so the row changes
    // fastest.
    const int cells[4][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};  // positions 0 to 3
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(entry_cells[p].column, cells[p][0]) << p;
        EXPECT_EQ(entry_cells[p].row, cells[p][1]) << p;
    }
    // The four literals join into one string of 16 characters, indexed by 4 * y + x: column 1, row
    // 2 is character 9, a dot, hence an entry cell.
    const char* ring =
        "xxxx"
        "x..x"
        "x..x"
        "xxxx";  // row by row
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(is_entry_cell(x, y), ring[4 * y + x] == '.') << x << "," << y;
}

TEST(Literal, SaveFileNames) {
    EXPECT_STREQ(hiscore_file, "mrv_coins.dat");
    EXPECT_STREQ(entry_file, "mrv_misc.dat");
}

}  // namespace
