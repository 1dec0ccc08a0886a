#pragma once

// Allegro reads datafile bitmaps a pixel at a time, two getc calls per pixel,
// which made the 800 x 600 background most of the game's start-up. This
// reader takes the 16-bit bitmaps the asset build writes a row at a time.
// Call before load_datafile: on for a file whose bitmaps are all 16-bit, off
// to go back to Allegro's own reader, which converts other depths.
void use_row_bitmap_reader(bool on = true);

// Whether a bitmap of another depth, or one cut short, was met since the
// last call. Allegro's loader crashes when a reader fails, so such a bitmap
// loads as a blank stand-in, and the caller must reject the file.
bool bitmaps_refused();

// Allegro reads 16-bit datafile samples a value at a time as well, which
// made the outcome sounds a good part of start-up; this reader takes a
// sample's data in one read. The asset file check has made sure the data
// is all there. Registered once; it stays.
void use_block_sample_reader();
