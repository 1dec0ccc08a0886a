// Whole games of the real program, played by a scripted player from a fixed
// seed. Every random draw the game makes is recorded on the way to rand().
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "game.h"
#include "harness.h"
#include "saves.h"

using harness::Driver;
using harness::Screen;

extern "C" int __real_rand();

namespace {

std::mutex draws_mutex;
std::vector<int> draws;

std::vector<int> recorded_draws() {
    std::lock_guard<std::mutex> lock(draws_mutex);
    return draws;
}

}  // namespace

extern "C" int __wrap_rand() {
    const int v = __real_rand();
    std::lock_guard<std::mutex> lock(draws_mutex);
    draws.push_back(v);
    return v;
}

namespace {

Game& game() { return harness::make_game(); }

// What the player saw and did in one turn.
struct TurnRecord {
    int core = 0;
    int ring_values[12] = {};  // column by column, as at the start of the turn
    int takes = 0;
    int ring_taken = 0;
};

// Plays as a careful player: reads the board at the start of each turn and
// takes the shortest run of coins, the first an entry coin, whose sum first
// becomes a multiple of the core value at its last coin.
class Player {
public:
    explicit Player(Driver& d) : drive(d) {}

    // Waits until the turn loop is drawing, so the board can be read.
    bool settle() {
        const long f = game().gfx->frames_presented;
        return harness::wait_for([&] { return game().gfx->frames_presented > f + 1; });
    }

    bool find_plan(int core, std::vector<Cell>& path, std::vector<Cell>& best, int sum) {
        if (!path.empty() && sum % core == 0) {
            if (best.empty() || path.size() < best.size()) best = path;
            return true;
        }
        if (path.size() >= 4 || (!best.empty() && path.size() + 1 >= best.size())) return false;
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
                if (path.empty() && !is_entry_cell(x, y)) continue;
                const Coin& c = *game().coins[x][y];
                bool used = false;
                for (const Cell& p : path) used |= p.column == x && p.row == y;
                if (used || c.Value() <= 0) continue;
                path.push_back({x, y});
                find_plan(core, path, best, sum + c.Value());
                path.pop_back();
            }
        return !best.empty();
    }

    bool move_to(int x, int y) {
        while (column != x) {
            if (!drive.press_and_release(column < x ? KEY_RIGHT : KEY_LEFT, 1)) return false;
            column += column < x ? 1 : -1;
        }
        while (row != y) {
            if (!drive.press_and_release(row < y ? KEY_DOWN : KEY_UP, 1)) return false;
            row += row < y ? 1 : -1;
        }
        return true;
    }

    // Plays the current turn to a win; false if no win was found.
    bool win_turn(TurnRecord& record) {
        if (!settle()) return false;
        const int turn_number = game().number_of_turn;
        record.core = game().core_value;
        int i = 0;
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
                if (!is_entry_cell(x, y)) record.ring_values[i++] = game().coins[x][y]->Value();
        std::vector<Cell> path, plan;
        if (!find_plan(record.core, path, plan, 0)) return false;
        column = 1;
        row = 1;
        for (size_t k = 0; k < plan.size(); ++k) {
            if (!move_to(plan[k].column, plan[k].row)) return false;
            record.takes++;
            record.ring_taken += !is_entry_cell(column, row);
            if (k + 1 < plan.size()) {
                if (!drive.press_and_release(KEY_ENTER, 1)) return false;
            } else {
                drive.hold(KEY_ENTER);
                if (!drive.tick()) return false;
                drive.release(KEY_ENTER);
            }
        }
        // The target climbs one core value a tick until it meets the sum.
        for (int t = 0; t < 20 && game().number_of_turn == turn_number; ++t) {
            if (turn_number == 15) return true;  // the finished screen takes over
            if (!drive.tick()) return false;
        }
        return game().number_of_turn == turn_number + 1;
    }

    Driver& drive;
    int column = 1, row = 1;
};

class Games : public ::testing::Test {
protected:
    void SetUp() override {
        drive.release_all();
        speed_counter = 0;
        unlink(hiscore_file);
        harness::write_file(entry_file, "1\n2\n3\n4\n");
    }
    void TearDown() override {
        drive.release_all();
        speed_counter = 0;
    }

    // The board of a new game, as the entry-coin screen leaves it.
    void new_board() {
        Screen entries([] { game().select_entries(); });
        ASSERT_TRUE(drive.tick());
        drive.hold(KEY_ENTER);
        ++speed_counter;
        ASSERT_TRUE(entries.join());
        drive.release_all();
        speed_counter = 0;
    }

