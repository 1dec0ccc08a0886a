// Loading the asset file as a whole: the one way the game opens a datafile.
#pragma once

#include <allegro.h>

#include "asset_items.h"

constexpr const char* asset_file = "mrv_main.dat";

// Checks the file's structure before Allegro reads it (datafile_check.h),
// loads it with the row-at-a-time bitmap reader where all its bitmaps are
// 16-bit (bitmap_reader.h), and refuses it if a bitmap could not be read.
// Returns the loaded file, or nullptr.
DATAFILE* load_checked_datafile(const char* path);

// True when the file has at least the asset items, each of its kind.
bool asset_kinds_ok(const DATAFILE* data);

// The asset file, checked, loaded and holding every item; or nullptr.
DATAFILE* load_asset_file(const char* path);
