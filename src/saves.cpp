#include "saves.h"

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <sstream>
#include <string>

#include "files.h"

namespace {

// A stream stores INT_MAX or INT_MIN on overflow: read into a temporary so
// a failed extraction changes nothing.
bool extract_int(std::istream& in, int& value) {
    int v;
    if (!(in >> v)) return false;
    value = v;
    return true;
}

}  // namespace

int extract_ints(std::istream& in, int* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!extract_int(in, values[i])) return i;
    return count;
}

int extract_ints_into_one(std::istream& in, int& value, int count) {
    for (int i = 0; i < count; ++i)
        if (!extract_int(in, value)) return i;
    return count;
}

void read_hiscore(const char* path, int& hiscore) {
    std::string text;
    if (!read_regular(path, max_save_bytes, text)) return;
    std::istringstream in(text);
    extract_ints_into_one(in, hiscore, 5);
}

namespace {

bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

std::string folder_of(const std::string& path) {
    std::string copy = path;
    return dirname(copy.data());
}

// The file a chain of links finally names (which may not exist yet), so
// that a linked save is updated where it lives.
std::string through_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) return path;
        target[n] = '\0';
        path = target[0] == '/' ? std::string(target) : folder_of(path) + "/" + target;
    }
    return path;
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The plain write: truncate or create, and write in place.
bool write_in_place(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes);
    ok = fsync(fd) == 0 && ok;
    return close(fd) == 0 && ok;
}

}  // namespace

bool write_hiscore(const char* path, int hiscore) {
    std::ostringstream text;
    text << hiscore;
    const std::string bytes = text.str();
    const std::string target = through_links(path);

    struct stat old;
    const bool exists = lstat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;
    // A file the player made read-only stays as it is, as a plain write
    // would have left it.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;

    // Written beside the old file under a name of its own and renamed over
    // it, so that a crash, a kill or a second writer leaves either the old
    // hiscore or a whole new one. mkstemp creates exclusively: never through
    // a link, never into someone else's file.
    std::string temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return write_in_place(target, bytes);  // a folder the player may not write
    bool ok = fchmod(fd, exists ? old.st_mode & 07777 : new_file_mode()) == 0;
    // The group stays where the player may set it (a group they belong to).
    if (exists && old.st_gid != getegid() && fchown(fd, uid_t(-1), old.st_gid) != 0) errno = 0;
    ok = ok && write_all(fd, bytes);
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), target.c_str()) == 0) {
        // The new name must reach the disk too, not only the new bytes.
        const int dir = open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
        return true;
    }
    unlink(temp.c_str());
    return false;
}

void read_entries(const char* path, int values[4]) {
    // Opened for reading and writing, so that a file the game could not later
    // save to is not read either.
    std::string text;
    if (!read_regular(path, max_save_bytes, text, O_RDWR)) return;
    std::istringstream in(text);
    extract_ints(in, values, 4);
}

bool write_entries(const char* path, const int values[4]) {
    // Over the start of an existing file, never creating or truncating it.
    const int fd = open_regular(path, O_RDWR, LLONG_MAX);
    if (fd < 0) return false;
    std::ostringstream text;
    for (int i = 0; i < 4; ++i) text << values[i] << "\n";
    bool ok = write_all(fd, text.str());
    return close(fd) == 0 && ok;
}
