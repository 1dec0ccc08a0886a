#include "process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

void (*close_game)() = nullptr;

const int closing[] = {SIGTERM, SIGINT, SIGHUP};
const int ignored[] = {SIGPIPE, SIGXFSZ};
// Signals whose default action ends the process, other than the faults a
// program raises on itself (those must act at once).
const int ending[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR};

std::atomic<int> holds{0};
std::atomic<bool> pending[NSIG];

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

void on_closing(int) {
    if (close_game) close_game();
}

void on_ending(int sig) {
    // Marked before the check, so that a hold ending meanwhile sees it.
    pending[sig] = true;
    if (holds == 0) {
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
    static bool seen[NSIG], was_ignored[NSIG];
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
    sigset_t all;
    sigemptyset(&all);
    for (int sig : closing) sigaddset(&all, sig);
    for_each_ending([&](int sig) { sigaddset(&all, sig); });
    pthread_sigmask(SIG_BLOCK, &all, &before_start);
}

void end_hold_during_start() { pthread_sigmask(SIG_SETMASK, &before_start, nullptr); }

SignalHold::SignalHold() { ++holds; }

SignalHold::~SignalHold() {
    if (--holds > 0) return;
    const int saved = errno;
    for_each_ending([](int sig) {
        if (pending[sig].exchange(false)) end_by(sig);
    });
    errno = saved;
}
