#include "ticker.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <thread>

namespace {
constexpr size_t stack_bytes = 64 * 1024;
}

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
    // A small stack: the thread needs next to none, and a process with
    // little address space to spare still gets its clock.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    const int failed = pthread_create(&thread, &attr, run, this);
    pthread_attr_destroy(&attr);
    if (failed == 0) return true;
    running = false;
    errno = failed;
    // The system says EAGAIN both where no stack could be mapped and where
    // the limit on processes and threads is reached: a stack mapped now
    // tells the two apart.
    if (failed == EAGAIN) {
        void* stack = mmap(nullptr, stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack == MAP_FAILED)
            errno = ENOMEM;
        else
            munmap(stack, stack_bytes);
    }
    return false;
}

void Ticker::stop() {
    if (!running.exchange(false)) return;
    pthread_join(thread, nullptr);
}
