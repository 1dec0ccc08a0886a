// Whole games of the real program, played by a scripted player from a fixed
// seed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game.h"
#include "calls.h"
#include "harness.h"
#include "player.h"
#include "saves.h"

using harness::Driver;
using harness::game;
using harness::Player;
using harness::Screen;
using harness::TurnRecord;

namespace {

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
    void new_board() { ASSERT_TRUE(harness::new_board(drive)); }

    // Plays a whole game to the finished screen; returns the quota the
    // player earned by its own count.
    int play_finished_game(unsigned seed, std::vector<TurnRecord>* turns = nullptr) {
        new_board();
        srand(seed);
        harness::clear_rand_draws();
        Screen loop([] { game().game_loop(); });
        Player player(drive);
        std::vector<TurnRecord> played;
        EXPECT_TRUE(player.win_game(&played)) << "after turn " << played.size();
        int quota = 0;
        for (const TurnRecord& r : played) quota += r.ring_taken;
        if (turns) *turns = played;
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
    const std::vector<int> d = harness::rand_draws();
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

// A game without sound (here its sound configuration is a folder, which the
// game refuses to hand ALSA) draws a pan for every sound all the same, so
// it deals as the same game with sound: the deal, a pan a take, a core a
// turn, the finished sound's pan.
TEST_F(Games, WithoutSoundThePansAreDrawnAllTheSame) {
    setenv("MRV_TEST_ALSA_CONFIG_A_FOLDER", "1", 1);
    EXPECT_EXIT(
        {
            std::vector<TurnRecord> turns;
            play_finished_game(99, &turns);
            size_t takes = 0;
            for (const auto& t : turns) takes += t.takes;
            exit(harness::rand_draws().size() == 13 + takes + 15 + 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "plays without sound: ALSA_CONFIG_PATH names .*, which is not a regular file");
    unsetenv("MRV_TEST_ALSA_CONFIG_A_FOLDER");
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

// Hundreds of games in one run: lost, abandoned and finished ones. Memory
// must not grow from game to game (and, under the sanitizers, nothing leaks).
TEST_F(Games, HundredsOfGamesInOneRun) {
    long settled = 0;
    for (int g = 0; g < 240; ++g) {
        new_board();
        srand(unsigned(g));
        Screen loop([] { game().game_loop(); });
        harness::Player player(drive);
        ASSERT_TRUE(player.settle()) << "game " << g;
        if (g % 60 == 59) {
            ASSERT_TRUE(player.win_game()) << "game " << g;
            speed_counter += 400;
        } else if (g % 2) {
            ASSERT_TRUE(drive.press_until_waiting({KEY_ESC}));
        } else {
            speed_counter += 1800;  // time runs out, then the game-over screen
            ASSERT_TRUE(harness::wait_for([] { return speed_counter.load() <= 0; }));
            speed_counter += 450;
        }
        ASSERT_TRUE(loop.join()) << "game " << g;
        speed_counter = 0;
        if (g == 40) settled = harness::resident_kb();
    }
#ifndef __SANITIZE_ADDRESS__  // its quarantine holds freed memory back on purpose
    EXPECT_LT(harness::resident_kb() - settled, 2048) << "kB grown over 200 games";
#else
    (void)settled;
#endif
}

// A data directory on a read-only file system (even root cannot write there):
// the game plays on, saves fail silently, and the hiscore still rises in memory.
TEST_F(Games, ReadOnlyDataDirectory) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string dir = harness::fresh_dir("ro");
    if (system(("mount -t tmpfs tmpfs " + dir + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    // Back to the play folder and the mount gone, also when the test fails.
    struct Unmount {
        std::string dir, back;
        ~Unmount() {
            if (chdir(back.c_str()) != 0 || system(("umount " + dir).c_str()) != 0)
                ADD_FAILURE() << "could not unmount " << dir;
        }
    } unmount{dir, here};
    harness::write_file(dir + "/" + entry_file, "2\n2\n2\n2\n");
    ASSERT_EQ(system(("mount -o remount,ro " + dir).c_str()), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    game().hiscore = 0;
    const int quota = play_finished_game(5);
    EXPECT_GT(quota, 0);
    EXPECT_EQ(game().hiscore, quota) << "the menu shows the new hiscore";
    EXPECT_NE(access(hiscore_file, F_OK), 0);
    EXPECT_EQ(harness::read_file(entry_file), "2\n2\n2\n2\n");
    // A file that cannot be opened for writing is not read either: the
    // defaults are used.
    EXPECT_EQ(game().coins[1][1]->Value(), 1);
}

TEST_F(Games, CloseButtonAbandonsAGameAndSavesNothing) {
    // On the entry-coin screen: nothing saved.
    harness::write_file(entry_file, "9\n9\n9\n9\n");
    {
        bool confirmed = true;
        Screen entries([&] { confirmed = game().select_entries(); });
        ASSERT_TRUE(drive.tick());
        ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
        ASSERT_TRUE(drive.press_and_release(KEY_RIGHT));
        request_close();
        ASSERT_TRUE(entries.join());
        EXPECT_FALSE(confirmed);
    }
    EXPECT_EQ(harness::read_file(entry_file), "9\n9\n9\n9\n");
    close_requested = false;

    // In a turn, and on an outcome screen: the game ends without an outcome
    // and without touching the hiscore.
    for (bool on_outcome_screen : {false, true}) {
        game().hiscore = 0;
        new_board();
        srand(21);
        Screen loop([] { game().game_loop(); });
        harness::Player player(drive);
        ASSERT_TRUE(player.settle());
        if (on_outcome_screen) {
            speed_counter += 1800;  // the turn times out; the game-over screen shows
            ASSERT_TRUE(harness::wait_for([] { return speed_counter.load() <= 0; }));
            ASSERT_TRUE(drive.idle(5));
        }
        request_close();
        ASSERT_TRUE(loop.join()) << (on_outcome_screen ? "outcome screen" : "turn");
        EXPECT_EQ(game().aborted, !on_outcome_screen);
        EXPECT_NE(access(hiscore_file, F_OK), 0);
        close_requested = false;
        speed_counter = 0;
    }
}

}  // namespace
