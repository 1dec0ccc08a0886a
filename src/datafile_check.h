#pragma once

// Allegro's datafile loader trusts the sizes inside the file and crashes on a
// truncated or damaged one, so the game checks the file's structure first:
// every object's sizes fit the file, and bitmaps, samples and MIDI pieces
// hold as much data as their headers claim. Objects compressed one by one
// are checked only for their extent.
bool datafile_well_formed(const char* path);
