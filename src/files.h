// Reading only what is really a file: a FIFO would block the game forever and
// a device such as /dev/zero never ends, so anything but a regular file
// (reached through links) no larger than a bound counts as missing.
#pragma once

#include <fcntl.h>

#include <string>

// Far above any real save file, asset file, font or patch set. Of a larger
// save only this much is read, from its start.
constexpr long long max_save_bytes = 16LL << 20;
constexpr long long max_data_bytes = 256LL << 20;

// Opens a regular file with `access` (O_RDONLY or O_RDWR; never creating),
// without blocking on a FIFO or a device. -1 for anything else, a missing
// file, or one larger than max_bytes.
int open_regular(const char* path, int access, long long max_bytes);

// Up to `limit` bytes from an open descriptor, from where it stands, or
// from offset `at` where one is given (leaving where it stands alone);
// false, with `out` empty, where a read failed.
bool read_up_to(int fd, long long limit, std::string& out, long long at = -1);

// The whole of such a file; false, with `out` empty, where there is none.
bool read_regular(const char* path, long long max_bytes, std::string& out, int access = O_RDONLY);

// Whether the path names such a file now.
bool is_regular(const char* path, long long max_bytes);
