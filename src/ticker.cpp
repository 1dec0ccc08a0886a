/*
 * Calls a function at a steady rate from its own thread. Ticks due are counted from an origin, not
 * from the last wake-up, so delays don't add up: with 10 delivered and 13 due, three run in a row.
 * Stopping joins the thread, and the count carries on at the next start.
 */
#include "ticker.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "process.h"

Ticker::Ticker(void (*tick)(), int per_second, Now now)
    : tick(tick), period(std::chrono::seconds(1)), now(now), origin(now()) {
    period /= per_second;
}

Ticker::~Ticker() { stop(); }

std::int64_t Ticker::catch_up() {
    const std::int64_t due = (now() - origin) / period;
    const std::int64_t missed = due - delivered;
    for (std::int64_t i = 0; i < missed; ++i) tick();
    // If the clock reads earlier than before, due falls below delivered; lowering the count would
    // repeat ticks.
    delivered = std::max(due, delivered);
    return std::max<std::int64_t>(missed, 0);
}

void* Ticker::run(void* self) {
    Ticker& t = *static_cast<Ticker*>(self);
    while (t.running) {
        std::this_thread::sleep_until(t.origin + (t.delivered + 1) * t.period);
        if (t.running) t.catch_up();
    }
    return nullptr;
}

bool Ticker::start() {
    if (running.exchange(true)) return true;
    // Periods that passed while stopped are not owed.
    origin = now() - delivered * period;
    // A small stack: a process with little address space to spare still
    // gets its clock.
    const int failed = start_thread(run, this, small_stack_bytes, &thread);
    if (failed == 0) return true;
    // Cleared so that stop never joins a thread that was not created.
    running = false;
    errno = failed;
    return false;
}

void Ticker::stop() {
    if (!running.exchange(false)) return;
    pthread_join(thread, nullptr);
}
