#include "ticker.h"

#include <algorithm>

Ticker::Ticker(void (*tick)(), int per_second, Now now)
    : tick(tick), period(std::chrono::seconds(1)), now(now), origin(now()) {
    period /= per_second;
}

Ticker::~Ticker() { stop(); }

std::int64_t Ticker::catch_up() {
    const std::int64_t due = (now() - origin) / period;
    const std::int64_t missed = due - delivered;
    for (std::int64_t i = 0; i < missed; ++i) tick();
    delivered = std::max(due, delivered);
    return std::max<std::int64_t>(missed, 0);
}

void Ticker::start() {
    if (running.exchange(true)) return;
    // Periods that passed while stopped are not owed.
    origin = now() - delivered * period;
    thread = std::thread([this] {
        while (running) {
            std::this_thread::sleep_until(origin + (delivered + 1) * period);
            if (running) catch_up();
        }
    });
}

void Ticker::stop() {
    if (!running.exchange(false)) return;
    if (thread.joinable()) thread.join();
}
