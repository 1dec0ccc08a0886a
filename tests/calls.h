// What the game asked of Allegro's sound and timer functions and of rand(), recorded on
// the way through the linker (--wrap), so tests can assert which sample
// played when, and with which pan, without changing the game's code.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace harness {

// One call, as text: "sample ITEM VOLUME PAN FREQUENCY once|loop",
// "music ITEM once|loop", "music stop", "volume DIGI MIDI". ITEM is the
// object's position in the asset file, or -1 for anything else.
std::vector<std::string> sound_calls();
// How many frames had been presented before each of those calls.
std::vector<long> sound_call_frames();
void clear_sound_calls();

// Every value rand() returned, in order.
std::vector<int> rand_draws();
void clear_rand_draws();

// Every timer callback installed with install_int_ex, and its period in
// Allegro's timer units.
struct Timer {
    void (*callback)();
    long period;
};
std::vector<Timer> timers_installed();

// How often Allegro's sound start and a datafile's load were under way at
// the same moment, on two threads.
int sound_starts_beside_loads();

// How many datafiles were loaded whole (load_datafile) so far.
int datafile_loads();

// Runs `then` once, after the next exclusive lock on a file (a write's) the
// game is refused because another holds it (as another program holding the
// saves would).
void after_next_refused_lock(std::function<void()> then);

// How often the game took the X server's events (Allegro's
// _xwin_handle_input, called by the game's code; Allegro's own thread's
// calls are not counted).
long x_event_intakes();

// While set, runs on the sound output's thread before each call of
// Allegro's mixer, with the call's number since the mixer began (from 0).
extern void (*before_each_mix)(unsigned long call);

// While set, no thread can be started in the process, as at the limit on
// processes and threads (EAGAIN).
void refuse_threads(bool refused);

}  // namespace harness
