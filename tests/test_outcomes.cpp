// The end of a game, tick by tick: how long each outcome screen lasts, what
// it plays, the volumes and the music around it, the board's ageing after
// the last turn, and the wait for Escape and Enter to be let go.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calls.h"
#include "game.h"
#include "harness.h"
#include "player.h"

using harness::Align;
using harness::Driver;
using harness::game;
using harness::Screen;

namespace {

// The ring's values, column by column.
std::vector<int> ring_values() {
    std::vector<int> v;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            if (!((x == 1 || x == 2) && (y == 1 || y == 2))) v.push_back(game().coins[x][y]->Value());
    return v;
}

// The sound calls since the last look, and forgets them.
std::vector<std::string> new_sound_calls() {
    std::vector<std::string> c = harness::sound_calls();
    harness::clear_sound_calls();
    return c;
}

// After a turn: every ring coin one up, a 9 away.
void expect_aged(const std::vector<int>& ring) {
    const std::vector<int> aged = ring_values();
    for (size_t i = 0; i < ring.size(); ++i)
        EXPECT_EQ(aged[i], ring[i] == 9 ? -2 : ring[i] + 1) << "ring coin " << i;
}

std::string pan_of_last_draw() { return std::to_string(harness::rand_draws().back() % 255); }

class Outcome : public ::testing::Test {
protected:
    void SetUp() override {
        drive.release_all();
        speed_counter = 0;
        unlink("mrv_coins.dat");
        harness::write_file("mrv_misc.dat", "1\n2\n3\n4\n");
        ASSERT_TRUE(harness::new_board(drive));
    }
    void TearDown() override {
        drive.release_all();
        speed_counter = 0;
    }
    // A game from a seed, on a worker thread.
    void start(unsigned seed) {
        srand(seed);
        loop = std::make_unique<Screen>([] { game().game_loop(); });
    }
    // The first turn on screen: the ring as dealt, and no sound calls yet.
    std::vector<int> first_turn_drawn() {
        EXPECT_TRUE(player.settle());
        harness::clear_sound_calls();
        return ring_values();
    }
    // After the outcome screen's last tick: the music is back, and the game
    // waits for Escape and Enter (held here) to be let go, one after the
    // other, before it returns.
    void expect_release_wait(int first, int second) {
        ASSERT_TRUE(harness::wait_for([] { return probes::waiting_for_release.load(); }));
        EXPECT_EQ(new_sound_calls(), (std::vector<std::string>{"music 10 loop"}));
        drive.release(first);
        const long polls = probes::release_polls;
        ASSERT_TRUE(harness::wait_for([&] { return probes::release_polls > polls + 3; }))
            << "the game stopped waiting with one key still down";
        EXPECT_FALSE(loop->done());
        drive.release(second);
        EXPECT_TRUE(loop->join());
    }
    // A game from seed 5 won, ticked until the finished screen has drawn:
    // each tick is the last turn's until then (the screen's first frames
    // follow its sound). `quota` is the game's.
    void win_to_the_finished_screen(int& quota) {
        start(5);
        std::vector<harness::TurnRecord> turns;
        ASSERT_TRUE(player.win_game(&turns));
        quota = 0;
        for (const auto& t : turns) quota += t.ring_taken;
        auto finished = [] {
            for (const std::string& c : harness::sound_calls())
                if (c.rfind("sample 4 ", 0) == 0) return true;
            return false;
        };
        ASSERT_TRUE(player.settle());
        for (int t = 0; t < 20 && !finished(); ++t) {
            ASSERT_TRUE(drive.tick());
            ASSERT_TRUE(player.settle());
        }
        ASSERT_TRUE(finished());
    }
    Driver drive;
    harness::Player player{drive};
    std::unique_ptr<Screen> loop;
};

TEST_F(Outcome, GameOverLasts450TicksWithItsSoundAndTheMusicStopped) {
    start(3);
    const std::vector<int> ring = first_turn_drawn();
    speed_counter += 1799;  // one tick short of the thirty seconds
    ASSERT_TRUE(harness::wait_for([] { return speed_counter.load() == 0; }));
    EXPECT_TRUE(new_sound_calls().empty());

    // The tick that runs out of time ends the turn before it is counted
    // off, so the game-over screen counts it as its first.
    ASSERT_TRUE(drive.tick());
    EXPECT_EQ(new_sound_calls(),
              (std::vector<std::string>{"sample 5 255 " + pan_of_last_draw() + " 1000 once", "volume 255 255",
                                        "music stop"}));
    EXPECT_TRUE(harness::text_shown(screen, {"Game Over", 70, 400, 280, Align::centre}));
    EXPECT_FALSE(game().aborted);
    EXPECT_EQ(game().number_of_turn, 2);
    expect_aged(ring);  // also after the lost turn

    // Keys do nothing on the screen; 448 more ticks leave it showing.
    drive.hold(KEY_ESC);
    drive.hold(KEY_ENTER);
    ASSERT_TRUE(drive.idle(448));
    EXPECT_TRUE(harness::text_shown(screen, {"Game Over", 70, 400, 280, Align::centre}));
    EXPECT_TRUE(new_sound_calls().empty()) << "no music during the screen";
    ASSERT_TRUE(drive.tick());  // the 450th
    expect_release_wait(KEY_ESC, KEY_ENTER);
    EXPECT_NE(access("mrv_coins.dat", F_OK), 0);
}

TEST_F(Outcome, FinishedLasts378TicksWithItsSoundAndTheMusicStopped) {
    game().hiscore = 0;
    int quota = -1;
    ASSERT_NO_FATAL_FAILURE(win_to_the_finished_screen(quota));
    std::vector<std::string> calls = new_sound_calls();
    ASSERT_GE(calls.size(), 3u);
    calls.erase(calls.begin(), calls.end() - 3);  // the takes before
    EXPECT_EQ(calls, (std::vector<std::string>{"sample 4 255 " + pan_of_last_draw() + " 1000 once",
                                               "volume 255 255", "music stop"}));
    EXPECT_TRUE(harness::text_shown(
        screen, {"You scored " + std::to_string(quota) + " quota.", 50, 400, 280, Align::centre}));
    EXPECT_EQ(harness::read_file("mrv_coins.dat"), std::to_string(quota)) << "written before the screen";

    drive.hold(KEY_ENTER);
    drive.hold(KEY_ESC);
    ASSERT_TRUE(drive.idle(377));
    EXPECT_TRUE(new_sound_calls().empty()) << "no music during the screen";
    ASSERT_TRUE(drive.tick());  // the 378th
    expect_release_wait(KEY_ENTER, KEY_ESC);
}

// A hiscore that cannot be saved is said, with its cause, and is not kept
// for a retry as one another program's lock kept out would be.
TEST_F(Outcome, AHiscoreThatCannotBeSavedIsSaid) {
    ASSERT_EQ(mkdir("mrv_coins.dat", 0755), 0);
    game().hiscore = -1;
    testing::internal::CaptureStderr();
    int quota = -1;
    win_to_the_finished_screen(quota);
    const std::string err = testing::internal::GetCapturedStderr();
    rmdir("mrv_coins.dat");
    EXPECT_NE(err.find("Morvath could not save the hiscore " + std::to_string(quota) +
                       " in mrv_coins.dat: Is a directory."),
              std::string::npos)
        << err;
    EXPECT_FALSE(game().unsaved_hiscore);
    drive.hold(KEY_ESC);
    ASSERT_TRUE(drive.idle(378));
    drive.release_all();
    EXPECT_TRUE(loop->join());
}

// Another program holding the hiscore file's lock as a game finishes: the
// finished screen does not wait for it, the quota is not lost, and the menu
// writes it once the lock is let go; where the lock is never let go, the
// game says so as it ends.
TEST_F(Outcome, AHiscoreLockedByAnotherProgramIsWrittenOnceFree) {
    harness::write_file("mrv_coins.dat", "-1");
    int other = open("mrv_coins.dat", O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    struct Unlock {
        int& fd;
        ~Unlock() {
            if (fd >= 0) close(fd);
        }
    } unlock{other};
    game().hiscore = -1;
    int quota = -1;
    ASSERT_NO_FATAL_FAILURE(win_to_the_finished_screen(quota));
    EXPECT_EQ(harness::read_file("mrv_coins.dat"), "-1");
    EXPECT_EQ(game().unsaved_hiscore, quota);
    new_sound_calls();
    drive.hold(KEY_ENTER);
    drive.hold(KEY_ESC);
    ASSERT_TRUE(drive.idle(377));
    ASSERT_TRUE(drive.tick());
    expect_release_wait(KEY_ENTER, KEY_ESC);

    Screen menu([] { game().run_menu(); });
    ASSERT_TRUE(drive.idle(30));
    EXPECT_EQ(harness::read_file("mrv_coins.dat"), "-1");
    close(std::exchange(other, -1));
    ASSERT_TRUE(drive.idle(30));
    EXPECT_EQ(harness::read_file("mrv_coins.dat"), std::to_string(quota)) << "not written once free";
    EXPECT_FALSE(game().unsaved_hiscore);
    drive.hold(KEY_ESC);
    EXPECT_TRUE(menu.join());
    drive.release_all();
    game().hiscore = 0;

    // Held to the end.
    other = open("mrv_coins.dat", O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    EXPECT_EXIT(
        {
            game().unsaved_hiscore = 50;
            key[KEY_ESC] = 1;
            game().main_menu();
        },
        ::testing::ExitedWithCode(0),
        "could not save the hiscore 50: another program kept mrv_coins.dat locked");
    EXPECT_EQ(harness::read_file("mrv_coins.dat"), std::to_string(quota));

    // Let go while the end tries it: the end waits for the lock, a few
    // seconds at most, and writes the hiscore (the game's end checks the file, as
    // the death test's process has saves of its own).
    close(std::exchange(other, -1));
    static int better;
    better = quota + 1;
    EXPECT_EXIT(
        {
            const int held = open("mrv_coins.dat", O_RDWR | O_CLOEXEC);
            if (held < 0 || flock(held, LOCK_EX) != 0) exit(3);
            harness::after_next_refused_lock([held] { close(held); });
            const auto written = [] {
                if (harness::read_file("mrv_coins.dat") != std::to_string(better)) {
                    fprintf(stderr, "the end did not wait for the lock\n");
                    harness::remove_fresh_dirs();
                    _exit(4);
                }
            };
            atexit(written);
            at_quick_exit(written);
            game().unsaved_hiscore = better;
            key[KEY_ESC] = 1;
            game().main_menu();
        },
        ::testing::ExitedWithCode(0), "");
}

// A finished game that does not beat the hiscore still shows its own
// quota, and leaves the hiscore and its file as they were.
TEST_F(Outcome, FinishedShowsTheQuotaAlsoBelowTheHiscore) {
    game().hiscore = 1000;
    harness::write_file("mrv_coins.dat", "1000");
    int quota = -1;
    ASSERT_NO_FATAL_FAILURE(win_to_the_finished_screen(quota));
    ASSERT_LT(quota, 1000);
    harness::clear_sound_calls();
    EXPECT_TRUE(harness::text_shown(
        screen, {"You scored " + std::to_string(quota) + " quota.", 50, 400, 280, Align::centre}));
    EXPECT_EQ(harness::read_file("mrv_coins.dat"), "1000");
    EXPECT_EQ(game().hiscore, 1000);
    drive.hold(KEY_ENTER);
    drive.hold(KEY_ESC);
    ASSERT_TRUE(drive.idle(378));
    expect_release_wait(KEY_ENTER, KEY_ESC);
    game().hiscore = 0;
}

TEST_F(Outcome, AbandonedGameAgesTheBoardAndShowsNothing) {
    start(8);
    const std::vector<int> ring = first_turn_drawn();
    ASSERT_TRUE(drive.press_until_waiting({KEY_ESC}));
    ASSERT_TRUE(loop->join());
    EXPECT_TRUE(new_sound_calls().empty()) << "no sound, and the music plays on";
    expect_aged(ring);
}

}  // namespace
