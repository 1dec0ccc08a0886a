// One turn of the real game, driven tick by tick.
#include <gtest/gtest.h>

#include "game.h"
#include "harness.h"

using harness::Driver;
using harness::game;
using harness::item;
using harness::Screen;

namespace {

// Cell (x, y) holds values[y][x]: rows as they look on screen.
using Layout = int[4][4];

// The cursor's frame shows round its cell's coin.
int cursor_cell() {
    int found = -1;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            if (harness::sprite_shown(screen, item(item_cursor), cell_left(x), cell_top(y))) {
                EXPECT_EQ(found, -1) << "two cursors";
                found = x * 10 + y;
            }
    return found;
}

// True when the side panel's right-aligned line at y reads `text`.
bool panel_reads(int y, const std::string& text) {
    // The game's font is busy drawing on the screen's thread: use our own.
    static ALFONT_FONT* font = alfont_load_font(font_file);
    BITMAP* expected = create_bitmap(800, 600);
    clear_bitmap(expected);
    alfont_set_font_size(font, 40);
    alfont_textout_right_ex(expected, font, text.c_str(), 750, y, game().gfx->white, -1);
    bool same = true;
    for (int py = y; py < y + 40 && same; ++py)
        for (int px = 600; px < 760 && same; ++px)
            same = (getpixel(screen, px, py) == game().gfx->white) ==
                   (getpixel(expected, px, py) == game().gfx->white);
    destroy_bitmap(expected);
    return same;
}
bool next_reads(const std::string& text) { return panel_reads(410, text); }
bool sum_reads(const std::string& text) { return panel_reads(330, text); }
bool seconds_read(const std::string& text) { return panel_reads(250, text); }

const Layout plain = {
    {1, 1, 1, 1},
    {5, 3, 6, 1},
    {1, 2, 4, 1},
    {1, 1, 1, 1},
};

class Turn : public ::testing::Test {
protected:
    void start(const Layout values, int core) {
        drive.release_all();
        speed_counter = 0;
        harness::lay_out_board(values, core);
        turn = std::make_unique<Screen>([] { game().turn(); });
        ASSERT_TRUE(drive.tick());
    }
    // Enter for one tick, then a tick with no key.
    bool take() { return drive.press_and_release(KEY_ENTER, 1); }
    bool move(int k) { return drive.press_and_release(k, 1); }
    // A tick on which the turn ends at once, inside its tick.
    bool ending_tick() {
        ++speed_counter;
        bool ok = turn->join();
        drive.release_all();
        speed_counter = 0;
        return ok;
    }
    void TearDown() override {
        if (turn && !turn->done()) {
            drive.hold(KEY_ESC);
            turn->join();
        }
        drive.release_all();
        speed_counter = 0;
    }
    Driver drive;
    std::unique_ptr<Screen> turn;
};

TEST_F(Turn, TargetMetOnTheTickOfTheTakeEndsAfterThatPass) {
    start(plain, 4);
    EXPECT_EQ(cursor_cell(), 11);
    ASSERT_TRUE(take());  // the entry coin 3
    EXPECT_TRUE(sum_reads("3"));
    EXPECT_TRUE(next_reads("4 8"));
    ASSERT_TRUE(move(KEY_LEFT));
    drive.hold(KEY_ENTER);  // the ring coin 5: sum and target 8 on one tick
    ASSERT_TRUE(drive.tick());
    EXPECT_TRUE(turn->join());
    EXPECT_EQ(game().quota, 1);
    EXPECT_FALSE(game().game_over);
    EXPECT_FALSE(game().aborted);
    EXPECT_TRUE(game().coins[0][1]->Selected());
}

TEST_F(Turn, SumPastTheTargetRaisesItOnceATick) {
    start(plain, 4);
    ASSERT_TRUE(move(KEY_RIGHT));
    ASSERT_TRUE(take());  // 6
    EXPECT_TRUE(next_reads("8 12"));
    EXPECT_FALSE(turn->done());
    ASSERT_TRUE(move(KEY_DOWN));
    ASSERT_TRUE(take());  // the entry coin 4 below: the target jumps one step to 12
    EXPECT_TRUE(sum_reads("10"));
    EXPECT_TRUE(next_reads("12 16"));
    ASSERT_TRUE(move(KEY_LEFT));
    drive.hold(KEY_ENTER);  // (1,2) holds 2: 12, and the turn ends after this pass
    ASSERT_TRUE(drive.tick());
    EXPECT_TRUE(turn->join());
    EXPECT_EQ(game().quota, 0) << "entry coins score nothing";

    const Layout nine = {{1, 1, 1, 1}, {1, 9, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    start(nine, 3);
    drive.hold(KEY_ENTER);
    ASSERT_TRUE(drive.tick());
    EXPECT_TRUE(next_reads("6 9")) << "3 to 6 on the tick of the take";
    EXPECT_FALSE(turn->done());
    drive.release_all();
    ASSERT_TRUE(drive.tick());  // 6 to 9, and the turn ends after this pass
    EXPECT_TRUE(turn->join());
}

TEST_F(Turn, CursorIsConfinedUntilTheFirstTake) {
    start(plain, 9);
    const struct {
        int key, cell;
    } confined[] = {{KEY_LEFT, 11}, {KEY_UP, 11},   {KEY_RIGHT, 21}, {KEY_RIGHT, 21},
                    {KEY_DOWN, 22}, {KEY_DOWN, 22}, {KEY_LEFT, 12},  {KEY_LEFT, 12}};
    for (const auto& step : confined) {
        ASSERT_TRUE(move(step.key));
        EXPECT_EQ(cursor_cell(), step.cell);
    }
    ASSERT_TRUE(take());  // the 2 at (1,2)
    const struct {
        int key, cell;
    } free_steps[] = {{KEY_LEFT, 2},   {KEY_LEFT, 2},  {KEY_DOWN, 3},  {KEY_DOWN, 3},   {KEY_UP, 2},
                      {KEY_UP, 1},     {KEY_UP, 0},    {KEY_UP, 0},    {KEY_RIGHT, 10}, {KEY_RIGHT, 20},
                      {KEY_RIGHT, 30}, {KEY_RIGHT, 0}, {KEY_RIGHT, 10}};
    for (const auto& step : free_steps) {
        ASSERT_TRUE(move(step.key));
        EXPECT_EQ(cursor_cell(), step.cell);
    }
}

TEST_F(Turn, EnterOnATakenOrEmptyCellOnlySetsTheLatch) {
    Layout board = {{1, 0, 1, 1}, {1, 3, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    start(board, 9);
    ASSERT_TRUE(take());
    drive.hold(KEY_ENTER);  // again on the taken coin
    ASSERT_TRUE(drive.tick());
    drive.release(KEY_ENTER);
    ASSERT_TRUE(drive.press(KEY_LEFT, 2));  // blocked by the latch Enter set
    EXPECT_EQ(cursor_cell(), 11);
    EXPECT_TRUE(sum_reads("3"));
    drive.release_all();
    ASSERT_TRUE(drive.tick());
    ASSERT_TRUE(move(KEY_UP));  // the empty cell (1,0)
    drive.hold(KEY_ENTER);
    ASSERT_TRUE(drive.tick());
    drive.release(KEY_ENTER);
    ASSERT_TRUE(drive.press(KEY_RIGHT, 2));
    EXPECT_EQ(cursor_cell(), 10);
    EXPECT_TRUE(sum_reads("3"));
}

TEST_F(Turn, TwelfthRingCoinLosesEvenOnTheTarget) {
    // Visited in this order, the ring's sums skip every multiple of 9 until
    // the twelfth coin makes 18.
    Layout board = {
        {1, 1, 1, 1},
        {1, 1, 1, 1},
        {5, 1, 1, 1},
        {1, 1, 1, 2},
    };
    start(board, 9);
    ASSERT_TRUE(take());  // the entry coin 1
    const int path[] = {KEY_LEFT, KEY_UP,   KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_DOWN,
                        KEY_DOWN, KEY_DOWN, KEY_LEFT,  KEY_LEFT,  KEY_LEFT,  KEY_UP};
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(move(path[i]));
        if (i < 11) {
            ASSERT_TRUE(take());
            ASSERT_FALSE(turn->done()) << "ended at ring coin " << i + 1;
        }
    }
    EXPECT_TRUE(sum_reads("13"));
    drive.hold(KEY_ENTER);
    ASSERT_TRUE(ending_tick());
    EXPECT_TRUE(game().game_over);
    EXPECT_EQ(game().quota, 0);
}

TEST_F(Turn, ClockLosesOnTheTickItReachesZero) {
    start(plain, 3);        // the first tick is in
    speed_counter += 1797;  // one batch, as after a slow frame; 1799 ticks in all
    ASSERT_TRUE(drive.tick());
    EXPECT_TRUE(seconds_read("1")) << "the seconds never show 0";
    ASSERT_FALSE(turn->done());
    drive.hold(KEY_ENTER);  // the 3 would meet the target on this very tick
    ASSERT_TRUE(ending_tick());
    EXPECT_TRUE(game().game_over);
    EXPECT_EQ(game().quota, 0);

    start(plain, 4);
    speed_counter += 1797;
    ASSERT_TRUE(drive.tick());
    EXPECT_FALSE(turn->done());
    ASSERT_TRUE(ending_tick());
    EXPECT_TRUE(game().game_over);

    // Ring coins taken in a lost turn score nothing.
    start(plain, 9);
    ASSERT_TRUE(take());  // the entry coin 3
    ASSERT_TRUE(move(KEY_LEFT));
    ASSERT_TRUE(take());        // the ring coin 5: 8, short of 9
    speed_counter += 1799 - 7;  // seven ticks in: the start, two takes and a move
    ASSERT_TRUE(harness::wait_for([] { return speed_counter.load() == 0; }));
    ASSERT_FALSE(turn->done());
    ASSERT_TRUE(ending_tick());
    EXPECT_TRUE(game().game_over);
    EXPECT_EQ(game().quota, 0);
}

TEST_F(Turn, EscapeAbandonsKeepingTheRingCoins) {
    start(plain, 9);
    ASSERT_TRUE(take());  // 3
    ASSERT_TRUE(move(KEY_LEFT));
    ASSERT_TRUE(take());  // 5
    drive.hold(KEY_ESC);
    ASSERT_TRUE(turn->join());
    EXPECT_TRUE(game().aborted);
    EXPECT_FALSE(game().game_over);
    EXPECT_EQ(game().quota, 1);
}

TEST_F(Turn, StartWaitsForEnterToBeUpWithTicksPending) {
    drive.hold(KEY_ENTER);
    harness::lay_out_board(plain, 3);
    turn = std::make_unique<Screen>([] { game().turn(); });
    ASSERT_TRUE(harness::wait_for([] { return probes::waiting_for_release.load(); }));
    speed_counter += 2;
    drive.release(KEY_ENTER);
    ASSERT_TRUE(harness::wait_for([] { return speed_counter.load() == 0; }));
    ASSERT_TRUE(drive.tick());
    EXPECT_TRUE(sum_reads("0")) << "the held Enter took nothing";
}

}  // namespace

namespace {

// Two keys on one tick at the start of a turn: the first branch that
// applies acts, in the order Enter, Left, Right, Up, Down.
TEST_F(Turn, TheFirstBranchThatAppliesActs) {
    const struct {
        const char* what;
        int first, second;
        int cell;  // column * 10 + row, after it
        const char* sum;
    } cases[] = {
        {"Enter with Left: Enter", KEY_LEFT, KEY_ENTER, 11, "3"},
        {"Enter with Right: Enter", KEY_RIGHT, KEY_ENTER, 11, "3"},
        {"Enter with Up: Enter", KEY_UP, KEY_ENTER, 11, "3"},
        {"Enter with Down: Enter", KEY_DOWN, KEY_ENTER, 11, "3"},
        {"Left with Right: Left, held in the centre", KEY_RIGHT, KEY_LEFT, 11, "0"},
        {"Right with Up: Right", KEY_UP, KEY_RIGHT, 21, "0"},
        {"Up with Down: Up, held in the centre", KEY_DOWN, KEY_UP, 11, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(plain, 9);
        drive.hold(c.first);
        drive.hold(c.second);
        ASSERT_TRUE(drive.tick());
        drive.release_all();
        ASSERT_TRUE(drive.tick());
        EXPECT_EQ(cursor_cell(), c.cell);
        EXPECT_TRUE(sum_reads(c.sum));
        drive.hold(KEY_ESC);
        ASSERT_TRUE(turn->join());
        drive.release_all();
    }
}

// After a move, the latch stays set while any of the five keys is held.
TEST_F(Turn, AnyWatchedKeyHeldKeepsTheLatch) {
    const struct {
        const char* held;
        int move, key, cell;  // the cell after the move, which the held key must not change
    } cases[] = {
        {"Enter", KEY_RIGHT, KEY_ENTER, 21}, {"Left", KEY_RIGHT, KEY_LEFT, 21},
        {"Right", KEY_DOWN, KEY_RIGHT, 12},  {"Up", KEY_DOWN, KEY_UP, 12},
        {"Down", KEY_RIGHT, KEY_DOWN, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        start(plain, 9);
        ASSERT_TRUE(drive.hand_over(c.move, c.key));
        EXPECT_EQ(cursor_cell(), c.cell);
        EXPECT_TRUE(sum_reads("0")) << "nothing taken";
        drive.release_all();
        drive.hold(KEY_ESC);
        ASSERT_TRUE(turn->join());
        drive.release_all();
    }
}

}  // namespace
