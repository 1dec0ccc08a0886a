// Test probes: state no player can see, which the game only writes and only
// the test harness (tests/harness.cpp, tests/player.h) and the benchmarks
// read, so that they can wait for the game to reach a point instead of
// sleeping. Nothing in the game decides anything by them.
#pragma once

#include <atomic>

namespace probes {

// Set while a screen waits, without drawing, for keys to be let go.
inline std::atomic<bool> waiting_for_release{false};
// Times such a wait has looked at the keys: shows a wait going on after one
// key of several was let go.
inline std::atomic<long> release_polls{0};
// Frames presented so far: shows that a pass was drawn.
inline std::atomic<long> frames_presented{0};
// Help's tries to show the manual that have not ended yet.
inline std::atomic<int> manuals_showing{0};
// Told of each line of text a screen draws (align -1 left, 0 centred, 1
// right), where a benchmark listens: the least a light screen's frame
// needs is its own text.
inline void (*text_drawn)(const char* s, int size, int x, int y, int colour, int align) = nullptr;

}  // namespace probes
