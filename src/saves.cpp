#include "saves.h"

#include <fcntl.h>
#include <libgen.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>

#include "decimal.h"
#include "files.h"
#include "process.h"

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

namespace {

bool write_all(int fd, const std::string& bytes, off_t at) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, at + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A file system that cannot sync (EINVAL) has not failed the save.
bool synced(int fd) { return fsync(fd) == 0 || errno == EINVAL; }

// Text read up to one byte past the save's bound, kept to the bound: a
// number the bound cuts through is dropped whole, as the part before the
// bound would read as another number ("2" of "23"). True where one was.
bool within_the_bound(std::string& text) {
    if (static_cast<long long>(text.size()) <= max_save_bytes) return false;
    const bool through_a_word = !std::isspace(static_cast<unsigned char>(text[size_t(max_save_bytes)]));
    text.resize(size_t(max_save_bytes));
    if (!through_a_word) return false;
    while (!text.empty() && !std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return true;
}

// Up to `limit` bytes of the open file from its start.
bool read_from_start(int fd, size_t limit, std::string& out) {
    return read_up_to(fd, static_cast<long long>(limit), out, 0);
}

// Writes over the start of the open file, never shortening it; where the
// system refuses part of it (a full disk, a file size limit), the old bytes
// are put back, so the file holds the old bytes or the new, never a mix.
bool overwrite_start(int fd, const std::string& bytes) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    std::string old;
    if (!read_from_start(fd, size_t(std::min<off_t>(st.st_size, off_t(bytes.size()))), old)) return false;
    if (write_all(fd, bytes, 0)) return true;
    const int failure = errno;
    if (write_all(fd, old, 0)) {
        if (ftruncate(fd, st.st_size) != 0) errno = 0;
    }
    errno = failure;
    return false;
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

void sync_folder(const std::string& path) {
    const int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

// The number in the file's own folder under a name of its own (mkostemp
// creates exclusively: never through a link, never into someone else's
// file), with `mode` and, where given, the old file's group. `temp` is its
// name, or "" where no temporary could be made there at all; false where
// one was made but could not be written whole (and is gone again).
bool written_beside(const std::string& target, const std::string& bytes, mode_t mode, const struct stat* old,
                    std::string& temp) {
    temp = target + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        temp.clear();
        return true;
    }
    bool ok = fchmod(fd, mode) == 0;
    // The group stays where the player may set it (a group they belong to).
    if (old && old->st_gid != getegid() && fchown(fd, uid_t(-1), old->st_gid) != 0) errno = 0;
    ok = ok && write_all(fd, bytes, 0);
    ok = synced(fd) && ok;
    ok = close(fd) == 0 && ok;
    if (ok) return true;
    unlink(temp.c_str());
    temp.clear();
    return false;
}

// In the open file itself, for a folder the player may not write: one write
// of the number padded with spaces to the old length (the reader skips
// them), so that a kill leaves the old bytes or the new; synced, and only
// then shortened to the number.
bool write_in_place(int fd, const std::string& bytes) {
    struct stat st;
    std::string old;
    // The old bytes are kept to be put back: a file of many megabytes is no
    // save, and is not read whole for it.
    if (fstat(fd, &st) != 0 || st.st_size > max_save_bytes || !read_from_start(fd, size_t(st.st_size), old))
        return false;
    std::string padded = bytes;
    if (padded.size() < old.size()) padded.append(old.size() - bytes.size(), ' ');
    if (!overwrite_start(fd, padded)) return false;
    if (!synced(fd)) {
        // Not on the disk: the old number back, as far as it goes.
        if (overwrite_start(fd, old) && ftruncate(fd, off_t(old.size())) != 0) errno = 0;
        return false;
    }
    if (padded.size() > bytes.size() && ftruncate(fd, off_t(bytes.size())) == 0) synced(fd);
    return true;
}

// A reader waits this many tries (of 10 ms) for a writer.
constexpr int read_lock_tries = 20;

int tries_for(LockWait wait) { return wait == LockWait::at_once ? 1 : 300; }

void nap() {
    const struct timespec ten_ms = {0, 10'000'000};
    nanosleep(&ten_ms, nullptr);
}

enum class Locked { yes, unsupported, busy, failed };

// A patient wait for another writer gives up once the game is asked to
// close: the player's signal is heard, not held up by a stranger's lock.
struct Patience {
    unsigned at = closing_signals_seen();
    bool lost() const { return closing_signals_seen() != at; }
};

// A lock on the open file, LOCK_EX to write or LOCK_SH to read (so that a
// write in place under way is never read half done), tried `tries` times
// 10 ms apart: a game that finishes while another writes waits its turn,
// but nothing can hang it.
Locked lock(int fd, int how, int tries, const Patience& patience = {}) {
    for (int t = 0; t < tries; ++t) {
        if (t > 0) {
            if (patience.lost()) break;
            nap();
        }
        if (flock(fd, how | LOCK_NB) == 0) return Locked::yes;
        if (errno == ENOLCK || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
            return Locked::unsupported;
        if (errno != EWOULDBLOCK && errno != EINTR) return Locked::failed;
    }
    errno = EWOULDBLOCK;
    return Locked::busy;
}

// A file made exclusively that names its maker ("HOST PID"): made, and
// removed only by that maker. A file made where another was taken away may
// get the same inode, so it is known as its maker's own by its name inside.
class NamedFile {
public:
    // Made at `path`; false with errno where it could not be (EEXIST: there
    // is one already).
    bool make(const std::string& path) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const std::string me = identity();
        const bool ok = write(fd, me.data(), me.size()) == ssize_t(me.size()) && fstat(fd, &made) == 0;
        const int why = errno;
        close(fd);
        if (!ok) {
            unlink(path.c_str());
            errno = why;
            return false;
        }
        name = path;
        return true;
    }
    void drop() {
        if (name.empty()) return;
        const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            std::string text;
            const bool own = fstat(fd, &st) == 0 && st.st_ino == made.st_ino && st.st_dev == made.st_dev &&
                             read_up_to(fd, 512, text) && text == identity();
            close(fd);
            if (own) unlink(name.c_str());
        }
        name.clear();
    }
    ~NamedFile() { drop(); }

    // Whether the file `st`, at `path`, was made by a process shown to be
    // gone: one of this host that no longer runs. One that names no maker
    // was left by an older game, or is being made this moment: one older
    // than `unnamed_stale_seconds` was left by a writer that died.
    static bool maker_gone(const std::string& path, const struct stat& st) {
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        std::string text;
        struct stat now;
        const bool read = fstat(fd, &now) == 0 && now.st_ino == st.st_ino && read_up_to(fd, 512, text);
        close(fd);
        if (!read) return false;
        std::istringstream in(text);
        std::string maker_host;
        long long pid = 0;
        if (!(in >> maker_host >> pid)) return time(nullptr) - st.st_mtime > unnamed_stale_seconds;
        if (maker_host != host() || pid <= 0 || pid > INT_MAX) return false;
        return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    }

private:
    static constexpr int unnamed_stale_seconds = 10;
    std::string name;
    struct stat made = {};

    static std::string host() {
        char h[256] = {};
        if (gethostname(h, sizeof h - 1) != 0) return "";
        return h;
    }
    static std::string identity() { return host() + " " + decimal(getpid()) + "\n"; }
};

// Where the file system has no locks (some network and FUSE file systems),
// a named file beside the save serialises the writers instead. It is taken
// from another writer only once that writer is shown to be gone; however
// long a writer is stopped (a closed lid, Ctrl-Z), and whatever the clocks
// say, its lock stays its own; a lock of another host is never taken.
//
// Only a writer holding the clearing file (a second named file) removes a
// gone writer's lock, after looking at it once more. While it holds that
// file the lock cannot change: its maker is gone, no other writer clears
// it, and none can make one where it stands. So a lock made meanwhile by a
// live writer is never removed, whatever inodes the file system hands out.
class LockFile {
public:
    Locked take(const std::string& target, int tries, const Patience& patience) {
        const std::string path = target + ".lock";
        bool cleared = false;
        for (int t = 0; t < tries; ++t) {
            if (t > 0) {
                if (patience.lost()) break;
                nap();
            }
            if (lock.make(path)) return Locked::yes;
            if (errno == EINTR) continue;
            if (errno != EEXIST) return Locked::failed;  // a folder the player may not write
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile: try again
            if (!S_ISREG(st.st_mode)) {
                // Something else stands in the lock's place.
                errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
                return Locked::failed;
            }
            if (!cleared && NamedFile::maker_gone(path, st)) {
                const Cleared c = clear(path);
                if (c == Cleared::failed) return Locked::failed;
                if (c == Cleared::yes) {
                    cleared = true;
                    --t;  // not a try: nobody held it
                }
            }
        }
        errno = EWOULDBLOCK;
        return Locked::busy;
    }

private:
    NamedFile lock;

