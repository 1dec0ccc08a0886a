// Which sample and music the game asks Allegro for, and when, and the clock
// it installs: recorded on the way to Allegro's functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls.h"
#include "game.h"
#include "harness.h"

using harness::Driver;
using harness::game;
using harness::Screen;

namespace {

using Calls = std::vector<std::string>;

TEST(SoundEvents, StartUpSoundOnceAtFullVolumeAndThenTheMenuMusic) {
    game();
    EXPECT_EQ(harness::sound_calls(), (Calls{"volume 255 255", "sample 11 255 127 1000 once"}));
    harness::clear_sound_calls();
    game().start_menu();
    EXPECT_EQ(harness::sound_calls(), (Calls{"music 10 loop"}));
    game().gfx->midi_stop();
}

// The clock: one callback, raising the tick counter 60 times a second
// (Allegro's BPS_TO_TIMER(60) is 19886 of its 1193181 Hz units).
TEST(Clock, TheTickCallbackRunsSixtyTimesASecond) {
    game();
    const std::vector<harness::Timer> timers = harness::timers_installed();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].callback, &increment_speed_counter);
    EXPECT_EQ(timers[0].period, 19886);
    const int before = speed_counter;
    timers[0].callback();
    EXPECT_EQ(speed_counter, before + 1);
    speed_counter = 0;
}

// A take plays the coin sound at full volume and its own pitch, panned by a
// fresh rand() % 255; Enter that takes nothing is silent.
TEST(SoundEvents, EachTakePlaysTheCoinSoundPannedAtRandom) {
    const int board[4][4] = {{1, 0, 1, 1}, {1, 3, 2, 1}, {1, 1, 4, 1}, {1, 1, 1, 1}};
    harness::lay_out_board(board, 9);
    Driver drive;
    Screen turn([] { game().turn(); });
    ASSERT_TRUE(drive.tick());
    harness::clear_sound_calls();
    Calls expected;
    auto take = [&](bool sounds) {
        harness::clear_rand_draws();
        ASSERT_TRUE(drive.press_and_release(KEY_ENTER, 1));
        const std::vector<int> draws = harness::rand_draws();
        ASSERT_EQ(draws.size(), sounds ? 1u : 0u);
        if (sounds) expected.push_back("sample 8 255 " + std::to_string(draws[0] % 255) + " 1000 once");
        EXPECT_EQ(harness::sound_calls(), expected);
    };
    take(true);   // the 3 at (1, 1)
    take(false);  // again: already taken
    ASSERT_TRUE(drive.press_and_release(KEY_UP, 1));
    take(false);  // (1, 0) is empty
    ASSERT_TRUE(drive.press_and_release(KEY_RIGHT, 1));
    take(true);  // the ring coin 1 at (2, 0)
    ASSERT_TRUE(drive.press_and_release(KEY_DOWN, 1));
    take(true);  // the 2 at (2, 1)
    drive.hold(KEY_ESC);
    EXPECT_TRUE(turn.join());
}

}  // namespace
