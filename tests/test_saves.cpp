// The save files' odd extraction rules, without the game around them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <string>
#include <chrono>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <vector>

#include "process.h"
#include "saves.h"

// The calls that put a save on the disk, in order, while `calls_seen` is set.
bool calls_seen = false;
std::vector<std::string> calls;
// rename may fail too (EXDEV, EIO, ENOSPC on some file systems).
int rename_failure = 0;
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __wrap_rename(const char* from, const char* to) {
    if (calls_seen) calls.push_back("rename");
    if (rename_failure == 0) return __real_rename(from, to);
    errno = rename_failure;
    return -1;
}
// Each fake stands under every name the C library's headers may send a
// call to: Debian builds its 32-bit architectures with large files and
// 64-bit time, and glibc then calls ftruncate64, pwrite64 and
// __nanosleep64 instead.
template <typename Real, typename Length>
int ftruncate_seen(Real real, int fd, Length length) {
    if (calls_seen) calls.push_back("ftruncate " + std::to_string(length));
    return real(fd, length);
}
extern "C" int __real_ftruncate(int fd, off_t length);
extern "C" int __wrap_ftruncate(int fd, off_t length) { return ftruncate_seen(__real_ftruncate, fd, length); }
// A full disk: a test may refuse every write to a file that is not yet
// the save (a temporary beside it, whose name is the save's and more).
std::string disk_full_but_for;
template <typename Real, typename Offset>
ssize_t pwrite_seen(Real real, int fd, const void* data, size_t size, Offset at) {
    if (calls_seen) calls.push_back("pwrite " + std::string(static_cast<const char*>(data), size));
    if (!disk_full_but_for.empty()) {
        char name[4096] = {};
        if (readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1) > 0 &&
            name != disk_full_but_for) {
            errno = ENOSPC;
            return -1;
        }
    }
    return real(fd, data, size, at);
}
extern "C" ssize_t __real_pwrite(int fd, const void* data, size_t size, off_t at);
extern "C" ssize_t __wrap_pwrite(int fd, const void* data, size_t size, off_t at) {
    return pwrite_seen(__real_pwrite, fd, data, size, at);
}
#ifdef __USE_FILE_OFFSET64
extern "C" int __real_ftruncate64(int fd, off64_t length);
extern "C" int __wrap_ftruncate64(int fd, off64_t length) {
    return ftruncate_seen(__real_ftruncate64, fd, length);
}
extern "C" ssize_t __real_pwrite64(int fd, const void* data, size_t size, off64_t at);
extern "C" ssize_t __wrap_pwrite64(int fd, const void* data, size_t size, off64_t at) {
    return pwrite_seen(__real_pwrite64, fd, data, size, at);
}
#endif

// link, which some file systems refuse (EPERM: no hard links), and at
// which moment another game may have made the file: `before_link` runs
// once before the next link.
int link_failure = 0;
std::function<void()> before_link;
extern "C" int __real_link(const char* from, const char* to);
extern "C" int __wrap_link(const char* from, const char* to) {
    if (before_link) std::exchange(before_link, nullptr)();
    if (link_failure == 0) return __real_link(from, to);
    errno = link_failure;
    return -1;
}

// read, where a test stands in for the file system: `read_instead`, while
// set, answers every read.
std::function<ssize_t(int, void*, size_t)> read_instead;
extern "C" ssize_t __real_read(int fd, void* data, size_t size);
extern "C" ssize_t __wrap_read(int fd, void* data, size_t size) {
    return read_instead ? read_instead(fd, data, size) : __real_read(fd, data, size);
}

// fsync as the file system answers it: a test may make it fail with an
// errno of its choice.
// `on_file_sync`, while set, runs at each sync of a file (not of a folder).
int fsync_failure = 0;
std::function<void()> on_file_sync;
extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
    struct stat st;
    const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (calls_seen) calls.push_back(folder ? "fsync folder" : "fsync file");
    if (on_file_sync && !folder) on_file_sync();
    if (fsync_failure == 0) return __real_fsync(fd);
    errno = fsync_failure;
    return -1;
}

// nanosleep, which the lock's waits nap with: while `naps_instant` is set,
// each nap returns at once and only adds up what it would have slept.
bool naps_instant = false;
std::chrono::nanoseconds naps_slept{0};
template <typename Real>
int nap_seen(Real real, const struct timespec* want, struct timespec* left) {
    if (!naps_instant) return real(want, left);
    naps_slept += std::chrono::seconds(want->tv_sec) + std::chrono::nanoseconds(want->tv_nsec);
    return 0;
}
extern "C" int __real_nanosleep(const struct timespec* want, struct timespec* left);
extern "C" int __wrap_nanosleep(const struct timespec* want, struct timespec* left) {
    return nap_seen(__real_nanosleep, want, left);
}
// (glibc 2.39 and later say so by __USE_TIME64_REDIRECTS, and define
// __USE_TIME_BITS64 on 64-bit systems too; earlier ones only the latter.)
#if defined __USE_TIME64_REDIRECTS || (defined __USE_TIME_BITS64 && __TIMESIZE == 32)
extern "C" int __real___nanosleep64(const struct timespec* want, struct timespec* left);
extern "C" int __wrap___nanosleep64(const struct timespec* want, struct timespec* left) {
    return nap_seen(__real___nanosleep64, want, left);
}
#endif

// flock as well: a file system may have no locks at all.
// And another game at the moment a lock is asked for: `on_lock` runs once,
// before the next exclusive lock is taken; `on_refused` after each lock
// that was refused because another holds one.
int flock_failure = 0;
std::function<void()> on_lock, on_refused;
extern "C" int __real_flock(int fd, int operation);
extern "C" int __wrap_flock(int fd, int operation) {
    if (flock_failure != 0) {
        errno = flock_failure;
        return -1;
    }
    if (operation & LOCK_EX && on_lock) std::exchange(on_lock, nullptr)();
    const int got = __real_flock(fd, operation);
    if (got != 0 && errno == EWOULDBLOCK && on_refused) {
        const int refusal = errno;
        on_refused();
        errno = refusal;
    }
    return got;
}

// kill, which a writer asks whether another writer's process still runs
// with: `on_liveness_asked` runs once, before the next such question.
std::function<void()> on_liveness_asked;
extern "C" int __real_kill(pid_t pid, int sig);
extern "C" int __wrap_kill(pid_t pid, int sig) {
    if (sig == 0 && on_liveness_asked) std::exchange(on_liveness_asked, nullptr)();
    return __real_kill(pid, sig);
}

