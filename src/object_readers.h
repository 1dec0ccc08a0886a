// The game's own readers for the asset file's objects: its bitmaps and
// samples, read a block at a time, some after the first frame.
#pragma once

#include <allegro.h>

#include <vector>

// Allegro reads datafile bitmaps a pixel at a time, two getc calls per pixel,
// which made the 800 x 600 background most of the game's start-up. This
// reader takes the 16-bit bitmaps the asset build writes a row at a time.
// Call before load_datafile: on for a file whose bitmaps are all 16-bit, off
// to go back to Allegro's own reader, which converts other depths.
void use_row_bitmap_reader(bool on = true);

// Whether a bitmap of another depth, or a bitmap or sample cut short, was
// met since the last call. Allegro's loader crashes when a reader fails, so
// such an object loads blank, and the caller must reject the file.
bool bitmaps_refused();

// Allegro reads 16-bit datafile samples a value at a time as well, which
// made the outcome sounds a good part of start-up; this reader takes a
// sample's data in one read. The asset file check has made sure the data
// is all there. Registered once; it stays.
void use_block_sample_reader();

// Data that may wait until the first frame is on screen. For each bitmap
// and sample of the next load, in file order, where its header starts in
// the file, or -1 to read it at once (a plan shorter than the file reads
// the rest at once). An object that waits loads as a stand-in, a black
// pixel or a moment of silence, until read_deferred_data reads the real one
// straight from the file and puts it in the stand-in's place.
void defer_data(const std::vector<long>& offsets);
// Replaces the last load's stand-ins in `data`; false, leaving the
// stand-ins, where the file no longer holds what they stand for.
bool read_deferred_data(const char* path, DATAFILE* data);
