// The generator's parts: pictures, sounds and the tune, each made in memory,
// and the writers that turn them into files.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ttf/alfont.h"
#include "writers.h"

// pictures.cpp: 24-bit bitmaps, magenta where they are transparent.
BITMAP* ring_coin();
BITMAP* entry_coin();
BITMAP* cursor();
BITMAP* value_mark();
BITMAP* menu_mark();
BITMAP* background(ALFONT_FONT* font);
BITMAP* title(ALFONT_FONT* font);
// The desktop icon, size x size pixels, in the hicolor sizes.
constexpr int icon_sizes[] = {16, 24, 32, 48, 64, 128, 256};
BITMAP* icon(ALFONT_FONT* font, int size);

// sounds.cpp: mono samples from -1 to 1, at the rate Allegro mixes at, so
// that no resampling adds mirror tones above the effects.
constexpr int sample_rate = 44100;
using Samples = std::vector<double>;
Samples take_sound();
Samples game_over_sound();
Samples finished_sound();
Samples startup_sound();

// music.cpp: the tune as a MIDI file.
std::vector<uint8_t> music();

// writers.cpp (the byte order and write_file in writers.h). Each writer
// ends the generator with a message when the file cannot be written.
void write_bmp(const std::string& path, BITMAP* b);
void write_png(const std::string& path, BITMAP* b);
void write_wav(const std::string& path, const Samples& s);