    enum class Cleared { yes, no, failed };

    // Removes the lock at `path` if its maker is still shown to be gone once
    // this writer holds the clearing file; no where another writer clears it
    // or holds it by then; failed with errno.
    static Cleared clear(const std::string& path) {
        const std::string clearing_path = path + ".clearing";
        NamedFile clearing;
        if (!clearing.make(clearing_path)) {
            if (errno != EEXIST) return Cleared::failed;
            // Another writer clears it this moment, or died doing so: then
            // its clearing file goes the way a lock would, moved aside and
            // put back if a live writer's stood there by then.
            struct stat st;
            if (lstat(clearing_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                NamedFile::maker_gone(clearing_path, st)) {
                const std::string aside = clearing_path + "." + decimal(getpid());
                if (rename(clearing_path.c_str(), aside.c_str()) == 0) {
                    struct stat moved;
                    if (lstat(aside.c_str(), &moved) != 0 || !NamedFile::maker_gone(aside, moved))
                        if (link(aside.c_str(), clearing_path.c_str()) != 0) errno = 0;
                    unlink(aside.c_str());
                }
            }
            return Cleared::no;
        }
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !NamedFile::maker_gone(path, st))
            return Cleared::no;
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return Cleared::failed;
        return Cleared::yes;
    }
};

enum class Made { yes, no, already_there };

// A hiscore file where there was none: made whole beside it and linked into
// place, which fails where another writer made one meanwhile.
Made make_new(const std::string& target, const std::string& bytes) {
    std::string temp;
    if (!written_beside(target, bytes, new_file_mode(), nullptr, temp)) return Made::no;
    if (temp.empty()) {
        // No temporary, yet perhaps the file itself (a folder the player
        // may add to but not rename in is rare; an empty file for a moment
        // reads as no file at all).
        const int fd = open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) return errno == EEXIST ? Made::already_there : Made::no;
        const bool ok = write_in_place(fd, bytes);
        close(fd);
        return ok ? Made::yes : Made::no;
    }
    int linked = link(temp.c_str(), target.c_str());
    const int failure = errno;
    if (linked != 0 && (failure == EPERM || failure == ENOTSUP || failure == EOPNOTSUPP))
        linked = rename(temp.c_str(), target.c_str());  // a file system without hard links
    unlink(temp.c_str());
    if (linked == 0) {
        sync_folder(target);
        return Made::yes;
    }
    return failure == EEXIST ? Made::already_there : Made::no;
}

