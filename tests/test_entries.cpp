// The entry-coin screen of the real game, driven tick by tick.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "game.h"
#include "harness.h"
#include "saves.h"

using harness::Driver;
using harness::game;
using harness::item;
using harness::Screen;

namespace {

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

// The entry coins in the order of the screen's lines: upper left, lower
// left, upper right, lower right of the centre.
std::vector<int> centre_values() {
    // The first index is the column and the second the row, so the values come out in the same
    // order as the file's lines. The pointers are followed unchecked: call this only once the
    // coins exist, as after a confirmed screen.
    const Board& b = game().coins;
    return {b[1][1]->Value(), b[1][2]->Value(), b[2][1]->Value(), b[2][2]->Value()};
}

class Entries : public ::testing::Test {
protected:
    // Null content leaves the file absent. A failed ASSERT in here returns from start only; the
    // calling test carries on.
    void start(const char* file_content) {
        // The path may be a directory or a plain file. Each call fails harmlessly on the other
        // kind, so the pair clears both.
        rmdir(entry_file);
        unlink(entry_file);
        if (file_content) harness::write_file(entry_file, file_content);
        drive.release_all();
        // The screen stores 1 or 0, so -1 marks a run that has not returned yet and keeps an
        // earlier result from satisfying a check.
        result = -1;
        // The assignment builds the new Screen before destroying the old one. Tests that call
        // start in a loop therefore reset screen_loop at the end of each pass, so that two screens
        // never run at once.
        screen_loop = std::make_unique<Screen>([this] { result = game().select_entries(); });
        ASSERT_TRUE(drive.tick());
        ASSERT_EQ(cursor_on_screen(), 4);
    }
    // Enter on continue, from a clear latch.
    void confirm() {
        // The cursor must already be on continue, because Enter does nothing on a value line and
        // the join below would not succeed.
        drive.release_all();
        ASSERT_TRUE(drive.tick());
        drive.hold(KEY_ENTER);
        // The tick is given by hand and followed by join, because the screen is expected to return
        // on it instead of coming round for another.
        ++speed_counter;
        ASSERT_TRUE(screen_loop->join());
        drive.release_all();
        // Ticks left in the counter would otherwise be consumed by the next screen.
        speed_counter = 0;
        EXPECT_EQ(result, 1);
    }
    // A test that stops at a failed ASSERT can leave the screen running. Escape ends it from any
    // line, and this has to happen before the members go: the screen's function writes result,
    // which is declared last and so destroyed first.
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
    // The five positions form a ring. From continue (4), Down goes to 0, and from 0, Up goes back
    // to 4.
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
    // Confirming writes the four values back, one per line. The 5 on the last line was never
    // visited and is saved unchanged.
    EXPECT_EQ(harness::read_file(entry_file), "9\n1\n14\n5\n");
}

TEST_F(Entries, ExtremeValuesFromTheFileWrapWithoutOverflow) {
    // Right on the largest int gives 1 and Left on the smallest gives 9, where plain signed
    // arithmetic would overflow. 0 and -5 merely step, to -1 and -4: Left on 0 does not wrap to 9.
    start("2147483647\n-2147483648\n0\n-5\n");
    ASSERT_TRUE(drive.tick());
    for (int k : {KEY_DOWN, KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_DOWN, KEY_LEFT, KEY_DOWN, KEY_RIGHT, KEY_DOWN})
        ASSERT_TRUE(drive.press_and_release(k));
    confirm();
    EXPECT_EQ(centre_values(), (std::vector<int>{1, 9, -1, -4}));
}

TEST_F(Entries, KeysThatDoNothingDoNotSetTheLatch) {
    start("1\n2\n3\n4\n");
    ASSERT_TRUE(drive.tick());
    for (int k : {KEY_LEFT, KEY_RIGHT}) {  // nothing to change on continue
        drive.hold(k);
        ASSERT_TRUE(drive.idle(3));
        // The idle key is still held here. Had it set the latch, Up would be ignored and the
        // cursor would stay on 4 instead of moving to 3.
        ASSERT_TRUE(drive.press(KEY_UP));
        EXPECT_EQ(cursor_on_screen(), 3) << (k == KEY_LEFT ? "Left" : "Right");
        drive.release_all();
        ASSERT_TRUE(drive.tick());
        ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
    }
    ASSERT_TRUE(drive.press_and_release(KEY_UP));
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
    // Values the file does not supply fall back to 1, 2, 3, 4 by position, so "7" alone gives 7,
    // 2, 3, 4. Saving overwrites from the start without truncating: four two-digit lines take 12
    // bytes, and the old fifth line, "15", survives.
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
    // The old content is 13 bytes and the new 12, since 99999 is one digit shorter than 100000.
    // The last old newline stays, hence the two at the end.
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
    // The screen is made directly because start would remove the directory just created. The
    // defaults show and confirming still returns 1, although nothing can be saved.
    screen_loop = std::make_unique<Screen>([this] { result = game().select_entries(); });
    confirm();
    EXPECT_EQ(centre_values(), (std::vector<int>{1, 2, 3, 4}));
    struct stat st;
    ASSERT_EQ(stat(entry_file, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace

namespace {

// Two keys on one tick, from a clear latch: the first branch that applies
// acts, in the order Up, Down, Left, Right, Enter, Escape.
TEST_F(Entries, TheFirstBranchThatAppliesActs) {
    enum Result { running, confirmed, escaped };
    // Where both keys apply, the expected winner is held last, so the order of pressing cannot
    // explain the result. In the two escaped rows the other key has no effect on that line, which
    // lets Escape through. cursor_after is checked only in running rows.
    const struct {
        const char* what;
        int cursor;  // moved to first: 4 continue, 0 the first value line
        std::vector<int> held;
        int cursor_after;
        int first_value;  // after it; the file holds 5
        Result result;
    } cases[] = {
        {"Up with Down: Up", 4, {KEY_DOWN, KEY_UP}, 3, 5, running},
        {"Down with Left: Down", 0, {KEY_LEFT, KEY_DOWN}, 1, 5, running},
        {"Left with Right: Left", 0, {KEY_RIGHT, KEY_LEFT}, 0, 4, running},
        {"Enter with Escape on continue: Enter", 4, {KEY_ESC, KEY_ENTER}, -1, 5, confirmed},
        {"Up with Escape: Up", 4, {KEY_ESC, KEY_UP}, 3, 5, running},
        {"Left with Escape: Left", 0, {KEY_ESC, KEY_LEFT}, 0, 4, running},
        {"Right with Escape: Right", 0, {KEY_ESC, KEY_RIGHT}, 0, 6, running},
        {"Enter on a value line with Escape: Escape", 0, {KEY_ESC, KEY_ENTER}, -1, 5, escaped},
        {"Left on continue with Escape: Escape", 4, {KEY_ESC, KEY_LEFT}, -1, 5, escaped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start("5\n5\n5\n5\n");
        ASSERT_TRUE(drive.tick());  // the latch clears
        if (c.cursor == 0) {
            ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
        }
        for (int k : c.held) drive.hold(k);
        if (c.result == running) {
            ASSERT_TRUE(drive.tick());
            // Both keys must go up before the next tick. With the first key latched, a held Escape
            // would apply then and end the screen.
            drive.release_all();
            ASSERT_TRUE(drive.tick());
            EXPECT_EQ(cursor_on_screen(), c.cursor_after);
            EXPECT_FALSE(screen_loop->done());
            // Confirm, to read the values.
            while (cursor_on_screen() != 4) ASSERT_TRUE(drive.press_and_release(KEY_UP));
            confirm();
        } else if (c.result == confirmed) {
            ++speed_counter;
            ASSERT_TRUE(screen_loop->join());
            EXPECT_EQ(result, 1);
        } else {
            ++speed_counter;
            // After Escape the screen waits for the keys to come up before it returns, so joining
            // without releasing them first would not finish.
            ASSERT_TRUE(harness::wait_for([] { return probes::waiting_for_release.load(); }));
            drive.release_all();
            ASSERT_TRUE(screen_loop->join());
            EXPECT_EQ(result, 0);
        }
        drive.release_all();
        speed_counter = 0;
        if (c.result != escaped) {
            EXPECT_EQ(centre_values()[0], c.first_value);
        }
        // An escaped row leaves the file as it was, so this holds for every row. Left on the first
        // line gives 4, 5, 5, 5, the same length as before and so without an old tail.
        EXPECT_EQ(harness::read_file(entry_file), std::to_string(c.first_value) + "\n5\n5\n5\n");
        screen_loop.reset();
    }
}

// After a move, the latch stays set while any of the five keys is held:
// the held key does nothing until all are up, and the values stay 5.
TEST_F(Entries, AnyWatchedKeyHeldKeepsTheLatch) {
    // Each row's held key would show if it acted: Enter would end the screen, Up or Down would
    // move the cursor again, and Left or Right would turn a 5 into 4 or 6, which the final check
    // on the values catches.
    const struct {
        const char* held;
        int move, key;
        int cursor_after;  // from line 3, after the move and the held key
    } cases[] = {
        {"Enter on continue", KEY_DOWN, KEY_ENTER, 4},
        {"Up", KEY_DOWN, KEY_UP, 4},
        {"Down", KEY_UP, KEY_DOWN, 2},
        {"Left on a line", KEY_UP, KEY_LEFT, 2},
        {"Right on a line", KEY_UP, KEY_RIGHT, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        start("5\n5\n5\n5\n");
        ASSERT_TRUE(drive.tick());
        ASSERT_TRUE(drive.press_and_release(KEY_UP));  // line 3
        // The test relies on there being no tick with both keys up during the change, as that
        // would clear the latch and let the second key act.
        ASSERT_TRUE(drive.hand_over(c.move, c.key));
        EXPECT_EQ(cursor_on_screen(), c.cursor_after);
        EXPECT_FALSE(screen_loop->done());
        drive.release_all();
        ASSERT_TRUE(drive.tick());
        while (cursor_on_screen() != 4) ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
        confirm();
        EXPECT_EQ(centre_values(), (std::vector<int>{5, 5, 5, 5}));
        screen_loop.reset();
    }
}

// Escape with Enter held waits for both: letting go of one is not enough.
TEST_F(Entries, EscapeWaitsForEscapeAndEnterBothUp) {
    for (int first : {KEY_ESC, KEY_ENTER}) {
        start("5\n5\n5\n5\n");
        ASSERT_TRUE(drive.tick());
        // On continue, Enter would be taken before Escape and confirm the screen.
        ASSERT_TRUE(drive.press_and_release(KEY_DOWN));  // a line, where Enter does nothing
        drive.hold(KEY_ENTER);
        drive.hold(KEY_ESC);
        ++speed_counter;
        ASSERT_TRUE(harness::wait_for([] { return probes::waiting_for_release.load(); }));
        drive.release(first);
        // The count is taken after the release, so the further polls include ones that saw only
        // one key down. From 10, say, the wait lasts until 14, showing that the screen looked
        // again and still did not return.
        const long polls = probes::release_polls;
        ASSERT_TRUE(harness::wait_for([&] { return probes::release_polls > polls + 3; }))
            << "stopped waiting with one key down";
        EXPECT_FALSE(screen_loop->done());
        drive.release_all();
        ASSERT_TRUE(screen_loop->join());
        EXPECT_EQ(result, 0);
        speed_counter = 0;
        screen_loop.reset();
    }
}

}  // namespace
