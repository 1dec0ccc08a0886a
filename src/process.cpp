#include "process.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

namespace {

void (*close_game)() = nullptr;

const int closing[] = {SIGTERM, SIGINT, SIGHUP};
const int ignored[] = {SIGPIPE, SIGXFSZ};
// Signals whose default action ends the process, other than the faults a
// program raises on itself (those must act at once).
const int ending[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR};

// How many holds are under way; `ending_now` once the end is decided.
// Whoever ends the process claims it from none (a compare and swap, safe in
// a signal handler): a handler on another thread, or the watch, that saw no
// hold must not end the process under a hold begun just after, with a
// temporary beside the save. A hold that would begin then waits for the end.
constexpr int ending_now = INT_MIN / 2;
std::atomic<int> holds{0};
std::atomic<bool> pending[NSIG];

bool claim_the_end() {
    int none = 0;
    return holds.compare_exchange_strong(none, ending_now);
}

// The default action, now: the process ends as the signal says.
void end_by(int sig) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

// Until the game is under way nothing can be lost, and the start may be
// waiting on another process (an X server, a sound server): a closing
// signal ends the game at once, by the signal's own action.
std::atomic<bool> starting{true};

// The watch: one thread that bounds what the game cannot bound itself, a
// wait inside a library on another program. Armed with how long, what to
// say and how to end; disarmed by moving the round on. The end, once told
// (a closing signal, the game ending), is never disarmed.
sem_t watch_told;
std::atomic<unsigned> watch_round{0};
std::atomic<bool> end_told{false};
std::atomic<int> watch_signal{0}, watch_status{0};
std::atomic<long> watch_seconds{0};
std::atomic<const char*> watch_message{nullptr};
std::atomic<unsigned> closings{0};

// Safe in a signal handler: atomics and sem_post alone.
void arm(int sig, int status, long seconds, const char* message) {
    watch_signal = sig;
    watch_status = status;
    watch_seconds = seconds;
    watch_message = message;
    ++watch_round;
    sem_post(&watch_told);
}

void tell_the_end(int sig, int status) {
    if (end_told.exchange(true)) return;
    arm(sig, status, long(end_wait.count()), nullptr);
}

void on_closing(int sig) {
    if (starting) {
        end_by(sig);
        return;
    }
    ++closings;
    if (close_game) close_game();
    tell_the_end(sig, 0);
}

void on_ending(int sig) {
    // Marked before the check, so that a hold ending meanwhile sees it.
    pending[sig] = true;
    if (claim_the_end()) {
        pending[sig] = false;
        end_by(sig);
    }
}

void set(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);  // one handler at a time
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

template <typename Each>
void for_each_ending(Each each) {
    for (int sig : ending) each(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
}

sigset_t before_start;
// Which signals the game was started ignoring, as handle_signals found them.
bool seen[NSIG], was_ignored[NSIG];

// The signals held over Allegro's start.
sigset_t held_during_start() {
    sigset_t all;
    sigemptyset(&all);
    for (int sig : closing) sigaddset(&all, sig);
    for_each_ending([&](int sig) { sigaddset(&all, sig); });
    return all;
}

// While the start holds the signals, this thread takes them, so that one
// ends the game at once instead of waiting for the start to end; Allegro's
// start may wait on the X server. Once the hold ends, one it took is sent
// on to the game's own handlers.
std::atomic<bool> holding{false};

void* take_held_signals(void*) {
    const sigset_t held = held_during_start();
    for (;;) {
        const struct timespec a_moment = {0, 50'000'000};
        const int sig = sigtimedwait(&held, nullptr, &a_moment);
        const bool still = holding;
        if (sig > 0 && !was_ignored[sig]) {
            if (still) end_by(sig);
            kill(getpid(), sig);
        }
        if (!still) return nullptr;
    }
}

}  // namespace

const char* cause(int error) {
    if (error == ENOMEM) return "not enough memory";
    if (error == 0) return "no reason given";
    return strerror(error);
}

void open_missing_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open returns the lowest free number: this one.
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) close(opened);
    }
}

void handle_signals(void (*close)()) {
    close_game = close;
    // A hang-up the game was started to ignore (nohup) stays ignored, as do
    // the ending signals; Allegro's start may have replaced SIG_IGN since.
    auto unless_ignored = [](int sig, void (*handler)(int)) {
        if (!seen[sig]) {
            struct sigaction now;
            was_ignored[sig] = sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
            seen[sig] = true;
        }
        set(sig, was_ignored[sig] ? SIG_IGN : handler);
    };
    set(SIGTERM, on_closing);
    set(SIGINT, on_closing);
    unless_ignored(SIGHUP, on_closing);
    for (int sig : ignored) set(sig, SIG_IGN);
    // Started with SIGCHLD ignored, the game could not learn how a program
    // it ran ended.
    set(SIGCHLD, SIG_DFL);
    for_each_ending([&](int sig) { unless_ignored(sig, on_ending); });
}

