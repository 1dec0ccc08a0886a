// The tune's form and tempo, for music.cpp, which writes it, and for the
// tests that listen to it in time.
#pragma once

namespace tune {

constexpr int beats_per_minute = 80;
constexpr int beats_per_bar = 4;
// Sections of eight bars, A and B in turn, each repeat dressed differently.
constexpr int section_bars = 8, sections = 8;
constexpr int bars = sections * section_bars;  // one loop
constexpr double bar_seconds = beats_per_bar * 60.0 / beats_per_minute;

}  // namespace tune
