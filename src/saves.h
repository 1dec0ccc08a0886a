// The two small text files the game keeps in its working directory.
#pragma once

#include <istream>

constexpr const char* hiscore_file = "mrv_coins.dat";
constexpr const char* entry_file = "mrv_misc.dat";

// Extracts up to `count` integers in turn into values[0..count). A failed
// extraction, including a number that does not fit an int, stops there and
// leaves its value and all later ones unchanged. Returns how many succeeded.
int extract_ints(std::istream& in, int* values, int count);
// The same, each integer into `value` over the one before.
int extract_ints_into_one(std::istream& in, int& value, int count);

// Five extractions into `hiscore`: a file holding several numbers yields the
// fifth, or the last one if there are fewer. Only a regular file is read,
// and of a large one only its first max_save_bytes (see files.h).
void read_hiscore(const char* path, int& hiscore);
// Replaces the file with the number, no line end, atomically: through a
// link, keeping the file's mode and group, under a lock on the file that
// every writer takes. A read-only file or something other than a file is
// left alone; where no temporary can be made beside the file, it is written
// in place so that any crash leaves the old number or the new. On a file
// system without locks a lock file beside the save serialises the writers,
// and a write in place is refused. Returns false on failure, with the old
// file kept.
bool write_hiscore(const char* path, int hiscore);
// How long a writer waits for another program's lock on the hiscore:
// a few seconds, or not at all.
enum class LockWait { patient, at_once };
// What became of a finished game's quota: the file holds the best one
// (written now, or it held a better one already), or the write was due and
// failed, or another program held the file's lock all the while.
enum class HiscoreSave { saved, failed, locked_out };
// A finished game's quota, written as write_hiscore does where it beats
// what the file holds now, read again under the lock (another game on the
// same saves may have raised it). `hiscore` becomes the better of the two,
// also when the write fails.
HiscoreSave raise_hiscore(const char* path, int quota, int& hiscore, LockWait wait = LockWait::patient);

// Reads up to four entry values, as read_hiscore reads its file; the file is
// opened for reading and writing so that a file the game could not later
// save to is not read either. False where it was not read: such a file
// must not be written either.
bool read_entries(const char* path, int values[4]);
// Writes the four values, one per line, over the start of an existing file.
bool write_entries(const char* path, const int values[4]);
