// Start-up of the real program: each failure ends it with its message and
// status 1, never a crash.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "datafile_bytes.h"
#include "harness.h"

extern char** environ;

namespace {

const std::string datafile_message = "Never. Never. Mess. With. Datafiles. Idiot.";
const std::string font_message = "It was indeed a splendid idea to delete a critical font.";

// Allegro hands the box its text as the message itself (the stand-in
// marks that), and ends it with a line break of its own.
std::string shown_message() {
    std::string m = harness::message_log();
    const std::string given = "as its message: ";
    if (m.compare(0, given.size(), given) == 0) m.erase(0, given.size());
    while (!m.empty() && m.back() == '\n') m.pop_back();
    return m;
}

struct Case {
    const char* name;
    const char* file;    // replaced in a fresh data directory
    const char* source;  // copied over it: a file of the directory, a fixture, "" for empty, null to delete
    const std::string* message;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BrokenData : public ::testing::TestWithParam<Case> {};

TEST_P(BrokenData, EndsWithItsMessageAndStatusOne) {
    const Case& c = GetParam();
    const std::string dir = harness::copy_data_dir(), target = dir + "/" + c.file;
    if (!c.source) {
        ASSERT_EQ(unlink(target.c_str()), 0);
    } else if (!*c.source) {
        harness::write_file(target, "");
    } else {
        const std::string from = c.source[0] == '/' ? c.source : dir + "/" + c.source;
        harness::write_file(target, harness::read_file(from));
    }
    unlink((harness::log_root() + "/messages").c_str());
    harness::Run r = harness::run_program(dir, dir + "/morvath");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(shown_message(), *c.message);
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, BrokenData,
    ::testing::Values(Case{"MissingDatafile", "mrv_main.dat", nullptr, &datafile_message},
                      Case{"EmptyDatafile", "mrv_main.dat", "", &datafile_message},
                      Case{"TextAsDatafile", "mrv_main.dat", "manual.rtf", &datafile_message},
                      Case{"DatafileOfWrongKinds", "mrv_main.dat", "patches.dat", &datafile_message},
                      Case{"DatafileWithElevenObjects", "mrv_main.dat", MRV_SHORT_DAT, &datafile_message},
                      Case{"MissingFont", "omicron.ttf", nullptr, &font_message},
                      Case{"EmptyFont", "omicron.ttf", "", &font_message},
                      Case{"TextAsFont", "omicron.ttf", "manual.rtf", &font_message}),
    [](const auto& info) { return std::string(info.param.name); });

// Allegro's own loader crashes on most of these; the game must not.
TEST(StartUp, DamagedDatafilesEndWithTheMessage) {
    const std::string good = harness::read_file(MRV_DATA_DIR "/mrv_main.dat");
    ASSERT_GT(good.size(), 100000u);
    std::vector<std::pair<std::string, std::string>> damaged;
    for (size_t n : {size_t(8), size_t(12), size_t(13), size_t(30), size_t(100), size_t(1000), size_t(20000),
                     good.size() / 2, good.size() - 1})
        damaged.push_back({"truncated to " + std::to_string(n), good.substr(0, n)});
    std::mt19937 random(1234);
    std::string noise(5000, '\0');
    for (char& c : noise) c = char(random());
    damaged.push_back({"random bytes", noise});
    damaged.push_back({"random bytes after the magic", "slh.ALL." + noise});
    // The first bitmap claims to be 65535 pixels square.
    std::string huge = good;
    const size_t bmp = huge.find("BMP ", 12);
    ASSERT_NE(bmp, std::string::npos);
    huge[bmp + 14] = huge[bmp + 15] = huge[bmp + 16] = huge[bmp + 17] = char(0xFF);
    damaged.push_back({"a bitmap larger than its data", huge});
    // Well formed, but 8-bit: the asset build writes only 16-bit bitmaps.
    std::string depth = good;
    depth[bmp + 13] = char(8);
    damaged.push_back({"a bitmap of another depth", depth});
    std::string object_count = good;
    object_count[11] = char(0x7F);  // many more objects than the file holds
    damaged.push_back({"too many objects", object_count});

    for (const auto& [what, content] : damaged) {
        const std::string dir = harness::copy_data_dir();
        harness::write_file(dir + "/mrv_main.dat", content);
        unlink((harness::log_root() + "/messages").c_str());
        harness::Run r = harness::run_program(dir, dir + "/morvath");
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(shown_message(), datafile_message) << what;
    }
}

// Allegro's MIDI player and sample loader trust what they read: these crash
// it, hang it in its timer thread, or make it allocate gigabytes.
TEST(StartUp, DamagedMusicAndSamplesEndWithTheMessage) {
    using datafile_bytes::midi;
    const std::string good = harness::read_file(MRV_DATA_DIR "/mrv_main.dat");
    const std::string notes("\x60\x90\x3C\x40\x60\x80\x3C\x00", 8), end("\x00\xFF\x2F\x00", 4);
    const int music = 10, startup_sound = 11;
    const struct {
        const char* what;
        int item;
        std::string body;
        bool compressed;
    } cases[] = {
        {"divisions 0", music, midi(0, {notes + end}), false},
        {"a text event past its track", music,
         midi(96, {std::string("\x00\xFF\x01\xBF\xFF\xFF\x7F"
                               "ab",
                               9)}),
         false},
        {"a sysex past its track", music,
         midi(96, {std::string("\x00\xF0\xBF\xFF\xFF\x7F"
                               "ab",
                               8)}),
         false},
        {"the only track ends at once", music, midi(96, {end}), false},
        {"all tracks empty", music, midi(96, {}), false},
        {"a tempo of 0", music, midi(96, {std::string("\x00\xFF\x51\x03\x00\x00\x00", 7) + notes + end}),
         false},
        {"a compressed sample claiming 2^31 frames over 200 bytes", startup_sound,
         datafile_bytes::be16(16) + datafile_bytes::be16(22050) + datafile_bytes::be32(0x80000000u) +
             std::string(200, '\0'),
         true},
    };
    for (const auto& c : cases) {
        const std::string dir = harness::copy_data_dir();
        harness::write_file(dir + "/mrv_main.dat",
                            datafile_bytes::with_body(good, c.item, c.body, c.compressed));
        unlink((harness::log_root() + "/messages").c_str());
        harness::Run r = harness::run_program(dir, dir + "/morvath");
        EXPECT_EQ(r.status, 1) << c.what << " (-2: hung, above 128: a signal)";
        EXPECT_EQ(shown_message(), datafile_message) << c.what;
    }
}

// A FIFO would block start-up for ever and a device never ends: neither is
// a file, so each counts as missing.
TEST(StartUp, DataThatIsNotAFileCountsAsMissing) {
    const struct {
        const char* file;
        const char* link_to;  // null: a FIFO
        const std::string* message;
    } cases[] = {
        {"mrv_main.dat", nullptr, &datafile_message},     {"omicron.ttf", nullptr, &font_message},
        {"omicron.ttf", "/dev/zero", &font_message},      {"omicron.ttf", "/dev/urandom", &font_message},
        {"mrv_main.dat", "/dev/zero", &datafile_message},
    };
    for (const auto& c : cases) {
        const std::string dir = harness::copy_data_dir(), target = dir + "/" + c.file;
        ASSERT_EQ(unlink(target.c_str()), 0);
        ASSERT_EQ(c.link_to ? symlink(c.link_to, target.c_str()) : mkfifo(target.c_str(), 0644), 0);
        unlink((harness::log_root() + "/messages").c_str());
        harness::Run r = harness::run_program(dir, dir + "/morvath");
        const std::string what = std::string(c.file) + " as " + (c.link_to ? c.link_to : "a FIFO");
        EXPECT_EQ(r.status, 1) << what << " (-2: hung)";
        EXPECT_EQ(shown_message(), *c.message) << what;
    }
}

// An X server of the test's own that lets in only the holders of its
// cookie; ended (and its files gone) with the object.
struct GuardedServer {
    std::string display, cookie_file;
    pid_t pid = -1;
    GuardedServer() {
        const int number = 5000 + getpid() % 2000;
        display = ":" + std::to_string(number);
        cookie_file = harness::log_root() + "/guarded.auth";
        harness::write_file(cookie_file, "");
        const std::string add =
            "xauth -q -f '" + cookie_file + "' add " + display + " . 0123456789abcdef0123456789abcdef";
        if (system(add.c_str()) != 0) return;
        // Without -noreset the server refuses connections for a moment each
        // time its last client leaves, and the game may ask just then.
        std::string xvfb = "Xvfb", name = display, auth = "-auth", file = cookie_file, nolisten = "-nolisten",
                    tcp = "tcp", noreset = "-noreset";
        char* argv[] = {xvfb.data(),     name.data(), auth.data(),    file.data(),
                        nolisten.data(), tcp.data(),  noreset.data(), nullptr};
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv, environ) != 0) pid = -1;
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        harness::wait_for([&] { return access(socket.c_str(), F_OK) == 0; });
    }
    ~GuardedServer() {
        if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);  // SIGTERM: it removes its files
    }
};

