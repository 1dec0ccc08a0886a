// Loading the asset file, the one way the game opens a datafile: checked
// first, then read in two steps (what the menu needs, the rest once it shows).
#pragma once

#include <allegro.h>

#include "asset_items.h"

constexpr const char* asset_file = "mrv_main.dat";

// Checks the file's structure before Allegro reads it (datafile_check.h),
// loads it with the row-at-a-time bitmap reader where all its bitmaps are
// 16-bit (object_readers.h), and refuses it if a bitmap could not be read.
// Returns the loaded file, or nullptr. The bitmaps and samples at the
// positions `can_wait` names may load as stand-ins for finish_asset_file to
// replace, where the file stores them plainly.
DATAFILE* load_checked_datafile(const char* path, bool (*can_wait)(int position) = nullptr);

// True when the file has at least the asset items, each of its kind.
bool asset_kinds_ok(const DATAFILE* data);

// The asset file, checked, loaded and holding every item; or nullptr. The
// board's background and the outcome sounds, a good part of the file and
// of start-up, may load as stand-ins for finish_asset_file to replace:
// neither is needed before a game.
DATAFILE* load_asset_file(const char* path);
bool waits_for_the_menu(int item);

// Reads what load_asset_file left for later into `data`, once the menu is
// on screen; false where the file no longer holds it (those items stay
// stand-ins: a black pixel, a moment of silence).
bool finish_asset_file(const char* path, DATAFILE* data);