sigset_t signals_ignored() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ignored) sigaddset(&set, sig);
    return set;
}

void hold_signals_during_start() {
    const sigset_t all = held_during_start();
    pthread_sigmask(SIG_BLOCK, &all, &before_start);
    // Without the thread (none to be had), the held signals wait for the
    // start to end, which then fails for the same want of threads and says so.
    holding = true;
    if (start_thread(take_held_signals, nullptr, small_stack_bytes) != 0) holding = false;
}

void end_hold_during_start() {
    holding = false;
    pthread_sigmask(SIG_SETMASK, &before_start, nullptr);
}

namespace {

void* watch(void*) {
    for (;;) {
        while (sem_wait(&watch_told) != 0) {
        }
        const unsigned round = watch_round;
        struct timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += watch_seconds;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
        if (watch_round != round) continue;  // disarmed, or armed anew
        // A save under way ends first; it is bounded itself.
        while (!claim_the_end()) {
            const struct timespec nap = {0, 10'000'000};
            nanosleep(&nap, nullptr);
        }
        if (const char* message = watch_message) {
            if (write(STDERR_FILENO, message, strlen(message)) < 0) {
            }
        }
        if (watch_signal) end_by(watch_signal);
        _exit(watch_status);
    }
}

}  // namespace

void start_watch() {
    static const bool watched = [] {
        // Without the watch (no thread to be had), the game waits as long as
        // what it waits on.
        sem_init(&watch_told, 0, 0);
        const int failed = start_thread(watch, nullptr, small_stack_bytes);
        if (failed != 0) fprintf(stderr, "Morvath's waits are not bounded: %s.\n", why_no_thread(failed));
        return failed == 0;
    }();
    (void)watched;
}

void watch_for(std::chrono::seconds wait, int status, const char* message) {
    if (!end_told) arm(0, status, long(wait.count()), message);
}

void watched_wait_over() {
    if (!end_told) ++watch_round;
}

void game_under_way() {
    start_watch();
    starting = false;
}

void end_game_within(int status) { tell_the_end(0, status); }

unsigned closing_signals_seen() { return closings; }

SignalHold::SignalHold() {
    for (int now = holds;;) {
        if (now < 0) {
            for (;;) pause();  // the end is under way on another thread
        }
        if (holds.compare_exchange_weak(now, now + 1)) return;
    }
}

SignalHold::~SignalHold() {
    if (--holds > 0) return;
    const int saved = errno;
    for_each_ending([](int sig) {
        if (pending[sig].exchange(false)) end_by(sig);
    });
    errno = saved;
}

int start_thread(void* (*run)(void*), void* arg, std::size_t stack_bytes, pthread_t* joinable) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return ENOMEM;
    if (stack_bytes) pthread_attr_setstacksize(&attr, stack_bytes);
    if (!joinable) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int failed = pthread_create(joinable ? joinable : &thread, &attr, run, arg);
    pthread_attr_destroy(&attr);
    // The system says EAGAIN both where no stack could be mapped and where
    // the limit on processes and threads is reached: a stack mapped now
    // tells the two apart.
    if (failed == EAGAIN) {
        const std::size_t bytes = stack_bytes ? stack_bytes : small_stack_bytes;
        void* stack = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack == MAP_FAILED)
            failed = ENOMEM;
        else
            munmap(stack, bytes);
    }
    return failed;
}

const char* why_no_thread(int error) {
    return error == EAGAIN ? "the limit on processes and threads (ulimit -u) is reached" : cause(error);
}

// Plain: no class with virtual functions, which a process short of
// descriptors could not have checked by the sanitizers.
struct Errand {
    void (*work)(void*) = nullptr;
    void* arg = nullptr;
    std::mutex lock;
    std::condition_variable done;
    bool ended = false;
    bool given_up = false;
};

namespace {

void* run_errand(void* self) {
    auto* errand = static_cast<Errand*>(self);
    errand->work(errand->arg);
    bool alone;
    {
        const std::lock_guard<std::mutex> hold(errand->lock);
        errand->ended = true;
        alone = errand->given_up;
        errand->done.notify_one();
    }
    if (alone) delete errand;
    return nullptr;
}

}  // namespace

Errand* start_errand(void (*work)(void*), void* arg) {
    auto* errand = new (std::nothrow) Errand;
    if (!errand) {
        errno = ENOMEM;
        return nullptr;
    }
    errand->work = work;
    errand->arg = arg;
    const int failed = start_thread(run_errand, errand);
    if (failed == 0) return errand;
    delete errand;
    errno = failed;
    return nullptr;
}

bool errand_ended(Errand* errand, std::chrono::steady_clock::time_point deadline) {
    bool ended;
    {
        std::unique_lock<std::mutex> wait(errand->lock);
        errand->done.wait_until(wait, deadline, [errand] { return errand->ended; });
        ended = errand->ended;
        errand->given_up = !ended;
    }
    if (ended) delete errand;
    return ended;
}