namespace {

// Where the tests' temporary files go: TMPDIR, as for any program.
std::string temp_root() {
    const char* tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string temp_file(const std::string& content) {
    std::string name = temp_root() + "/mrv-save-XXXXXX";
    int fd = mkstemp(name.data());
    FILE* f = fdopen(fd, "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return name;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void harness_write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A temporary folder, removed with all it holds.
struct Folder {
    std::string path;
    Folder() {
        std::string tmpl = temp_root() + "/mrv-saves-XXXXXX";
        path = mkdtemp(tmpl.data()) ? tmpl : "";
        chmod(path.c_str(), 0755);
    }
    ~Folder() {
        chmod_all(path);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // Read and write rights back on everything, so that all can be removed.
    static void chmod_all(const std::string& p) {
        using std::filesystem::perms;
        std::error_code ignored;
        std::filesystem::permissions(p, perms::owner_all, std::filesystem::perm_options::add, ignored);
        for (auto i = std::filesystem::recursive_directory_iterator(p, ignored);
             i != std::filesystem::recursive_directory_iterator(); i.increment(ignored))
            if (!i->is_symlink(ignored))
                std::filesystem::permissions(i->path(), perms::owner_all, std::filesystem::perm_options::add,
                                             ignored);
    }
    std::string names() const;
};

// The names in a folder, sorted, separated by spaces.
std::string names_in(const std::string& dir) {
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") found.push_back(e->d_name);
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    std::string joined;
    for (auto& n : found) joined += (joined.empty() ? "" : " ") + n;
    return joined;
}

std::vector<std::string> split_names(const std::string& joined) {
    std::vector<std::string> names;
    std::istringstream in(joined);
    for (std::string n; in >> n;) names.push_back(n);
    return names;
}

std::string Folder::names() const { return names_in(path); }

// Waits for a child, 10 s at most (one that hangs, as a signal that never
// comes leaves it, is killed and fails its test); its wait status.
int wait_for_child(pid_t pid) {
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "child " << pid << " still running after 10 s";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status;
}

// Runs `body` in a child as the unprivileged user `nobody`; its exit status.
template <typename Body>
int as_nobody(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        _exit(body());
    }
    const int status = wait_for_child(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// Waits for a child; its status as "exit N" or "signal NAME".
std::string ended(pid_t pid) {
    const int status = wait_for_child(pid);
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (!WIFSIGNALED(status)) return "signal ?";
    const char* name = sigabbrev_np(WTERMSIG(status));  // none for the real-time ones
    return "signal " + (name ? std::string(name) : std::to_string(WTERMSIG(status)));
}

struct HiscoreCase {
    const char* content;
    int expected;  // starting from 77
};

// Shown in the test's name: the content, and the hiscore it must give.
void PrintTo(const HiscoreCase& c, std::ostream* os) {
    *os << "file \"";
    for (char ch : std::string(c.content))
        *os << (ch == '\n' ? "\\n" : ch == '\t' ? "\\t" : std::string(1, ch));
    *os << "\" gives " << c.expected;
}

class HiscoreReading : public ::testing::TestWithParam<HiscoreCase> {};

TEST_P(HiscoreReading, FifthOrLastGoodNumberWins) {
    const std::string path = temp_file(GetParam().content);
    int hiscore = 77;
    read_hiscore(path.c_str(), hiscore);
    EXPECT_EQ(hiscore, GetParam().expected) << "file: \"" << GetParam().content << "\"";
    remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Contents, HiscoreReading,
                         ::testing::Values(HiscoreCase{"42", 42}, HiscoreCase{"", 77},
                                           HiscoreCase{"letters", 77}, HiscoreCase{"12 40", 40},
                                           HiscoreCase{"1 2 3 4 5 6 7", 5}, HiscoreCase{"-7", -7},
                                           HiscoreCase{"  \n\t8\n", 8}, HiscoreCase{"+9", 9},
                                           HiscoreCase{"3 x 9", 3}, HiscoreCase{"99999999999", 77},
                                           HiscoreCase{"5 99999999999 6", 5},
                                           HiscoreCase{"2147483647", INT_MAX}, HiscoreCase{"-2147483649", 77},
                                           HiscoreCase{"12abc", 12}),
                         [](const ::testing::TestParamInfo<HiscoreCase>& info) {
                             // The content, spelt in letters and digits: "12 40" is 12_40.
                             std::string name;
                             for (char c : std::string(info.param.content))
                                 name += isalnum(static_cast<unsigned char>(c)) ? std::string(1, c)
                                         : c == '-'                             ? "minus"
                                         : c == '+'                             ? "plus"
                                                                                : "_";
                             return "n" + std::to_string(info.index) + "_" + (name.empty() ? "empty" : name);
                         });

TEST(HiscoreReading, HostileContentNeverCrashesOrHangs) {
    const struct {
        const char* what;
        std::string content;
        int expected;  // starting from 77
    } cases[] = {
        {"binary", std::string("\0\x01\xff\x80\n\x7f", 6), 77},
        {"binary after a number", std::string("42\0\xff", 4), 42},
        {"megabytes of digits", std::string(3 << 20, '9'), 77},
        {"megabytes of zeros before a digit", std::string(3 << 20, '0') + "7", 7},
        {"megabytes of spaces", std::string(3 << 20, ' ') + "8", 8},
        {"double sign", "--5", 77},
        {"lone sign", "-", 77},
        {"sign and space", "- 5", 77},
        {"hexadecimal", "0x1F", 0},
    };
    for (const auto& c : cases) {
        const std::string path = temp_file(c.content);
        int hiscore = 77;
        read_hiscore(path.c_str(), hiscore);
        EXPECT_EQ(hiscore, c.expected) << c.what;
        remove(path.c_str());
    }
}

TEST(SaveFiles, ADirectoryInPlaceOfTheFileIsNoFile) {
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const char* dir = folder.path.c_str();
    int hiscore = 6;
    read_hiscore(dir, hiscore);
    EXPECT_EQ(hiscore, 6);
    int values[4] = {1, 2, 3, 4};
    read_entries(dir, values);
    EXPECT_EQ(values[3], 4);
    EXPECT_FALSE(write_entries(dir, values));
}

// Files the player may not read or write: checked as an unprivileged user,
// since root may open anything.
TEST(SaveFiles, WithoutPermissionNothingIsReadOrWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const char* dir = folder.path.c_str();
    chmod(dir, 0755);  // others may enter, not write
    const std::string locked_hiscore = std::string(dir) + "/hiscore",
                      locked_entries = std::string(dir) + "/entries",
                      read_only_entries = std::string(dir) + "/entries-ro";
    for (const auto& [path, mode] : {std::pair{locked_hiscore, 0000}, std::pair{locked_entries, 0000},
                                     std::pair{read_only_entries, 0444}}) {
        FILE* f = fopen(path.c_str(), "w");
        fputs("9\n9\n9\n9\n", f);
        fclose(f);
        chmod(path.c_str(), mode_t(mode));
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        int hiscore = 3;
        read_hiscore(locked_hiscore.c_str(), hiscore);
        if (hiscore != 3) _exit(11);
        int values[4] = {1, 2, 3, 4};
        read_entries(locked_entries.c_str(), values);
        read_entries(read_only_entries.c_str(), values);  // readable, but not writable: not read
        if (values[0] != 1) _exit(12);
        if (write_entries(read_only_entries.c_str(), values)) _exit(13);
        if (write_hiscore(locked_hiscore.c_str(), 50)) _exit(14);  // the directory is not writable
        _exit(0);
    }
    const int status = wait_for_child(pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 hiscore read, 12 entries read, 13 entries written, "
                                         "14 hiscore written";
    EXPECT_EQ(slurp(locked_hiscore), "9\n9\n9\n9\n");
    EXPECT_EQ(slurp(read_only_entries), "9\n9\n9\n9\n");
}

TEST(HiscoreReading, MissingFileLeavesValue) {
    int hiscore = 3;
    read_hiscore("/nonexistent/mrv_coins.dat", hiscore);
    EXPECT_EQ(hiscore, 3);
}

TEST(HiscoreWriting, WritesTheBareNumberOverOldContent) {
    const std::string path = temp_file("123456789 and more");
    ASSERT_TRUE(write_hiscore(path.c_str(), -15));
    EXPECT_EQ(slurp(path), "-15");
    remove(path.c_str());
}

TEST(HiscoreWriting, FailsWithoutHarmWhereTheFileCannotBeReplaced) {
    Folder folder;
    const std::string dir = folder.path + "/mrv_coins.dat";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    EXPECT_FALSE(write_hiscore(dir.c_str(), 5)) << "a directory in place of the file";
    EXPECT_FALSE(write_hiscore("/nonexistent/dir/mrv_coins.dat", 5));
    EXPECT_EQ(folder.names(), "mrv_coins.dat") << "no temporary left behind";
}

TEST(EntryReading, FailedExtractionStopsTheRest) {
    const struct {
        const char* content;
        int expected[4];
    } cases[] = {
        {"5\n6\n7\n8\n", {5, 6, 7, 8}},
        {"5\n6\n", {5, 6, 3, 4}},
        {"5 x 7 8", {5, 2, 3, 4}},
        {"15\n0\n-3\n9\n", {15, 0, -3, 9}},
        {"99999999999\n6\n7\n8\n", {1, 2, 3, 4}},
        {"", {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        const std::string path = temp_file(c.content);
        int values[4] = {1, 2, 3, 4};
        read_entries(path.c_str(), values);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(values[i], c.expected[i]) << "file: \"" << c.content << "\", position " << i;
        remove(path.c_str());
    }
}

TEST(EntryWriting, OverwritesInPlaceWithoutCreating) {
    const std::string path = temp_file("10\n20\n30\n40\n50\n");
    const int values[4] = {1, 2, 3, 4};
    ASSERT_TRUE(write_entries(path.c_str(), values));
    // The longer old tail stays; only the first four numbers are ever read.
    EXPECT_EQ(slurp(path), "1\n2\n3\n4\n\n40\n50\n");
    remove(path.c_str());

    EXPECT_FALSE(write_entries(path.c_str(), values));
    EXPECT_FALSE(std::ifstream(path).good()) << "the game never creates the entry file";
}

// The cases where the atomic write must still do what a plain write in place
// would have done.
TEST(HiscoreWriting, ALinkedFileIsUpdatedWhereItLives) {
    Folder folder;
    ASSERT_EQ(mkdir((folder.path + "/play").c_str(), 0755), 0);
    harness_write(folder.path + "/kept.dat", "12");
    const std::string link = folder.path + "/play/mrv_coins.dat";
    ASSERT_EQ(symlink("../kept.dat", link.c_str()), 0);
    ASSERT_TRUE(write_hiscore(link.c_str(), 40));
    EXPECT_EQ(slurp(folder.path + "/kept.dat"), "40");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
    EXPECT_EQ(folder.names(), "kept.dat play");

    // A link to a file not made yet: made where the link points.
    const std::string dangling = folder.path + "/play/new_link";
    ASSERT_EQ(symlink("../later.dat", dangling.c_str()), 0);
    ASSERT_TRUE(write_hiscore(dangling.c_str(), 7));
    EXPECT_EQ(slurp(folder.path + "/later.dat"), "7");
}

TEST(HiscoreWriting, KeepsTheFilesModeAndGroup) {
    Folder folder;
    const std::string path = folder.path + "/mrv_coins.dat";
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
        harness_write(path, "1");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        const gid_t group = geteuid() == 0 ? 4242 : getegid();  // root may give it any group
        ASSERT_EQ(chown(path.c_str(), uid_t(-1), group), 0);
        ASSERT_TRUE(write_hiscore(path.c_str(), 9));
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_gid, group);
        EXPECT_EQ(slurp(path), "9");
    }
}

// A hiscore file made for the first time gets the mode a plain create would
// give it, 0666 less the umask, not the temporary's private 0600.
TEST(HiscoreWriting, ANewFileHasTheUsualMode) {
    for (mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        Folder folder;
        const std::string path = folder.path + "/mrv_coins.dat";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            umask(mask);
            _exit(write_hiscore(path.c_str(), 3) ? 0 : 1);
        }
        EXPECT_EQ(ended(pid), "exit 0");
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

// Permissions only bind a user who is not root.
TEST(HiscoreWriting, AsAPlayerWithoutRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    Folder folder;  // root's, 0755: nobody may not make files in it
    const std::string writable = folder.path + "/mrv_coins.dat";
    harness_write(writable, "3");
    ASSERT_EQ(chown(writable.c_str(), 65534, 65534), 0);
    EXPECT_EQ(as_nobody([&] { return write_hiscore(writable.c_str(), 30) ? 0 : 1; }), 0)
        << "a writable file in a folder that is not: written in place";
    EXPECT_EQ(slurp(writable), "30");
    EXPECT_EQ(folder.names(), "mrv_coins.dat");

    const std::string own = folder.path + "/own";
    ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    const std::string read_only = own + "/mrv_coins.dat";
    harness_write(read_only, "4");
    ASSERT_EQ(chown(read_only.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
    EXPECT_EQ(as_nobody([&] { return write_hiscore(read_only.c_str(), 40) ? 1 : 0; }), 0)
        << "a read-only file is not replaced";
    EXPECT_EQ(slurp(read_only), "4");
    EXPECT_EQ(as_nobody([&] {
                  int hiscore = 0;
                  read_hiscore(read_only.c_str(), hiscore);
                  return hiscore == 4 ? 0 : 1;
              }),
              0)
        << "a file the player may read but not write is read all the same";
}

TEST(HiscoreWriting, TheTemporaryIsTheGamesOwn) {
    Folder folder;
    const std::string path = folder.path + "/mrv_coins.dat", outside = folder.path + "/outside";
    harness_write(outside, "secret");
    ASSERT_EQ(mkdir((folder.path + "/play").c_str(), 0755), 0);
    const std::string in_play = folder.path + "/play/mrv_coins.dat";
    // Names a careless writer would use for its temporary.
    ASSERT_EQ(symlink("../outside", (in_play + ".new").c_str()), 0);
    ASSERT_EQ(mkdir((in_play + ".tmp").c_str(), 0755), 0);
    ASSERT_TRUE(write_hiscore(in_play.c_str(), 55));
    EXPECT_EQ(slurp(in_play), "55");
    EXPECT_EQ(slurp(outside), "secret");
    ASSERT_TRUE(write_hiscore(in_play.c_str(), 56));
    EXPECT_EQ(slurp(in_play), "56");
    EXPECT_EQ(folder.names(), "outside play");
    const std::string planted = "mrv_coins.dat mrv_coins.dat.new mrv_coins.dat.tmp";
    EXPECT_EQ(names_in(folder.path + "/play"), planted);
    // And under the very name the writer used, seen as it synced its
    // temporary: the next writes make names of their own, never through
    // the link, and leave it as it was.
    std::string used;
    on_file_sync = [&] {
        for (std::string& name : split_names(names_in(folder.path + "/play")))
            if ((" " + planted + " ").find(" " + name + " ") == std::string::npos) used = name;
    };
    ASSERT_TRUE(write_hiscore(in_play.c_str(), 57));
    on_file_sync = nullptr;
    ASSERT_FALSE(used.empty()) << "no temporary seen";
    ASSERT_EQ(symlink("../outside", (folder.path + "/play/" + used).c_str()), 0);
    ASSERT_TRUE(write_hiscore(in_play.c_str(), 58));
    ASSERT_TRUE(write_hiscore(in_play.c_str(), 59));
    EXPECT_EQ(slurp(in_play), "59");
    EXPECT_EQ(slurp(outside), "secret") << "written through a link planted as " << used;
    char target[64] = {};
    EXPECT_EQ(readlink((folder.path + "/play/" + used).c_str(), target, sizeof target - 1), 10) << used;
    EXPECT_STREQ(target, "../outside");
}

// A read that fails part-way (EIO) reads as no save: nothing of what was
// read before is taken. A file another program makes larger than any save
// while it is read is read as far as a save reaches.
TEST(SaveFiles, AReadThatFailsPartWayIsNoSave) {
    Folder folder;
    const std::string path = folder.path + "/mrv_misc.dat";
    harness_write(path, "9\n8\n7\n6\n");
    for (const bool eio : {true, false}) {
        SCOPED_TRACE(eio ? "EIO after two lines" : "grown past the largest save");
        int reads = 0;
        size_t grown = 0;
        read_instead = [&](int fd, void* data, size_t size) -> ssize_t {
            if (++reads == 1) return __real_read(fd, data, std::min<size_t>(size, 4));  // "9\n8\n"
            if (eio) return errno = EIO, -1;
            // Growing as fast as it is read, to 20 MB.
            size = std::min(size, (20u << 20) - grown);
            std::memset(data, ' ', size);
            grown += size;
            return ssize_t(size);
        };
        int values[4] = {1, 2, 3, 4};
        EXPECT_EQ(read_entries(path.c_str(), values), !eio);
        read_instead = nullptr;
        EXPECT_EQ(values[0], eio ? 1 : 9);
        EXPECT_EQ(values[1], eio ? 2 : 8);
        EXPECT_EQ(values[2], 3);
    }
}

// A FIFO would block the game for ever and a device never ends: each reads
// as missing and is never written.
TEST(SaveFiles, WhatIsNotAFileIsNoSave) {
    Folder folder;
    const std::string fifo = folder.path + "/fifo", zero = folder.path + "/zero";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& path : {fifo, zero}) {
        int hiscore = 6;
        read_hiscore(path.c_str(), hiscore);
        EXPECT_EQ(hiscore, 6) << path;
        int values[4] = {1, 2, 3, 4};
        EXPECT_FALSE(read_entries(path.c_str(), values));
        EXPECT_EQ(values[0], 1) << path;
    }
    const int values[4] = {1, 2, 3, 4};
    EXPECT_FALSE(write_entries(fifo.c_str(), values));
    EXPECT_FALSE(write_hiscore(fifo.c_str(), 5));
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
    // A save linked to a device is never written: the game would read it to
    // the bound and rename a file over the device. (A device of the test's
    // own, as /dev/zero is, where the test may make one.)
    const std::string device = folder.path + "/device", linked = folder.path + "/linked";
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) {
        ASSERT_EQ(symlink(device.c_str(), linked.c_str()), 0);
        EXPECT_FALSE(write_hiscore(linked.c_str(), 5));
        ASSERT_EQ(lstat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "a file renamed over the device";
    }
}

// A save made huge is still the player's: its numbers are read from its
// start (as far as a save reaches), and the entry coins are written back
// over that start, the rest of the file kept.
TEST(SaveFiles, AHugeSaveIsReadFromItsStart) {
    Folder folder;
    const std::string hiscore_path = folder.path + "/mrv_coins.dat", entries = folder.path + "/mrv_misc.dat";
    const std::string spaces((17 << 20) - 3, ' ');  // past 16 MiB
    const struct {
        const char* what;
        std::string content;
        int expected;  // starting from 6
    } cases[] = {
        {"a number and 17 MiB of spaces", "77" + spaces, 77},
        {"five numbers, the fifth beyond 16 MiB", "1 2 3 4" + spaces + "5", 4},
        {"16 MiB of spaces, then a number", std::string(16 << 20, ' ') + "5", 6},
        // Its "2" the last byte inside 16 MiB: read as 2 it would be another number.
        {"a number the bound cuts through", "1" + std::string((16 << 20) - 2, ' ') + "23", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness_write(hiscore_path, c.content);
        int hiscore = 6;
        read_hiscore(hiscore_path.c_str(), hiscore);
        EXPECT_EQ(hiscore, c.expected);
    }
    // An entry the bound cuts through is not read, and the file is not
    // written back: continue would put a 4 where the player keeps 45.
    const std::string cut = "7\n8\n9\n" + std::string((16 << 20) - 7, ' ') + "45";
    harness_write(entries, cut);
    int kept[4] = {1, 2, 3, 4};
    EXPECT_FALSE(read_entries(entries.c_str(), kept));
    EXPECT_EQ(kept[2], 9);
    EXPECT_EQ(kept[3], 4);

    harness_write(entries, "9 9 9 9" + spaces);
    int values[4] = {1, 2, 3, 4};
    EXPECT_TRUE(read_entries(entries.c_str(), values));
    EXPECT_EQ(values[0], 9);
    EXPECT_EQ(values[3], 9);
    values[3] = 5;
    ASSERT_TRUE(write_entries(entries.c_str(), values));
    const std::string after = slurp(entries);
    EXPECT_EQ(after.substr(0, 8), "9\n9\n9\n5\n");
    EXPECT_EQ(after.size(), 7 + spaces.size());
}

// Where the hiscore is written: beside the file and renamed over it, or in
// the file itself where the player may write the file but not its folder.
enum class Where { beside, in_place };

std::string where_name(Where w) { return w == Where::beside ? "beside" : "in place"; }

// A folder and a hiscore file holding `content`, laid out for `where`; the
// writers run in children that call player() first.
struct SaveLayout {
    Where where;
    Folder folder;
    std::string path;
    SaveLayout(Where where, const std::string& content) : where(where), path(folder.path + "/mrv_coins.dat") {
        harness_write(path, content);
        // Root may write any folder: in place, the writer becomes nobody,
        // who owns the file but not the folder.
        if (where == Where::in_place) {
            if (geteuid() == 0) {
                EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0);
            } else {
                EXPECT_EQ(chmod(folder.path.c_str(), 0555), 0);
            }
        }
    }
    // In a child: takes on the writer's rights; false where that failed.
    bool player() const {
        if (where == Where::in_place && geteuid() == 0) return setgid(65534) == 0 && setuid(65534) == 0;
        return true;
    }
    // Runs `body` in a child with the writer's rights; how the child ended
    // (its exit status is body's result, 100 where the rights failed).
    template <typename Body>
    std::string as_player(Body body) const;
    // What a reader makes of the file now: the number, or INT_MIN where the
    // file is empty or holds anything but one number and spaces.
    int number() const {
        const std::string content = slurp(path);
        size_t used = 0;
        int v = INT_MIN;
        try {
            v = std::stoi(content, &used);
        } catch (...) {
            return INT_MIN;
        }
        return content.find_first_not_of(' ', used) == std::string::npos ? v : INT_MIN;
    }
};

void busy_wait(std::chrono::microseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
    }
}

template <typename Body>
std::string SaveLayout::as_player(Body body) const {
    const pid_t pid = fork();
    if (pid < 0) return "no child";
    if (pid == 0) _exit(player() ? body() : 100);
    return ended(pid);
}

class HiscoreWrites : public ::testing::TestWithParam<Where> {};

// A writer killed at any moment leaves the old hiscore or the new one, never
// an empty, partial or mixed file; longer and shorter numbers alternate, so
// an in-place write both grows and shortens the file.
TEST_P(HiscoreWrites, SurviveBeingKilledAtAnyMoment) {
    SaveLayout save(GetParam(), "1");
    for (int round = 0; round < 300; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!save.player()) _exit(100);
            for (int i = 0;; ++i) write_hiscore(save.path.c_str(), i % 2 ? 7 : 123456);
        }
        busy_wait(std::chrono::microseconds(50 + 37 * round));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const int v = save.number();
        ASSERT_TRUE(v == 1 || v == 7 || v == 123456)
            << "round " << round << ": \"" << slurp(save.path) << '"';
    }
}

// Two games finishing at once: the file holds one writer's number whole,
// at every moment, and nothing else is left in the folder.
TEST_P(HiscoreWrites, TwoWritersNeverMixTheirNumbers) {
    SaveLayout save(GetParam(), "1");
    pid_t writers[2];
    const int values[2] = {7, 123456};
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            if (!save.player()) _exit(100);
            for (int i = 0; i < 300; ++i)
                if (!write_hiscore(save.path.c_str(), values[w])) _exit(1);
            _exit(0);
        }
    }
    int running = 2;
    while (running > 0) {
        int v = INT_MIN;  // read as the game reads it, which an empty file leaves alone
        read_hiscore(save.path.c_str(), v);
        ASSERT_TRUE(v == 1 || v == 7 || v == 123456) << v;
        for (pid_t& w : writers)
            if (w > 0 && waitpid(w, nullptr, WNOHANG) == w) w = 0, --running;
    }
    EXPECT_EQ(save.folder.names(), "mrv_coins.dat") << "no temporary left behind";
}

// Two games on the same saves, each raising the hiscore with its own
// quotas up to `best`, with flock failing as `flock_fails` says (0: not at
// all); how each ended: "exit 0" where every raise gave `saved`.
std::pair<std::string, std::string> two_games_raising(const SaveLayout& save, int best, int flock_fails,
                                                      bool saved) {
    pid_t games[2];
    for (int g = 0; g < 2; ++g) {
        games[g] = fork();
        if (games[g] < 0) return {"no child", "no child"};
        if (games[g] == 0) {
            if (!save.player()) _exit(100);
            flock_failure = flock_fails;
            int hiscore = 0;  // as read when this game's menu started
            for (int quota = 1 + g; quota <= best; quota += 2)
                if ((raise_hiscore(save.path.c_str(), quota, hiscore) == HiscoreSave::saved) != saved ||
                    hiscore < quota)
                    _exit(1);
            _exit(0);
        }
    }
    const std::string first = ended(games[0]);
    return {first, ended(games[1])};
}

// Every raise reads the file again under the lock, so the best quota of
// either game stands at the end.
TEST_P(HiscoreWrites, TwoGamesRaisingKeepTheBest) {
    SaveLayout save(GetParam(), "0");
    const auto [first, second] = two_games_raising(save, 400, 0, true);
    EXPECT_EQ(first, "exit 0") << "a raise failed";
    EXPECT_EQ(second, "exit 0") << "a raise failed";
    EXPECT_EQ(slurp(save.path), "400");
    EXPECT_EQ(save.folder.names(), "mrv_coins.dat");
}

// A write the system refuses (a file size limit) fails and keeps the old
// file whole, also where only part of it could be written; the game ignores
// SIGXFSZ, as set here, so that it is never killed by one.
TEST_P(HiscoreWrites, ARefusedWriteKeepsTheOldFile) {
    for (rlim_t limit : {rlim_t(0), rlim_t(2)}) {
        SCOPED_TRACE("file size limit " + std::to_string(limit));
        SaveLayout save(GetParam(), "7");
        const std::string end = save.as_player([&] {
            handle_signals([] {});
            const struct rlimit small = {limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 100;
            return write_hiscore(save.path.c_str(), 123456) ? 1 : 0;
        });
        EXPECT_EQ(end, "exit 0") << "the refused write did not fail";
        EXPECT_EQ(slurp(save.path), "7");
        EXPECT_EQ(save.folder.names(), "mrv_coins.dat");
    }
}

// A file system that cannot sync (EINVAL) still saves; one whose sync
// fails (EIO) has not saved, and the old file stays.
TEST_P(HiscoreWrites, ASyncThatCannotBeHadIsNoFailure) {
    for (const auto& [failure, saved] : {std::pair{EINVAL, true}, std::pair{EIO, false}}) {
        SCOPED_TRACE(strerrorname_np(failure));
        SaveLayout save(GetParam(), "7");
        const std::string end = save.as_player([&, failure = failure, saved = saved] {
            fsync_failure = failure;
            return write_hiscore(save.path.c_str(), 123456) == saved ? 0 : 1;
        });
        EXPECT_EQ(end, "exit 0") << (saved ? "reported as failed" : "reported as saved");
        EXPECT_EQ(save.number(), saved ? 123456 : 7);
        EXPECT_EQ(save.folder.names(), "mrv_coins.dat");
    }
}

// Where the file system has no locks (some network and FUSE file systems),
// a lock file beside the save serialises the writers: two games raising at
// once keep the best, and no lock file is left. A lock file left by a
// writer that died long ago is cleared; a fresh one is another writer at
// work. Where none can be made (in place), a write that could mix two
// numbers is refused and the old file kept.
TEST_P(HiscoreWrites, AFileSystemWithoutLocksSavesOneWriterAtATime) {
    const bool beside = GetParam() == Where::beside;
    SaveLayout save(GetParam(), "0");
    const auto [first, second] = two_games_raising(save, 200, ENOLCK, beside);
    EXPECT_EQ(first, "exit 0") << (beside ? "a raise failed" : "a write in place went ahead");
    EXPECT_EQ(second, "exit 0") << (beside ? "a raise failed" : "a write in place went ahead");
    EXPECT_EQ(save.number(), beside ? 200 : 0);
    EXPECT_EQ(save.folder.names(), "mrv_coins.dat");
    if (!beside) return;

    // A lock file is another writer's until that writer is shown to be
    // gone: a process of this host that no longer runs. However long it was
    // stopped, and whatever the clocks say, a live writer keeps its lock.
    const std::string lock_file = save.path + ".lock";
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string me = std::string(host) + " " + std::to_string(getpid()) + "\n";
    const std::string dead = std::string(host) + " " + std::to_string(gone) + "\n";
    const struct {
        const char* what;
        std::string content;
        bool old;
        HiscoreSave result;
    } locks[] = {
        {"an older game's, a minute old", "", true, HiscoreSave::saved},
        {"an older game's, fresh", "", false, HiscoreSave::locked_out},
        {"a live writer's, a minute old", me, true, HiscoreSave::locked_out},
        {"a live writer's, from a clock ahead", me, false, HiscoreSave::locked_out},
        {"a writer gone, fresh", dead, false, HiscoreSave::saved},
        // Its process number means nothing here, even that of a process gone.
        {"another host's, an hour old", "elsewhere.example " + std::to_string(gone) + "\n", true,
         HiscoreSave::locked_out},
    };
    int best = 0;
    for (const auto& l : locks) {
        SCOPED_TRACE(l.what);
        harness_write(lock_file, l.content);
        const struct timespec a_minute_ago[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
        const struct timespec ahead[2] = {{time(nullptr) + 20, 0}, {time(nullptr) + 20, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, lock_file.c_str(), l.old ? a_minute_ago : ahead, 0), 0);
        const int quota = 300 + best + 1;
        const std::string end = save.as_player([&] {
            flock_failure = ENOLCK;
            int hiscore = 0;
            return raise_hiscore(save.path.c_str(), quota, hiscore, LockWait::at_once) == l.result ? 0 : 1;
        });
        EXPECT_EQ(end, "exit 0");
        if (l.result == HiscoreSave::saved) best = quota - 300;
        EXPECT_EQ(save.number(), best ? 300 + best : 200);
        EXPECT_EQ(access(lock_file.c_str(), F_OK) == 0, l.result != HiscoreSave::saved)
            << "another writer's lock file removed, or a writer's own left";
        unlink(lock_file.c_str());
    }
    EXPECT_EQ(save.folder.names(), "mrv_coins.dat");

    // What stands in the lock's place and is no lock: said as what it is.
    ASSERT_EQ(mkdir(lock_file.c_str(), 0755), 0);
    const std::string end = save.as_player([&] {
        flock_failure = ENOLCK;
        int hiscore = 0;
        const HiscoreSave result = raise_hiscore(save.path.c_str(), 900, hiscore, LockWait::at_once);
        return result == HiscoreSave::failed && errno == EISDIR ? 0 : 1;
    });
    EXPECT_EQ(end, "exit 0");
    rmdir(lock_file.c_str());
}

// A hiscore of -1 in a folder of its own, its file locked by another
// program (a descriptor of the test's) until let go.
struct HeldSave {
    Folder folder;
    std::string path = folder.path + "/mrv_coins.dat";
    int other = -1;
    bool locked = false;
    HeldSave() {
        harness_write(path, "-1");
        other = open(path.c_str(), O_RDWR | O_CLOEXEC);
        locked = other >= 0 && flock(other, LOCK_EX) == 0;
    }
    void let_go() {
        if (other >= 0) close(std::exchange(other, -1));
    }
    ~HeldSave() { let_go(); }
};

// At the end a patient write waits for another program's lock, but not
// once the player has asked the game to close: the signal is heard at once.
TEST(HiscoreWriting, APatientWriteHearsAClosingSignal) {
    const HeldSave held;
    ASSERT_TRUE(held.locked);
    const std::string& path = held.path;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        handle_signals([] {});
        game_under_way();
        int refusals = 0;
        on_refused = [&] {
            if (++refusals == 5) kill(getpid(), SIGTERM);
        };
        naps_slept = {};
        naps_instant = true;
        int hiscore = -1;
        const HiscoreSave result = raise_hiscore(path.c_str(), 12, hiscore, LockWait::patient);
        _exit(result == HiscoreSave::locked_out && naps_slept < std::chrono::milliseconds(100) ? 0 : 1);
    }
    const int status = wait_for_child(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "waited on after the signal, status " << status;
}

// A writer removes only the lock file it made: one that stands in its place
// when it is done (its own taken away while it was stopped, and another
// writer's made) is left to that writer.
TEST(HiscoreWriting, AWriterRemovesOnlyItsOwnLockFile) {
    Folder folder;
    const std::string path = folder.path + "/mrv_coins.dat", lock_file = path + ".lock";
    harness_write(path, "5");
    flock_failure = ENOLCK;
    on_file_sync = [&] {
        on_file_sync = nullptr;
        unlink(lock_file.c_str());
        harness_write(lock_file, "elsewhere.example 1\n");
    };
    int hiscore = 0;
    EXPECT_EQ(raise_hiscore(path.c_str(), 9, hiscore, LockWait::at_once), HiscoreSave::saved);
    flock_failure = 0;
    on_file_sync = nullptr;
    EXPECT_EQ(slurp(path), "9");
    EXPECT_EQ(slurp(lock_file), "elsewhere.example 1\n") << "the other writer's lock file removed";
}

// A process of this host that has ended, and the lock file it would leave.
std::string gone_writers_lock() {
    char host[256] = {};
    EXPECT_EQ(gethostname(host, sizeof host - 1), 0);
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    return std::string(host) + " " + std::to_string(gone) + "\n";
}

// A writer that finds a gone writer's lock removes it only if, once it
// holds the clearing file, the lock is still that one: a live writer may
// have made its own there meanwhile, in a new file or in the very inode
// the gone one had (file systems hand a freed inode out again at once).
TEST(HiscoreWriting, ALockMadeWhileAGoneOneIsClearedIsKept) {
    Folder folder;
    const std::string path = folder.path + "/mrv_coins.dat", lock_file = path + ".lock";
    const std::string dead = gone_writers_lock();
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string live = std::string(host) + " " + std::to_string(getppid()) + "\n";
    for (const bool same_inode : {true, false}) {
        SCOPED_TRACE(same_inode ? "in the gone lock's inode" : "in a new file");
        harness_write(path, "5");
        harness_write(lock_file, dead);
        on_liveness_asked = [&] {
            if (!same_inode) unlink(lock_file.c_str());
            harness_write(lock_file, live);
        };
        flock_failure = ENOLCK;
        int hiscore = 0;
        EXPECT_EQ(raise_hiscore(path.c_str(), 9, hiscore, LockWait::at_once), HiscoreSave::locked_out);
        flock_failure = 0;
        on_liveness_asked = nullptr;
        EXPECT_EQ(slurp(path), "5");
        EXPECT_EQ(slurp(lock_file), live) << "the live writer's lock removed";
        EXPECT_EQ(folder.names(), "mrv_coins.dat mrv_coins.dat.lock");
        unlink(lock_file.c_str());
    }
}

// A writer that died while it cleared a lock holds up no other: its
// clearing file goes as a gone writer's lock does.
TEST(HiscoreWriting, AWriterThatDiedClearingHoldsNoneUp) {
    Folder folder;
    const std::string path = folder.path + "/mrv_coins.dat", lock_file = path + ".lock";
    harness_write(path, "5");
    harness_write(lock_file, gone_writers_lock());
    harness_write(lock_file + ".clearing", gone_writers_lock());
    flock_failure = ENOLCK;
    naps_instant = true;
    int hiscore = 0;
    EXPECT_EQ(raise_hiscore(path.c_str(), 9, hiscore), HiscoreSave::saved);
    naps_instant = false;
    flock_failure = 0;
    EXPECT_EQ(slurp(path), "9");
    EXPECT_EQ(folder.names(), "mrv_coins.dat");
}

// Whatever the locks did, a better hiscore that arrived while this game
// wrote its own is never replaced: the file is looked at once more before
// the new one takes its place.
TEST(HiscoreWriting, ABetterHiscoreArrivingMeanwhileIsKept) {
    Folder folder;
    const std::string path = folder.path + "/mrv_coins.dat";
    for (const int flock_fails : {0, ENOLCK}) {
        SCOPED_TRACE(flock_fails ? "without locks" : "with locks");
        harness_write(path, "5");
        flock_failure = flock_fails;
        on_file_sync = [&] {
            on_file_sync = nullptr;
            // A writer whose lock failed, or that outlived it.
            const std::string other = path + ".other";
            harness_write(other, "40");
            ASSERT_EQ(__real_rename(other.c_str(), path.c_str()), 0);
        };
        int hiscore = 0;
        EXPECT_EQ(raise_hiscore(path.c_str(), 9, hiscore, LockWait::at_once), HiscoreSave::saved);
        flock_failure = 0;
        on_file_sync = nullptr;
        EXPECT_EQ(slurp(path), "40");
        EXPECT_EQ(hiscore, 40);
        EXPECT_EQ(folder.names(), "mrv_coins.dat");
    }
}

// The order of the calls is what makes a save survive a crash: the number
// whole on the disk before its name (beside), or before the file is
// shortened (in place); then the name, or the new length.
TEST_P(HiscoreWrites, ReachTheDiskInOrder) {
    SaveLayout save(GetParam(), "123456");
    const std::string end = save.as_player([&] {
        calls_seen = true;
        const bool ok = write_hiscore(save.path.c_str(), 7);
        calls_seen = false;
        std::string seen;
        for (const std::string& c : calls) seen += c + "; ";
        const std::string expected = GetParam() == Where::beside
                                         ? "pwrite 7; fsync file; rename; fsync folder; "
                                         : "pwrite 7     ; fsync file; ftruncate 1; fsync file; ";
        if (!ok) return 1;
        if (seen != expected) {
            fprintf(stderr, "calls: %s\n", seen.c_str());
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(end, "exit 0") << "1: the write failed, 2: the calls came in another order";
    EXPECT_EQ(slurp(save.path), "7") << "a shorter number leaves no tail of the longer one";
}

INSTANTIATE_TEST_SUITE_P(Layouts, HiscoreWrites, ::testing::Values(Where::beside, Where::in_place),
                         [](const auto& info) {
                             return where_name(info.param) == "beside" ? "Beside" : "InPlace";
                         });

// What the file holds when a game beats the hiscore it read at start.
TEST(HiscoreWriting, ARaiseComparesWithTheFileAsItIsNow) {
    const struct {
        const char* before;  // nullptr: no file
        int start, quota;
        const char* after;
        int hiscore;
    } cases[] = {
        {"5", 0, 3, "5", 5},                     // another game raised it meanwhile: kept
        {"5", 0, 9, "9", 9},                     // beaten: written
        {"5", 0, 5, "5", 5},                     // equal: not written
        {nullptr, 0, 4, "4", 4},                 // no file yet
        {"junk", 2, 3, "3", 3},                  // no number: the start value counts
        {"1 2 3 4 50", 0, 9, "1 2 3 4 50", 50},  // the fifth number counts, as at start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("file ") + (c.before ? c.before : "missing") + ", quota " +
                     std::to_string(c.quota));
        Folder folder;
        const std::string path = folder.path + "/mrv_coins.dat";
        if (c.before) harness_write(path, c.before);
        int hiscore = c.start;
        EXPECT_EQ(raise_hiscore(path.c_str(), c.quota, hiscore), HiscoreSave::saved);
        EXPECT_EQ(slurp(path), c.after);
        EXPECT_EQ(hiscore, c.hiscore);
        EXPECT_EQ(folder.names(), "mrv_coins.dat");
    }
}

// Another game holding the file's lock, reading (shared) or writing
// (exclusive): the hiscore's writer waits for a reader, and a reader waits
// for a writer, who here finishes its number once the other has been
// refused, and lets go.
TEST(HiscoreWriting, AWriterAndAReaderWaitForEachOther) {
    const struct {
        const char* name;
        int held;            // the other game's lock
        const char* before;  // the file while the other holds it
    } cases[] = {{"a writer waits for a reader", LOCK_SH, "5"},
                 {"a reader waits for a writer", LOCK_EX, "9     "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string path = folder.path + "/mrv_coins.dat";
        harness_write(path, c.before);
        int other = open(path.c_str(), O_RDWR);
        ASSERT_EQ(flock(other, c.held), 0);
        int refused = 0;
        on_refused = [&] {
            ++refused;
            if (c.held == LOCK_EX) {
                ASSERT_EQ(pwrite(other, "31", 2, 0) + ftruncate(other, 2), 2);
            }
            close(std::exchange(other, -1));
        };
        int hiscore = 0;
        if (c.held == LOCK_SH) {
            EXPECT_TRUE(write_hiscore(path.c_str(), 7));
            EXPECT_EQ(slurp(path), "7");
        } else {
            read_hiscore(path.c_str(), hiscore);
            EXPECT_EQ(hiscore, 31) << "read before the other game's write was whole";
        }
        EXPECT_EQ(refused, 1) << "went ahead while the other game held the lock";
        on_refused = nullptr;
        if (other >= 0) close(other);
    }
}

// Another program holding the lock for long (here, for the whole test): a
// reader waits a moment and then reads the file as it is, and a raise that
// may not wait says so, keeping the file as it is.
TEST(HiscoreWriting, ALockHeldForLongHoldsNothingUp) {
    HeldSave held;
    ASSERT_TRUE(held.locked);
    const std::string& path = held.path;
    const auto start = std::chrono::steady_clock::now();
    int hiscore = 0;
    read_hiscore(path.c_str(), hiscore);
    EXPECT_EQ(hiscore, -1) << "the file's number not read";
    EXPECT_EQ(raise_hiscore(path.c_str(), 12, hiscore, LockWait::at_once), HiscoreSave::locked_out);
    EXPECT_EQ(hiscore, 12) << "the game's own quota is its best";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "held up by the lock";
    EXPECT_EQ(slurp(path), "-1");
    held.let_go();
    EXPECT_EQ(raise_hiscore(path.c_str(), 12, hiscore, LockWait::at_once), HiscoreSave::saved);
    EXPECT_EQ(slurp(path), "12");
}

// A hiscore another program keeps locked for ever: the finished game's
// patient write waits its turn a few seconds, no longer, then gives up and
// says why. (Its naps are counted, not slept; a wait without bound is cut
// short after 10000 refusals, and then writes.)
TEST(HiscoreWriting, APatientWriteGivesUpOnALockHeldForEver) {
    HeldSave held;
    ASSERT_TRUE(held.locked);
    const std::string& path = held.path;
    int refusals = 0;
    on_refused = [&] {
        if (++refusals == 10000) held.let_go();
    };
    naps_slept = {};
    naps_instant = true;
    int hiscore = -1;
    const HiscoreSave result = raise_hiscore(path.c_str(), 12, hiscore, LockWait::patient);
    naps_instant = false;
    on_refused = nullptr;
    held.let_go();
    EXPECT_EQ(result, HiscoreSave::locked_out) << "after " << refusals << " refusals";
    EXPECT_GE(naps_slept, std::chrono::seconds(1)) << "gave up without waiting its turn";
    EXPECT_LE(naps_slept, std::chrono::seconds(5)) << "waited longer than a few seconds";
    EXPECT_EQ(slurp(path), "-1");
}

// Another game renames its new hiscore over the file while this one waits
// for the lock: the number this game compares with is the other's, in the
// file that now stands, not the one it opened.
TEST(HiscoreWriting, AFileReplacedMeanwhileIsReadAgain) {
    Folder folder;
    const std::string path = folder.path + "/mrv_coins.dat";
    harness_write(path, "100");
    on_lock = [&] {
        harness_write(path + ".other", "200");
        ASSERT_EQ(rename((path + ".other").c_str(), path.c_str()), 0);
    };
    int hiscore = 100;
    EXPECT_EQ(raise_hiscore(path.c_str(), 150, hiscore), HiscoreSave::saved);
    EXPECT_EQ(slurp(path), "200") << "the other game's better hiscore was lost";
    EXPECT_EQ(hiscore, 200);
    EXPECT_EQ(folder.names(), "mrv_coins.dat");
    on_lock = nullptr;
}

// The first hiscore: made whole beside and linked into place; where
// another game made the file meanwhile, its number is compared with; and a
// file system without hard links takes it by rename.
TEST(HiscoreWriting, TheFirstHiscoreIsMadeWhole) {
    const struct {
        const char* what;
        int link_fails_with;
        const char* other_game;  // what another game writes meanwhile, or nullptr
        const char* after;
        int hiscore;
    } cases[] = {
        {"no other game", 0, nullptr, "150", 150},
        {"another game's better one made meanwhile", 0, "200", "200", 200},
        {"another game's worse one made meanwhile", 0, "120", "150", 150},
        {"no hard links", EPERM, nullptr, "150", 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        const std::string path = folder.path + "/mrv_coins.dat";
        if (c.other_game) before_link = [&] { harness_write(path, c.other_game); };
        link_failure = c.link_fails_with;
        int hiscore = 100;
        EXPECT_EQ(raise_hiscore(path.c_str(), 150, hiscore), HiscoreSave::saved);
        link_failure = 0;
        before_link = nullptr;
        EXPECT_EQ(slurp(path), c.after);
        EXPECT_EQ(hiscore, c.hiscore);
        EXPECT_EQ(folder.names(), "mrv_coins.dat");
    }
}

// A write beside the file that fails, at the rename or at a disk too full
// for the temporary, fails the save, keeps the old file and leaves no
// temporary behind; the old file is not written in place instead, where a
// crash could cut it.
TEST(HiscoreWriting, AFailedWriteBesideLeavesTheOldFileAlone) {
    for (const char* failure : {"rename", "disk full"}) {
        SCOPED_TRACE(failure);
        Folder folder;
        const std::string path = folder.path + "/mrv_coins.dat";
        harness_write(path, "123456");
        if (std::string(failure) == "rename")
            rename_failure = EIO;
        else
            disk_full_but_for = path;
        EXPECT_FALSE(write_hiscore(path.c_str(), 7));
        rename_failure = 0;
        disk_full_but_for.clear();
        EXPECT_EQ(slurp(path), "123456");
        EXPECT_EQ(folder.names(), "mrv_coins.dat");
    }
}

// Signals that arrive while the hiscore is written, in a process with the
// game's handlers: each takes effect only once the write is whole, and no
// temporary is ever left behind.
TEST(HiscoreWriting, SignalsWaitForTheWrite) {
    const struct {
        int signal;
        std::string end;  // how the writer ends
    } cases[] = {
        {SIGHUP, "exit 0"},
        {SIGTERM, "exit 0"},
        {SIGINT, "exit 0"},
        {SIGPIPE, "exit 0"},
        {SIGXFSZ, "exit 0"},  // ignored: closed by SIGTERM after
        {SIGQUIT, "signal QUIT"},
        {SIGUSR1, "signal USR1"},
        {SIGALRM, "signal ALRM"},
        // Both ends of the real-time range.
        {SIGRTMIN, "signal " + std::to_string(SIGRTMIN)},
        {SIGRTMAX, "signal " + std::to_string(SIGRTMAX)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        Folder folder;
        const std::string path = folder.path + "/mrv_coins.dat";
        harness_write(path, "1");
        for (int round = 0; round < 40; ++round) {
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                prctl(PR_SET_DUMPABLE, 0);  // SIGQUIT's core is not wanted here
                static std::atomic<bool> closing{false};
                handle_signals([] { closing = true; });
                game_under_way();
                if (write(ready[1], "", 1) != 1) _exit(100);
                for (int i = 0; !closing; ++i) write_hiscore(path.c_str(), i % 2 ? 7 : 123456);
                _exit(0);
            }
            char byte;
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
            close(ready[0]);
            close(ready[1]);
            busy_wait(std::chrono::microseconds(200 + 53 * round));
            kill(pid, c.signal);
            if (c.end == "exit 0" && c.signal != SIGHUP && c.signal != SIGTERM && c.signal != SIGINT) {
                busy_wait(std::chrono::microseconds(300));
                kill(pid, SIGTERM);
            }
            ASSERT_EQ(ended(pid), c.end) << "round " << round;
            const std::string content = slurp(path);
            ASSERT_TRUE(content == "1" || content == "7" || content == "123456") << '"' << content << '"';
            ASSERT_EQ(folder.names(), "mrv_coins.dat") << "round " << round << ": a temporary was left";
        }
    }
}

}  // namespace