// Without a display the game says why on standard error: no DISPLAY, no
// server where it points, a server that refuses it, or no descriptor left
// to reach one with.
TEST(StartUp, WithoutAnyDisplaySaysWhyOnStandardError) {
    GuardedServer guarded;
    ASSERT_GT(guarded.pid, 0) << "no X server of the test's own";
    const std::string dir = harness::copy_data_dir();
    // Started through the shell, for its ulimit.
    harness::write_file(dir + "/limited", "#!/bin/sh\nulimit -n \"$LIMIT\"\nexec ./morvath\n");
    chmod((dir + "/limited").c_str(), 0755);
    const struct {
        std::string env, program, says;
    } cases[] = {
        {"-DISPLAY", "morvath", "Morvath needs an X display, and none could be opened (is DISPLAY set?).\n"},
        {"DISPLAY=", "morvath", "Morvath needs an X display, and none could be opened (is DISPLAY set?).\n"},
        {"DISPLAY=:4242", "morvath", "Morvath needs an X display, and none answers at :4242 ("},
        {"DISPLAY=" + guarded.display + " XAUTHORITY=/dev/null", "morvath",
         "Morvath needs an X display, and the X server at " + guarded.display + " refused the connection.\n"},
        // Four descriptors leave none for reading the cookie that would
        // let the game in.
        {"LIMIT=4 DISPLAY=" + guarded.display + " XAUTHORITY=" + guarded.cookie_file, "limited",
         "Morvath needs an X display, and the X server at " + guarded.display +
             " refused the connection (Too many open files).\n"},
    };
    // The descriptors this process was given (by a test runner, say) stay
    // out of the game, whose limit counts only its own.
    for (int fd = 3; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        unlink((harness::log_root() + "/messages").c_str());
        harness::Run r = harness::run_program(dir, dir + "/" + c.program, c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(harness::message_log(), "");
    }
}

// Where memory runs out, the message says so instead of blaming a file:
// the game's own message as it stands, the cause on a line under it. Where
// threads run out, the message names the limit, not memory.
TEST(StartUp, ShortOfMemorySaysSo) {
    const std::string dir = harness::copy_data_dir();
    harness::write_file(dir + "/morvath", harness::read_file(MRV_SHORT_OF_MEMORY));
    const struct {
        const char* env;
        std::string err, shown;
    } cases[] = {
        {"MRV_SHORT_OF=allegro", "Morvath could not start Allegro: not enough memory\n", ""},
        {"MRV_SHORT_OF=datafile", "", datafile_message + "\n(not enough memory)"},
        {"MRV_SHORT_OF=threads",
         "Morvath could not start its clock: the limit on processes and threads (ulimit -u) is reached\n",
         ""},
        {"MRV_SHORT_OF=stacks", "Morvath could not start its clock: not enough memory\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        unlink((harness::log_root() + "/messages").c_str());
        harness::Run r = harness::run_program(dir, dir + "/morvath", c.env);
        EXPECT_EQ(r.status, 1);
        if (!c.err.empty()) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        EXPECT_EQ(shown_message(), c.shown);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) harness::enter_play_dir();
    return RUN_ALL_TESTS();
}