// Whether the file at `target` still wants the new number, looked at once
// more just before the new one is put in its place: a lock can fail (a file
// system that drops it, a writer that outlived it), and a better number
// must never be replaced.
template <typename Wanted>
bool still_wanted(const std::string& target, Wanted wanted) {
    const int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    std::string held;
    const bool read = read_from_start(fd, size_t(max_save_bytes) + 1, held);
    close(fd);
    if (!read) return true;  // as judged under the lock, then
    within_the_bound(held);
    return wanted(held);
}

// Writes the number `bytes` over the hiscore file at `path`, serialised with
// every other game by a lock on the file, when `wanted` says so of what the
// file holds now. False where a write was due and failed; the old file is
// then as it was.
template <typename Wanted>
bool replace_hiscore(const char* path, const std::string& bytes, LockWait wait, Wanted wanted) {
    // The signals that would end the game wait until the file is whole.
    SignalHold hold;
    const Patience patience;
    const std::string target = through_links(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Opened for writing: a file the player made read-only stays as it
        // is, as a plain write would have left it.
        const int fd = open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) return false;
            if (!wanted("")) return true;
            const Made made = make_new(target, bytes);
            if (made == Made::already_there) continue;
            return made == Made::yes;
        }
        struct stat old, now;
        LockFile beside_lock;
        Locked locked = fstat(fd, &old) == 0 && S_ISREG(old.st_mode)
                            ? lock(fd, LOCK_EX, tries_for(wait), patience)
                            : (errno = EISDIR, Locked::failed);
        // Without a lock on the file, only the lock file serialises: where
        // none can be made, two writes in place could mix their numbers,
        // and the write is refused.
        if (locked == Locked::unsupported) locked = beside_lock.take(target, tries_for(wait), patience);
        if (locked != Locked::yes) {
            const int why = errno;
            close(fd);
            errno = why;
            return false;
        }
        // Another writer may have renamed a new file over this one meanwhile.
        if (stat(target.c_str(), &now) != 0 || now.st_ino != old.st_ino || now.st_dev != old.st_dev) {
            close(fd);
            continue;
        }
        std::string held;
        bool ok = read_from_start(fd, size_t(max_save_bytes) + 1, held);
        within_the_bound(held);
        if (ok && wanted(held)) {
            // Beside the old file and renamed over it, so that a crash, a
            // kill or a second writer leaves either the old hiscore or a
            // whole new one; in place where the folder allows no temporary.
            std::string temp;
            if (!written_beside(target, bytes, old.st_mode & 07777, &old, temp)) {
                ok = false;
            } else if (temp.empty()) {
                ok = write_in_place(fd, bytes);
            } else if (!still_wanted(target, wanted)) {
                unlink(temp.c_str());  // something better came meanwhile
            } else if (rename(temp.c_str(), target.c_str()) == 0) {
                sync_folder(target);  // the new name must reach the disk too
            } else {
                unlink(temp.c_str());
                ok = false;
            }
        }
        close(fd);  // and with it the lock
        return ok;
    }
    return false;
}

