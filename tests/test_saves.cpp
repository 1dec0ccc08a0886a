// The save files' odd extraction rules, without the game around them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <chrono>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "saves.h"

namespace {

std::string temp_file(const std::string& content) {
    char name[] = "/tmp/mrv-save-XXXXXX";
    int fd = mkstemp(name);
    FILE* f = fdopen(fd, "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return name;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct HiscoreCase {
    const char* content;
    int expected;  // starting from 77
};

class HiscoreReading : public ::testing::TestWithParam<HiscoreCase> {};

TEST_P(HiscoreReading, FifthOrLastGoodNumberWins) {
    const std::string path = temp_file(GetParam().content);
    int hiscore = 77;
    read_hiscore(path.c_str(), hiscore);
    EXPECT_EQ(hiscore, GetParam().expected) << "file: \"" << GetParam().content << "\"";
    remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Contents, HiscoreReading,
    ::testing::Values(HiscoreCase{"42", 42}, HiscoreCase{"", 77}, HiscoreCase{"letters", 77},
                      HiscoreCase{"12 40", 40}, HiscoreCase{"1 2 3 4 5 6 7", 5}, HiscoreCase{"-7", -7},
                      HiscoreCase{"  \n\t8\n", 8}, HiscoreCase{"+9", 9}, HiscoreCase{"3 x 9", 3},
                      HiscoreCase{"99999999999", 77}, HiscoreCase{"5 99999999999 6", 5},
                      HiscoreCase{"2147483647", INT_MAX}, HiscoreCase{"-2147483649", 77},
                      HiscoreCase{"12abc", 12}));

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
    char dir[] = "/tmp/mrv-dir-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    int hiscore = 6;
    read_hiscore(dir, hiscore);
    EXPECT_EQ(hiscore, 6);
    int values[4] = {1, 2, 3, 4};
    read_entries(dir, values);
    EXPECT_EQ(values[3], 4);
    EXPECT_FALSE(write_entries(dir, values));
    rmdir(dir);
}

// Files the player may not read or write: checked as an unprivileged user,
// since root may open anything.
TEST(SaveFiles, WithoutPermissionNothingIsReadOrWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    char dir[] = "/tmp/mrv-perm-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    chmod(dir, 0755);  // others may enter, not write
    const std::string locked_hiscore = std::string(dir) + "/hiscore", locked_entries = std::string(dir) + "/entries",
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
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 hiscore read, 12 entries read, 13 entries written, "
                                         "14 hiscore written";
    EXPECT_EQ(slurp(locked_hiscore), "9\n9\n9\n9\n");
    EXPECT_EQ(slurp(read_only_entries), "9\n9\n9\n9\n");
    system((std::string("rm -rf ") + dir).c_str());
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
    char dir[] = "/tmp/mrv-dir-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    EXPECT_FALSE(write_hiscore(dir, 5)) << "a directory in place of the file";
    EXPECT_FALSE(write_hiscore("/nonexistent/dir/mrv_coins.dat", 5));
    EXPECT_NE(access((std::string(dir) + ".new").c_str(), F_OK), 0) << "no temporary left behind";
    rmdir(dir);
}

// A writer killed at any moment leaves the old hiscore or the new one, never
// an empty or partial file.
TEST(HiscoreWriting, SurvivesBeingKilledAtAnyMoment) {
    const std::string path = temp_file("1");
    for (int round = 0; round < 300; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int v = 100000;; ++v) write_hiscore(path.c_str(), v);
        }
        // Let the writer run for a different while each round.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50 + 37 * round);
        while (std::chrono::steady_clock::now() < until) {
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const std::string content = slurp(path);
        ASSERT_FALSE(content.empty()) << "round " << round;
        size_t used = 0;
        const int v = std::stoi(content, &used);
        ASSERT_EQ(used, content.size()) << "round " << round << ": \"" << content << "\"";
        ASSERT_TRUE(v == 1 || (v >= 100000 && v < 100000000)) << content;
    }
    remove(path.c_str());
    remove((path + ".new").c_str());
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
        for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], c.expected[i]) << "file: \"" << c.content << "\", position " << i;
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

}  // namespace
