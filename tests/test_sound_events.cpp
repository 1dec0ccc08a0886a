// Which sample and music the game asks Allegro for, and when, and the clock
// it installs: recorded on the way to Allegro's functions.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "calls.h"
#include "game.h"
#include "harness.h"
#include "probes.h"

using harness::Driver;
using harness::game;
using harness::Screen;

namespace {

using Calls = std::vector<std::string>;

TEST(SoundEvents, StartUpSoundOnceAtFullVolumeAndThenTheMenuMusic) {
    game();
    // Allegro's shared state (its error number, read by a datafile's load as
    // its own) allows one of them at a time: a start that loads the asset
    // file while the sound starts fails now and then with "Mess. With.
    // Datafiles".
    EXPECT_EQ(harness::sound_starts_beside_loads(), 0);
    EXPECT_EQ(harness::sound_calls(), (Calls{"volume 255 255", "sample 11 255 127 1000 once"}));
    harness::clear_sound_calls();
    // The menu's music starts before its first frame is drawn.
    const long frames = probes::frames_presented;
    game().start_menu();
    EXPECT_EQ(harness::sound_calls(), (Calls{"music 10 loop"}));
    EXPECT_EQ(harness::sound_call_frames(), (std::vector<long>{frames})) << "the music started after a frame";
    EXPECT_EQ(probes::frames_presented, frames + 1) << "the menu's first frame";
    game().gfx->midi_stop();
}

// The clock: one callback, raising the tick counter 60 times a second.
TEST(Clock, TheTickCallbackRunsSixtyTimesASecond) {
    game();
    EXPECT_EQ(tick_clock().callback(), &increment_speed_counter);
    EXPECT_EQ(tick_clock().interval(), std::chrono::nanoseconds(16'666'666));
    // Each of its ticks is one step of the logic.
    speed_counter = 0;
    increment_speed_counter();
    EXPECT_EQ(speed_counter.load(), 1);
    speed_counter = 0;
}

// A clock the test moves by hand.
Ticker::Clock::time_point fake_now;
Ticker::Clock::time_point read_fake_now() { return fake_now; }

// However long the process was stopped, the next look at the clock delivers
// every tick missed (the screens catch up in batches) and it ticks on at
// 60 Hz: Allegro's own timer, counting in an int, stalled for up to an hour
// after a stop of half an hour.
TEST(Clock, TicksOnAtOnceAfterAStopOfAnyLength) {
    using namespace std::chrono;
    const struct {
        const char* what;
        nanoseconds forward;
        std::int64_t ticks;
    } steps[] = {
        {"a second", seconds(1), 60},
        {"less than a tick", milliseconds(10), 0},
        {"the rest of that tick", microseconds(6667), 1},
        {"a stop of 1830 s", seconds(1830), 109800},
        {"one tick after it", microseconds(16667), 1},
        {"a stop of two hours", hours(2), 432000},
        {"a second after that", seconds(1), 60},
    };
    fake_now = Ticker::Clock::time_point(hours(1000));
    static std::int64_t count;
    count = 0;
    Ticker clock([] { ++count; }, 60, read_fake_now);
    for (const auto& step : steps) {
        fake_now += step.forward;
        const std::int64_t before = count;
        EXPECT_EQ(clock.catch_up(), step.ticks) << step.what;
        EXPECT_EQ(count - before, step.ticks) << step.what;
    }
}

// The clock's thread sleeps from one period to the next: over 30 periods
// of the real clock it uses well under a millisecond of CPU, where one that
// woke before each period was due would spin for all of the half second.
std::atomic<int> cpu_ticks{0};
std::atomic<long long> cpu_at_first{0}, cpu_at_last{0};
long long thread_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

TEST(Clock, SleepsBetweenItsTicks) {
    Ticker clock(
        [] {
            const int n = ++cpu_ticks;
            if (n == 1) cpu_at_first = thread_cpu_ns();  // on the clock's own thread
            if (n == 31) cpu_at_last = thread_cpu_ns();
        },
        60);
    ASSERT_TRUE(clock.start());
    ASSERT_TRUE(harness::wait_for([] { return cpu_ticks >= 31; }));
    clock.stop();
    EXPECT_LT(cpu_at_last - cpu_at_first, 50'000'000) << "ns of CPU over 30 periods";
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

// A sound start given up on and still under way at the end: the game plays
// nothing through it, Allegro is not torn down under it (its driver
// unloaded while the start is inside it), and the game ends with status 0
// all the same.
TEST(SoundStart, AStartStillUnderWayAtTheEndIsNotTornDownUnderIt) {
    setenv("MRV_TEST_SOUND_START_HELD", "1", 1);
    EXPECT_EXIT(
        {
            // Given up on, the start is not the game's: nothing plays.
            if (!harness::sound_calls().empty()) exit(4);
            key[KEY_ESC] = 1;
            game().main_menu();
            if (!harness::sound_calls().empty()) exit(4);
        },
        ::testing::ExitedWithCode(0), "the sound output did not answer within 2 seconds");
    unsetenv("MRV_TEST_SOUND_START_HELD");
}