// The leading part of a regular file of any size, as far as a save can
// reach: the numbers are read from its start, and a file made huge (or
// growing while it is read) still holds them there. Read under a shared
// lock, so that a write in place under way is never read half done; where
// another program holds the lock longer than a moment, read all the same
// rather than hold up the game.
// `cut` says whether the bound cut through a number.
bool read_leading(const char* path, int access, std::string& text, bool& cut) {
    const int fd = open_regular(path, access, LLONG_MAX);
    if (fd < 0) return false;
    lock(fd, LOCK_SH, read_lock_tries);  // a file system without locks is read as it is
    const bool ok = read_up_to(fd, max_save_bytes + 1, text);
    close(fd);
    cut = within_the_bound(text);
    return ok;
}

}  // namespace

void read_hiscore(const char* path, int& hiscore) {
    std::string text;
    bool cut;
    if (!read_leading(path, O_RDONLY, text, cut)) return;
    std::istringstream in(text);
    extract_ints_into_one(in, hiscore, 5);
}

bool write_hiscore(const char* path, int hiscore) {
    return replace_hiscore(path, decimal(hiscore), LockWait::patient,
                           [](const std::string&) { return true; });
}

HiscoreSave raise_hiscore(const char* path, int quota, int& hiscore, LockWait wait) {
    const bool ok = replace_hiscore(path, decimal(quota), wait, [&](const std::string& held) {
        std::istringstream in(held);
        extract_ints_into_one(in, hiscore, 5);
        return quota > hiscore;
    });
    const int why = errno;
    hiscore = std::max(hiscore, quota);
    errno = why;
    if (ok) return HiscoreSave::saved;
    return why == EWOULDBLOCK ? HiscoreSave::locked_out : HiscoreSave::failed;
}

bool read_entries(const char* path, int values[4]) {
    // Opened for reading and writing, so that a file the game could not later
    // save to is not read either.
    std::string text;
    bool cut;
    if (!read_leading(path, O_RDWR, text, cut)) return false;
    std::istringstream in(text);
    extract_ints(in, values, 4);
    // Written back, the values would stand in for the number the bound cut.
    return !cut;
}

bool write_entries(const char* path, const int values[4]) {
    // Over the start of an existing file, never creating or truncating it.
    SignalHold hold;
    const int fd = open_regular(path, O_RDWR, LLONG_MAX);
    if (fd < 0) return false;
    std::ostringstream text;
    for (int i = 0; i < 4; ++i) text << values[i] << "\n";
    bool ok = overwrite_start(fd, text.str());
    return close(fd) == 0 && ok;
}
