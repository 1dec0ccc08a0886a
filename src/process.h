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
//   terminal end the game as the close button does);
// - SIGPIPE and SIGXFSZ are ignored: a closed pipe or a refused write is a
//   failed call, not a death;
// - SIGCHLD is at its default, also where the game was started ignoring it;
// - SIGQUIT and the other signals that end a process keep their meaning,
//   but wait while a SignalHold lives.
void handle_signals(void (*close)());

// The signals handle_signals ignores, for a program the game starts to get
// back at their default actions.
sigset_t signals_ignored();

// Call around Allegro's start: the signals above wait meanwhile (also in the
// threads Allegro starts), so that none reaches Allegro's own handlers.
void hold_signals_during_start();
void end_hold_during_start();

// While one lives, signals that would end the process wait, and take effect
// when the last one ends: for the few calls of a save.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
};
