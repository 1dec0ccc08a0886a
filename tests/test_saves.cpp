// The save files' odd extraction rules, without the game around them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <chrono>
#include <signal.h>
#include <sys/wait.h>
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
