// The process's footing: its standard descriptors and its signals.
#pragma once

#include <signal.h>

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
// must not be lost (a game, its saves).
void game_under_way();

// While one lives, signals that would end the process wait, and take effect
// when the last one ends: for the few calls of a save.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
};
