// The 60 Hz clock: a thread of the game's own that calls the tick callback
// once for every period of the monotonic clock, as Allegro's timer would,
// but counting in 64 bits, so that however long the process was stopped
// (SIGSTOP, a suspended terminal) it ticks again at once, having called the
// callback for every period it missed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <pthread.h>

class Ticker {
public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    Ticker(void (*tick)(), int per_second, Now now = Clock::now);
    ~Ticker();

    // Calls the callback once for each period ended since the last call
    // (or since the ticker was made) and returns how many that was.
    std::int64_t catch_up();

    // The thread that calls catch_up at every period's end, until stop().
    // False, with errno set, where no thread could be made: ENOMEM for
    // lack of memory, EAGAIN where the limit on threads is reached.
    bool start();
    void stop();

    void (*callback() const)() { return tick; }
    std::chrono::nanoseconds interval() const { return period; }

private:
    void (*tick)();
    std::chrono::nanoseconds period;
    Now now;
    Clock::time_point origin;
    std::int64_t delivered = 0;
    std::atomic<bool> running{false};
    pthread_t thread{};
    static void* run(void* self);
};
