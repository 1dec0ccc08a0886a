// The entry-coin screen of the real game, driven tick by tick.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "game.h"
#include "harness.h"
#include "saves.h"

using harness::Driver;
using harness::Screen;

namespace {

Game& game() { return harness::make_game(); }
BITMAP* item(int i) { return static_cast<BITMAP*>(game().gfx->main_data[i].dat); }

bool shown(int i, int x, int y) { return harness::sprite_shown(screen, item(i), x, y); }

int cursor_on_screen() {
    int found = shown(item_menu_mark, 325, 450) ? 4 : -1;
    for (int c = 0; c < 4; ++c)
        if (shown(item_value_mark, 350, 290 + 50 * c)) {
            EXPECT_EQ(found, -1) << "two marks";
            found = c;
        }
    return found;
}

std::vector<int> centre_values() {
    std::vector<int> v;
    for (const Cell& c : entry_cells) v.push_back(game().coins[c.column][c.row]->Value());
    return v;
}

class Entries : public ::testing::Test {
protected:
    void start(const char* file_content) {
        rmdir(entry_file);
        unlink(entry_file);
        if (file_content) harness::write_file(entry_file, file_content);
        drive.release_all();
        result = -1;
        screen_loop = std::make_unique<Screen>([this] { result = game().select_entries(); });
        ASSERT_TRUE(drive.tick());
        ASSERT_EQ(cursor_on_screen(), 4);
    }
    // Enter on continue, from a clear latch.
    void confirm() {
        drive.release_all();
        ASSERT_TRUE(drive.tick());
        drive.hold(KEY_ENTER);
        ++speed_counter;
        ASSERT_TRUE(screen_loop->join());
        drive.release_all();
        speed_counter = 0;
        EXPECT_EQ(result, 1);
    }
    void TearDown() override {
        if (screen_loop && !screen_loop->done()) {
            drive.release_all();
            drive.press_until_waiting({KEY_ESC});
            screen_loop->join();
        }
        drive.release_all();
        speed_counter = 0;
        rmdir(entry_file);
        unlink(entry_file);
    }
    Driver drive;
    std::unique_ptr<Screen> screen_loop;
    std::atomic<int> result{-1};
};

TEST_F(Entries, CursorWrapsBothWays) {
    start("1\n2\n3\n4\n");
    const struct {
        int key, expected;
    } steps[] = {{KEY_DOWN, 0}, {KEY_DOWN, 1}, {KEY_UP, 0}, {KEY_UP, 4}, {KEY_UP, 3}, {KEY_DOWN, 4}};
    ASSERT_TRUE(drive.tick());  // the latch starts set; no key is down now
    for (const auto& s : steps) {
        ASSERT_TRUE(drive.press_and_release(s.key));
        EXPECT_EQ(cursor_on_screen(), s.expected);
    }
}

TEST_F(Entries, ValuesWrapBetweenOneAndNineAndOutsideValuesStep) {
    start("1\n9\n15\n5\n");
    ASSERT_TRUE(drive.tick());
    auto press = [&](int k) { ASSERT_TRUE(drive.press_and_release(k)); };
    press(KEY_DOWN);   // line 0: 1
    press(KEY_LEFT);   // -> 9
    press(KEY_DOWN);   // line 1: 9
    press(KEY_RIGHT);  // -> 1
    press(KEY_DOWN);   // line 2: 15
    press(KEY_RIGHT);  // -> 16
    press(KEY_LEFT);   // -> 15
    press(KEY_LEFT);   // -> 14
    press(KEY_UP);
    press(KEY_UP);
    press(KEY_UP);  // continue
    confirm();
    EXPECT_EQ(centre_values(), (std::vector<int>{9, 1, 14, 5}));
    EXPECT_EQ(harness::read_file(entry_file), "9\n1\n14\n5\n");
}

TEST_F(Entries, ExtremeValuesFromTheFileWrapWithoutOverflow) {
    start("2147483647\n-2147483648\n0\n-5\n");
    ASSERT_TRUE(drive.tick());
    for (int k : {KEY_DOWN, KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_DOWN, KEY_LEFT, KEY_DOWN, KEY_RIGHT, KEY_DOWN})
        ASSERT_TRUE(drive.press_and_release(k));
    confirm();
    EXPECT_EQ(centre_values(), (std::vector<int>{1, 9, -1, -4}));
}

TEST_F(Entries, KeysThatDoNothingDoNotSetTheLatch) {
    start("1\n2\n3\n4\n");
    drive.hold(KEY_LEFT);  // nothing to change on continue
    ASSERT_TRUE(drive.idle(3));
    ASSERT_TRUE(drive.press(KEY_UP));
    EXPECT_EQ(cursor_on_screen(), 3);
    drive.release_all();
    ASSERT_TRUE(drive.tick());
    drive.hold(KEY_ENTER);  // Enter on a value line does nothing
    ASSERT_TRUE(drive.idle(3));
    ASSERT_TRUE(drive.press(KEY_UP));
    EXPECT_EQ(cursor_on_screen(), 2);
}

TEST_F(Entries, TheEnteringEnterDoesNotConfirm) {
    drive.hold(KEY_ENTER);  // still down from the menu
    start("1\n2\n3\n4\n");
    ASSERT_TRUE(drive.idle(30));
    EXPECT_FALSE(screen_loop->done());
    confirm();
}

TEST_F(Entries, EscapeWaitsForEarlierBranchesAndSavesNothing) {
    start("6\n6\n6\n6\n");
    drive.hold(KEY_DOWN);
    drive.hold(KEY_ESC);
    ASSERT_TRUE(drive.tick());  // Down acts first
    EXPECT_EQ(cursor_on_screen(), 0);
    EXPECT_FALSE(screen_loop->done());
    // Now only Escape applies, whatever the latch; the screen returns only
    // once Escape is up.
    ASSERT_TRUE(drive.press_until_waiting({KEY_ESC, KEY_DOWN}));
    ASSERT_TRUE(screen_loop->join());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(harness::read_file(entry_file), "6\n6\n6\n6\n");
    speed_counter = 0;
}

TEST_F(Entries, FileCases) {
    const struct {
        const char* name;
        const char* content;  // null: absent
        std::vector<int> values;
        const char* after;  // null: still absent
    } cases[] = {
        {"absent", nullptr, {1, 2, 3, 4}, nullptr},
        {"short", "7\n", {7, 2, 3, 4}, "7\n2\n3\n4\n"},
        {"letters", "seven\n", {1, 2, 3, 4}, "1\n2\n3\n4\n"},
        {"longer old content", "11\n12\n13\n14\n15\n", {11, 12, 13, 14}, "11\n12\n13\n14\n15\n"},
        {"longer digits", "100000\n5\n5\n5\n", {100000, 5, 5, 5}, "100000\n5\n5\n5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.content);
        confirm();
        EXPECT_EQ(centre_values(), c.values);
        if (c.after)
            EXPECT_EQ(harness::read_file(entry_file), c.after);
        else
            EXPECT_NE(access(entry_file, F_OK), 0) << "the game never creates the file";
        screen_loop.reset();
    }
}

TEST_F(Entries, ShorterValuesLeaveTheOldTailBehind) {
    start("100000\n5\n5\n5\n");
    ASSERT_TRUE(drive.tick());
    ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
    ASSERT_TRUE(drive.press_and_release(KEY_LEFT));  // 99999
    ASSERT_TRUE(drive.press_and_release(KEY_UP));
    confirm();
    EXPECT_EQ(harness::read_file(entry_file), "99999\n5\n5\n5\n\n");
}

TEST_F(Entries, UnwritableFileSavesNothing) {
    unlink(entry_file);
    ASSERT_EQ(mkdir(entry_file, 0755), 0);  // a directory cannot be opened for writing, even by root
    drive.release_all();
    screen_loop = std::make_unique<Screen>([this] { result = game().select_entries(); });
    confirm();
    EXPECT_EQ(centre_values(), (std::vector<int>{1, 2, 3, 4}));
    struct stat st;
    ASSERT_EQ(stat(entry_file, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
