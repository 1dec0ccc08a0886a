#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Allegro's datafile loader and its players trust the sizes inside the file:
// a truncated or damaged file crashes or hangs them. So the game checks a
// file's structure before Allegro sees it: every object's sizes fit the
// file (also inside objects compressed one by one), bitmaps hold exactly
// the pixels their headers claim, samples no fewer than theirs, and MIDI
// pieces parse as the player will read them.
struct DatafileFacts {
    bool well_formed = false;
    // Some bitmap is stored in a depth other than 16 bits, which Allegro's
    // own reader converts.
    bool other_depths = false;
    // Each top-level object's type and where its data starts in the file,
    // for a file stored plainly (neither packed as a whole nor holding
    // nested files); offset -1 for an object compressed on its own. Empty
    // for other files.
    struct Placed {
        uint32_t type;
        long offset;
    };
    std::vector<Placed> objects;
};
DatafileFacts check_datafile(const char* path);
inline bool datafile_well_formed(const char* path) { return check_datafile(path).well_formed; }

// A patch set for DIGMID: a well-formed datafile whose patches hold the
// waveforms their headers claim.
bool patch_set_plausible(const char* path);

// The body of one MIDI or sample object, as stored in a datafile.
bool midi_plausible(const uint8_t* data, size_t size);
bool sample_plausible(const uint8_t* data, size_t size);
