// The process's footing: its standard descriptors, its signals and its
// threads.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstddef>

// What an errno value means, in words for a message: "not enough memory"
// for ENOMEM, "no reason given" for 0, else the system's text.
const char* cause(int error);

// Any of descriptors 0, 1 and 2 that is closed is opened on /dev/null, so
// that the X connection or a sound file never takes its number and
// messages meant for standard error never land in it.
void open_missing_standard_descriptors();

// The game's answer to signals, installed before Allegro starts and again
// once Allegro has put its own in place:
// - SIGTERM, SIGINT and SIGHUP call `close` (a logout, Ctrl-C or a closed
//   terminal end the game as the close button does) once game_under_way
//   was called; before, they end the game at once, by their own action;
// - SIGPIPE and SIGXFSZ are ignored: a closed pipe or a refused write is a
//   failed call, not a death;
// - SIGCHLD is at its default, also where the game was started ignoring it;
// - SIGQUIT and the other signals that end a process keep their meaning,
//   but wait while a SignalHold lives.
void handle_signals(void (*close)());

// The signals handle_signals ignores, for a program the game starts to get
// back at their default actions.
sigset_t signals_ignored();

// Call around Allegro's start: the signals above reach none of the
// threads meanwhile (nor Allegro's own handlers); a thread of the hold's
// own takes them and ends the game at once, however long the start waits.
void hold_signals_during_start();
void end_hold_during_start();
// From here on the closing signals ask the game to close: it holds what
// must not be lost (a game, its saves). Its end is bounded from here on:
// asked to close by a signal, the game has end_wait to end by itself (a
// screen stuck on an X server that stopped answering does not), and then
// ends at once, by that signal; and once it is ending (end_game_within),
// Allegro's teardown has as long (a sound server that stopped answering
// holds it), and then the process ends with the status. A save under way
// is always finished first.
constexpr std::chrono::seconds end_wait{3};
void game_under_way();
void end_game_within(int status);

// The watch that bounds these waits, and others the game cannot bound
// itself: a call that waits inside a library on another program. Started
// once (before the window opens); where no thread can be had, it says so
// and the waits are as long as what they wait on.
void start_watch();
// From now until watched_wait_over, at most `wait`: past it the process
// says `message` on standard error and ends with `status`.
void watch_for(std::chrono::seconds wait, int status, const char* message);
void watched_wait_over();
// How many closing signals the game has been sent: a wait that sees the
// count change gives up.
unsigned closing_signals_seen();

// While one lives, signals that would end the process wait, and take effect
// when the last one ends: for the few calls of a save.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
};

// Threads. Every thread the game has is started here, with `stack_bytes`
// of stack (0: the system's default; the game's own small loops need next
// to none). 0, or why none could be had: EAGAIN where the limit on
// processes and threads is reached, ENOMEM for lack of memory. With
// `joinable` the thread is the caller's to join; else it is detached.
//
// Where no thread can be had, the work it was for is done without where
// the game can (the sound, help: it says so on standard error), on the
// asking thread where it cannot go on without it (the X server's first
// answer), and the game ends saying why where neither will do (the clock).
// No failed start ends the game by surprise.
constexpr std::size_t small_stack_bytes = 64 * 1024;  // the game's own small loops
int start_thread(void* (*run)(void*), void* arg, std::size_t stack_bytes = 0, pthread_t* joinable = nullptr);
// The words for a start_thread failure, for a message.
const char* why_no_thread(int error);

// Work run beside the asking thread and waited for a bounded time: the X
// server's first answer, the sound's start, help. The work may never end
// (a server that stopped answering), so what it writes must outlive the
// wait; an errand given up on frees itself once its work ends.
struct Errand;
// Starts work(arg) beside; nullptr with errno set where no thread could be
// had.
Errand* start_errand(void (*work)(void*), void* arg);
// Waits until the errand's work has ended or `deadline` has passed: true
// if it ended (its results are then the asker's to read), false if it is
// given up on (its results must not be read). Either way the errand is
// gone for the asker.
bool errand_ended(Errand* errand, std::chrono::steady_clock::time_point deadline);