    // Plays a whole game to the finished screen; returns the quota the
    // player earned by its own count.
    int play_finished_game(unsigned seed, std::vector<TurnRecord>* turns = nullptr) {
        new_board();
        srand(seed);
        {
            std::lock_guard<std::mutex> lock(draws_mutex);
            draws.clear();
        }
        Screen loop([] { game().game_loop(); });
        Player player(drive);
        int quota = 0;
        for (int t = 1; t <= 15; ++t) {
            TurnRecord r;
            EXPECT_TRUE(player.win_turn(r)) << "turn " << t;
            quota += r.ring_taken;
            if (turns) turns->push_back(r);
        }
        speed_counter += 400;  // the finished screen's 378 ticks and more
        EXPECT_TRUE(loop.join());
        speed_counter = 0;
        return quota;
    }

    Driver drive;
};

TEST_F(Games, ScriptedPlayerFinishesAndSetsTheHiscore) {
    game().hiscore = 0;
    std::vector<TurnRecord> turns;
    const int quota = play_finished_game(99, &turns);
    EXPECT_GT(quota, 0);
    EXPECT_EQ(game().quota, quota);
    EXPECT_FALSE(game().game_over);
    EXPECT_FALSE(game().aborted);
    EXPECT_EQ(game().hiscore, quota);
    EXPECT_EQ(harness::read_file(hiscore_file), std::to_string(quota));
    int digi = 0, midi = 0;
    get_volume(&digi, &midi);
    EXPECT_EQ(digi, 255);
    EXPECT_EQ(midi, 255);

    // The draws, in order: the deal (core, then the ring column by column),
    // a pan for each take, the core after each turn including the last, and
    // the finished sound's pan.
    const std::vector<int> d = recorded_draws();
    size_t takes = 0;
    for (const auto& t : turns) takes += t.takes;
    ASSERT_EQ(d.size(), 13 + takes + 15 + 1);
    EXPECT_EQ(d[0] % 9 + 1, turns[0].core);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(d[1 + i] % 9 + 1, turns[0].ring_values[i]) << i;
    size_t at = 13;
    for (size_t t = 0; t < turns.size(); ++t) {
        at += turns[t].takes;
        const int next_core = t + 1 < turns.size() ? turns[t + 1].core : game().core_value;
        EXPECT_EQ(d[at] % 9 + 1, next_core) << "core after turn " << t + 1;
        ++at;
    }
}

TEST_F(Games, HiscoreIsWrittenOnlyWhenBeaten) {
    game().hiscore = 0;
    const int quota = play_finished_game(5);
    ASSERT_GT(quota, 1);

    unlink(hiscore_file);
    game().hiscore = quota;
    EXPECT_EQ(play_finished_game(5), quota) << "the same seed plays the same game";
    EXPECT_NE(access(hiscore_file, F_OK), 0) << "an equal quota writes nothing";
    EXPECT_EQ(game().hiscore, quota);

    game().hiscore = quota - 1;
    play_finished_game(5);
    EXPECT_EQ(harness::read_file(hiscore_file), std::to_string(quota));
    EXPECT_EQ(game().hiscore, quota);
}

TEST_F(Games, LostGameNeverWritesTheHiscore) {
    game().hiscore = 0;
    new_board();
    srand(3);
    Screen loop([] { game().game_loop(); });
    Player player(drive);
    TurnRecord first;
    ASSERT_TRUE(player.win_turn(first));
    ASSERT_TRUE(player.settle());
    speed_counter += 1800 + 450;  // turn 2 runs out of time, then the game-over screen
    ASSERT_TRUE(loop.join());
    speed_counter = 0;
    EXPECT_TRUE(game().game_over);
    EXPECT_EQ(game().quota, first.ring_taken);
    EXPECT_EQ(game().number_of_turn, 3) << "turn 2 was the last, and the board aged after it";
    EXPECT_EQ(game().hiscore, 0);
    EXPECT_NE(access(hiscore_file, F_OK), 0);
}

TEST_F(Games, EscapeAbandonsWithoutOutcomeAndDoesNotCarryOver) {
    game().hiscore = 0;
    new_board();
    srand(11);
    {
        Screen loop([] { game().game_loop(); });
        Player player(drive);
        ASSERT_TRUE(player.settle());
        ASSERT_TRUE(drive.press_until_waiting({KEY_ESC}));
        ASSERT_TRUE(loop.join());
    }
    EXPECT_TRUE(game().aborted);
    EXPECT_FALSE(game().game_over);
    EXPECT_EQ(game().number_of_turn, 2);
    EXPECT_NE(access(hiscore_file, F_OK), 0);

    const int quota = play_finished_game(11);
    EXPECT_FALSE(game().aborted);
    EXPECT_EQ(harness::read_file(hiscore_file), std::to_string(quota));
}

}  // namespace
