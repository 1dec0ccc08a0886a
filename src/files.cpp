#include "files.h"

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
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool read_regular(const char* path, long long max_bytes, std::string& out, int access) {
    out.clear();
    const int fd = open_regular(path, access, max_bytes);
    if (fd < 0) return false;
    char chunk[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        out.append(chunk, size_t(n));
        // The file may grow while it is read.
        if (static_cast<long long>(out.size()) > max_bytes) {
            ok = false;
            break;
        }
    }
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
