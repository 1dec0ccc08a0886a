/*
 * Opens regular files and reads them in bounded amounts. Paths go through open_regular, which
 * checks the descriptor it has opened, so the file checked is the file read. read_up_to then
 * gathers chunks into the caller's string and leaves the descriptor open for its caller to close.
 */
#include "files.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int open_regular(const char* path, int access, long long max_bytes) {
    const int fd = open(path, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > max_bytes) {
        close(fd);
        return -1;
    }
    // Non-blocking mode was needed only for the open; the caller gets ordinary blocking reads.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool read_up_to(int fd, long long limit, std::string& out, long long at) {
    out.clear();
    char chunk[1 << 16];
    while (static_cast<long long>(out.size()) < limit) {
        const size_t want =
            size_t(std::min<long long>(sizeof chunk, limit - static_cast<long long>(out.size())));
        // With `at` 100 and 65536 bytes already gathered, the next pread starts at 65636.
        const ssize_t n = at < 0 ? read(fd, chunk, want)
                                 : pread(fd, chunk, want, off_t(at + static_cast<long long>(out.size())));
        // The end of the file before `limit`, even at once, is success.
        if (n == 0) return true;
        if (n < 0) {
            // A signal came before any data: nothing is lost, so read again.
            if (errno == EINTR) continue;
            out.clear();
            return false;
        }
        out.append(chunk, size_t(n));
    }
    return true;
}

bool read_regular(const char* path, long long max_bytes, std::string& out, int access) {
    out.clear();
    const int fd = open_regular(path, access, max_bytes);
    if (fd < 0) return false;
    // One byte past the bound shows a file that grew while it was read.
    bool ok = read_up_to(fd, max_bytes + 1, out) && static_cast<long long>(out.size()) <= max_bytes;
    close(fd);
    if (!ok) out.clear();
    return ok;
}

bool is_regular(const char* path, long long max_bytes) {
    const int fd = open_regular(path, O_RDONLY, max_bytes);
    if (fd < 0) return false;
    close(fd);
    return true;
}
