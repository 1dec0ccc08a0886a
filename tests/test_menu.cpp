// The main menu of the real game under X, driven tick by tick.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game.h"
#include "calls.h"
#include "gfx.h"
#include "harness.h"
#include "x_connection.h"

using harness::Driver;
using harness::game;
using harness::item;
using harness::Screen;

namespace {

bool mark_on_screen_at(int selection) {
    return harness::sprite_shown(screen, item(item_menu_mark), 325, 200 + 80 * selection);
}

int selection_on_screen() {
    int found = -1;
    for (int s = 0; s < 3; ++s)
        if (mark_on_screen_at(s)) {
            EXPECT_EQ(found, -1) << "two marks";
            found = s;
        }
    return found;
}

class Menu : public ::testing::Test {
protected:
    void SetUp() override {
        drive.release_all();
        menu = std::make_unique<Screen>([] { game().run_menu(); });
        ASSERT_TRUE(drive.tick());
        ASSERT_EQ(selection_on_screen(), 0);
    }
    void TearDown() override {
        drive.release_all();
        drive.hold(KEY_ESC);
        menu->join();
        drive.release_all();
        menu.reset();
    }
    Driver drive;
    std::unique_ptr<Screen> menu;
};

TEST_F(Menu, DownAndUpWrapBothWays) {
    const struct {
        int key;
        int expected;
    } steps[] = {{KEY_UP, 2}, {KEY_UP, 1}, {KEY_UP, 0}, {KEY_DOWN, 1}, {KEY_DOWN, 2}, {KEY_DOWN, 0}};
    for (const auto& s : steps) {
        ASSERT_TRUE(drive.press_and_release(s.key));
        EXPECT_EQ(selection_on_screen(), s.expected);
    }
}

TEST_F(Menu, HeldKeyMovesOnceUntilAllKeysAreUp) {
    drive.hold(KEY_DOWN);
    ASSERT_TRUE(drive.idle(30));
    EXPECT_EQ(selection_on_screen(), 1);

    // A second key while the first is held does nothing, and keeps the latch
    // set after the first is let go.
    drive.hold(KEY_UP);
    ASSERT_TRUE(drive.idle(5));
    drive.release(KEY_DOWN);
    ASSERT_TRUE(drive.idle(5));
    EXPECT_EQ(selection_on_screen(), 1);

    drive.release(KEY_UP);
    ASSERT_TRUE(drive.tick());
    ASSERT_TRUE(drive.press_and_release(KEY_DOWN, 1));
    EXPECT_EQ(selection_on_screen(), 2);
}

TEST_F(Menu, EscapeEndsTheLoopWithoutATick) {
    drive.hold(KEY_ESC);
    EXPECT_TRUE(menu->join());
}

TEST_F(Menu, HelpOpensTheManualOncePerPress) {
    ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
    // A press: the opener runs on the tick Enter is seen, and that tick ends
    // only once Enter is let go, however long it is held meanwhile.
    auto press_enter = [&](int held_ticks) {
        drive.hold(KEY_ENTER);
        ++speed_counter;
        ASSERT_TRUE(harness::wait_for([] { return probes::waiting_for_release.load(); }));
        speed_counter += held_ticks;
        drive.release(KEY_ENTER);
        ASSERT_TRUE(harness::wait_for([] { return speed_counter.load() == 0; }));
        ASSERT_TRUE(drive.tick());
    };
    const std::string before = harness::opened_log();
    // A descriptor of the game's own that its libraries leave open for
    // programs it starts (as a sound output or a sound server's pool is).
    const int inherited = open("mrv_main.dat", O_RDONLY);
    ASSERT_GE(inherited, 0);
    press_enter(5);
    close(inherited);
    EXPECT_EQ(harness::opened_log(), before + "manual.rtf\n");
    // The game ignores SIGPIPE and SIGXFSZ for itself; the opener and what
    // it starts get the usual signals.
    const unsigned long long bit = 1;
    EXPECT_EQ(harness::opener_ignored() & ((bit << (SIGPIPE - 1)) | (bit << (SIGXFSZ - 1))), 0u);
    // And the game's environment: its display, the player's home, and the
    // player's compose table, which the game sets aside only for itself.
    const std::string env = "\n" + harness::opener_environment();
    const std::string home = getenv("HOME");
    for (const std::string& line :
         {"DISPLAY=" + std::string(getenv("DISPLAY")), "HOME=" + home, "XCOMPOSEFILE=" + home + "/.XCompose"})
        EXPECT_NE(env.find("\n" + line + "\n"), std::string::npos) << line << env;
    // And nothing else of the game's: only the standard descriptors, so a
    // viewer left running holds none of its files, sound or connections
    // (beside them only the shell's own: its script, and copies of the
    // standard three).
    std::istringstream fds(harness::opener_descriptors());
    std::map<int, std::string> named;
    std::string line;
    int lines = 0;
    while (std::getline(fds, line)) {
        ++lines;
        named[std::stoi(line)] = line.substr(line.find(' ') + 1);
    }
    for (const auto& [fd, names] : named) {
        const bool standard = fd <= 2 || names == named[0] || names == named[1] || names == named[2];
        EXPECT_TRUE(standard || names.find("/bin/xdg-open") != std::string::npos) << fd << " " << names;
    }
    EXPECT_GE(lines, 3);
    EXPECT_EQ(selection_on_screen(), 1);
    press_enter(0);
    EXPECT_EQ(harness::opened_log(), before + "manual.rtf\nmanual.rtf\n");
}

TEST_F(Menu, PlayLeadsToTheEntryScreenAtLowerVolume) {
    drive.hold(KEY_ENTER);
    ++speed_counter;
    // The entry screen opens with its cursor on continue.
    ASSERT_TRUE(
        harness::wait_for([] { return harness::sprite_shown(screen, item(item_menu_mark), 325, 450); }));
    int digi = 0, midi = 0;
    get_volume(&digi, &midi);
    EXPECT_EQ(digi, 200);
    EXPECT_EQ(midi, 200);
    drive.release(KEY_ENTER);
    ASSERT_TRUE(drive.press_until_waiting({KEY_ESC}));
    // Back in the menu, which did not quit on the same Escape.
    ASSERT_TRUE(drive.idle(2));
    EXPECT_EQ(selection_on_screen(), 0);
    EXPECT_FALSE(menu->done());
    get_volume(&digi, &midi);
    EXPECT_EQ(digi, 255);
    EXPECT_EQ(midi, 255);
}

TEST_F(Menu, HelpWithoutAnOpenerIsIgnored) {
    const std::string path = getenv("PATH");
    setenv("PATH", "/nonexistent", 1);  // no xdg-open anywhere
    ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
    ASSERT_TRUE(drive.press_until_waiting({KEY_ENTER}));
    ASSERT_TRUE(drive.idle(2));
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(selection_on_screen(), 1);
    EXPECT_FALSE(menu->done());
}

// Where the desktop cannot show the RTF, help falls back on the HTML, then
// on a plain window with the text, and without one says where the manual is.
// An opener that died by a signal showed nothing; the plain window is given
// the manual as its file, and closing it (its Close button's number) is its
// success.
TEST_F(Menu, HelpFindsAWayToShowTheManual) {
    char* folder = realpath(".", nullptr);
    const std::string told = std::string("read it in ") + folder + "/manual.txt";
    free(folder);
    const std::string display = getenv("DISPLAY");
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> fails;  // stand-in, argument
        std::vector<std::pair<const char*, const char*>> dies;   // by a signal: nothing shown either
        bool display;
        const char* opened;  // what the opener was asked
        const char* shown;   // what the plain window was asked
        bool told;           // stderr says where the manual is
    } cases[] = {
        {"an RTF viewer", {}, {}, true, "manual.rtf\n", "", false},
        {"no RTF viewer: the browser",
         {{"xdg-open", "manual.rtf"}},
         {},
         true,
         "manual.rtf\nmanual.html\n",
         "",
         false},
        {"an RTF viewer that crashes: the browser",
         {},
         {{"xdg-open", "manual.rtf"}},
         true,
         "manual.rtf\nmanual.html\n",
         "",
         false},
        {"no browser either: a plain window",
         {{"xdg-open", "manual.rtf"}, {"xdg-open", "manual.html"}},
         {},
         true,
         "manual.rtf\nmanual.html\n",
         "manual.txt\n",
         false},
        {"the plain window fails too",
         {{"xdg-open", "manual.rtf"}, {"xdg-open", "manual.html"}, {"xmessage", "manual.txt"}},
         {},
         true,
         "manual.rtf\nmanual.html\n",
         "manual.txt\n",
         true},
        {"no display for a plain window",
         {{"xdg-open", "manual.rtf"}, {"xdg-open", "manual.html"}},
         {},
         false,
         "manual.rtf\nmanual.html\n",
         "",
         true},
    };
    ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::stand_ins_succeed();
        for (const auto& [stand_in, argument] : c.fails) harness::stand_in_fails_for(stand_in, argument);
        for (const auto& [stand_in, argument] : c.dies) harness::stand_in_dies_for(stand_in, argument);
        const std::string opened_before = harness::opened_log(), shown_before = harness::message_log();
        if (!c.display) unsetenv("DISPLAY");
        testing::internal::CaptureStderr();
        ASSERT_TRUE(drive.press_until_waiting({KEY_ENTER}));
        ASSERT_TRUE(drive.idle(1));
        EXPECT_EQ(harness::opened_log(), opened_before + c.opened);
        EXPECT_EQ(harness::message_log(), shown_before + c.shown);
        const std::string err = testing::internal::GetCapturedStderr();
        setenv("DISPLAY", display.c_str(), 1);
        EXPECT_EQ(err.find(told) != std::string::npos, c.told) << err;
    }
    harness::stand_ins_succeed();
    EXPECT_EQ(selection_on_screen(), 1);
    EXPECT_FALSE(menu->done());
}

// However long the desktop takes to show the manual, the menu goes on; one
// manual at a time: presses while the desktop is still starting its viewer
// show nothing new, and once it is shown, a press shows it again.
TEST_F(Menu, TheMenuGoesOnWhileTheManualOpens) {
    const std::string before = harness::opened_log();
    std::optional<harness::HeldOpener> held(std::in_place);
    ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
    for (int press = 0; press < 3; ++press) {
        ASSERT_TRUE(drive.press_until_waiting({KEY_ENTER}));
        ASSERT_TRUE(drive.idle(1));
    }
    ASSERT_TRUE(harness::wait_for([] {
        return !harness::read_file(harness::log_root() + "/opened").empty();
    })) << "the opener never started";
    ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
    EXPECT_EQ(selection_on_screen(), 2);
    ASSERT_TRUE(drive.press_and_release(KEY_UP));
    EXPECT_EQ(selection_on_screen(), 1);
    held.reset();
    EXPECT_EQ(harness::opened_log(), before + "manual.rtf\n");
    ASSERT_TRUE(drive.press_until_waiting({KEY_ENTER}));
    EXPECT_EQ(harness::opened_log(), before + "manual.rtf\nmanual.rtf\n");
}

// Help runs programs only from the PATH's absolute folders, never one that
// an empty or relative element would find in the game's own folder, and
// hands over only regular files: a FIFO in the manual's place would hold
// the plain window, unseen, for ever.
TEST_F(Menu, HelpRunsNoStrangerAndOpensNoFifo) {
    const std::string path = getenv("PATH"), bin = harness::log_root() + "/bin";
    const std::string planted_log = harness::log_root() + "/planted";
    harness::write_file("xdg-open", "#!/bin/sh\necho \"$@\" >> '" + planted_log + "'\n");
    chmod("xdg-open", 0755);
    const struct {
        const char* what;
        std::string path;
        bool opened;  // by the real opener
    } cases[] = {
        {"an empty element first", ":" + bin, true},
        {"an empty element last", "/nonexistent:", false},
        {"a relative element", ".:" + bin, true},
        {"an empty PATH", "", false},
    };
    ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = harness::opened_log();
        setenv("PATH", c.path.c_str(), 1);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(drive.press_until_waiting({KEY_ENTER}));
        ASSERT_TRUE(drive.idle(1));
        harness::opened_log();  // once help has ended
        testing::internal::GetCapturedStderr();
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(harness::opened_log(), before + (c.opened ? "manual.rtf\n" : ""));
        EXPECT_EQ(harness::read_file(planted_log), "") << "ran the xdg-open in the game's folder";
    }
    unlink("xdg-open");

    harness::stand_in_fails_for("xdg-open", "manual.rtf");
    harness::stand_in_fails_for("xdg-open", "manual.html");
    const std::string shown_before = harness::message_log();
    ASSERT_EQ(rename("manual.txt", "manual.txt.kept"), 0);
    ASSERT_EQ(mkfifo("manual.txt", 0644), 0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(drive.press_until_waiting({KEY_ENTER}));
    ASSERT_TRUE(drive.idle(1));
    const std::string shown = harness::message_log();
    const std::string err = testing::internal::GetCapturedStderr();
    unlink("manual.txt");
    rename("manual.txt.kept", "manual.txt");
    harness::stand_ins_succeed();
    EXPECT_EQ(shown, shown_before) << "a FIFO handed to the plain window";
    EXPECT_NE(err.find("no program could show the manual"), std::string::npos) << err;
}

// With no thread to be had for it, help says why and where the manual is,
// and the menu goes on; with threads again, a press shows the manual.
TEST_F(Menu, HelpWithoutAThreadLeavesTheMenuGoingOn) {
    ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
    const std::string before = harness::opened_log();
    testing::internal::CaptureStderr();
    harness::refuse_threads(true);
    const bool pressed = drive.press_until_waiting({KEY_ENTER});
    harness::refuse_threads(false);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(drive.idle(2));
    EXPECT_NE(err.find("the limit on processes and threads (ulimit -u) is reached"), std::string::npos)
        << err;
    EXPECT_NE(err.find("/manual.txt"), std::string::npos) << err;
    EXPECT_EQ(harness::opened_log(), before);
    ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
    EXPECT_EQ(selection_on_screen(), 2);
    ASSERT_TRUE(drive.press_and_release(KEY_UP));
    ASSERT_TRUE(drive.press_until_waiting({KEY_ENTER}));
    ASSERT_TRUE(harness::wait_for([&] { return harness::opened_log() == before + "manual.rtf\n"; }))
        << harness::opened_log();
}

// Nor does the game lose what it holds: a finished game's hiscore still
// waiting to be saved is saved as the game ends, with status 0.
TEST(MenuExit, HelpWithoutAThreadLosesNothing) {
    EXPECT_EXIT(
        {
            harness::write_file("mrv_coins.dat", "3");
            game().unsaved_hiscore = 21;
            // The game ends by exit: the save is looked at on the way out.
            atexit([] {
                if (harness::read_file("mrv_coins.dat") == "21") return;
                harness::remove_fresh_dirs();
                _exit(3);
            });
            std::thread([] {
                Driver d;
                d.press_and_release(KEY_DOWN);
                harness::refuse_threads(true);
                d.press_until_waiting({KEY_ENTER});
                harness::refuse_threads(false);
                d.hold(KEY_ESC);
                for (;;) d.tick();
            }).detach();
            game().main_menu();
        },
        ::testing::ExitedWithCode(0), "the limit on processes and threads");
}

TEST(MenuExit, EscapeAndQuitEndTheProgramWithStatusZero) {
    EXPECT_EXIT(
        {
            key[KEY_ESC] = 1;
            game().main_menu();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            std::thread([] {
                Driver d;
                d.press_and_release(KEY_UP);
                d.hold(KEY_ENTER);
                for (;;) {
                    ++speed_counter;
                    harness::wait_for([] { return speed_counter.load() == 0; });
                }
            }).detach();
            game().main_menu();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MenuExit, CloseButtonEndsTheProgramFromTheMenuAndFromAGame) {
    EXPECT_EXIT(
        {
            std::thread([] {
                Driver d;
                d.idle(3);
                request_close();
            }).detach();
            game().main_menu();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            std::thread([] {
                Driver d;
                d.press_and_release(KEY_ENTER, 1);  // play
                d.press_and_release(KEY_ENTER, 1);  // continue
                d.idle(3);                          // a turn is under way
                request_close();
            }).detach();
            game().main_menu();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MenuStart, ReadsTheHiscoreAndShowsIt) {
    harness::write_file("mrv_coins.dat", "12 40");
    game().start_menu();
    EXPECT_EQ(game().hiscore, 40);
    harness::write_file("mrv_coins.dat", "letters");
    game().start_menu();
    EXPECT_EQ(game().hiscore, 40);
    game().gfx->midi_stop();
}

}  // namespace

namespace {

// Two keys on one tick: the first branch that applies acts (Enter, then
// Down, then Up), and Enter acts whatever the latch.
TEST(MenuOrder, TheFirstBranchThatAppliesActs) {
    const struct {
        const char* what;
        std::vector<int> before;  // presses that set the selection first
        std::vector<int> held;    // held (in this order) from one tick on
        int selection;            // after it; -1: the menu has quit
        bool manual;              // the manual was opened
    } cases[] = {
        {"Up with Down: Down", {}, {KEY_UP, KEY_DOWN}, 1, false},
        {"Enter with Down on quit: quit", {KEY_UP}, {KEY_DOWN, KEY_ENTER}, -1, false},
        {"Enter with Up on quit: quit", {KEY_UP}, {KEY_UP, KEY_ENTER}, -1, false},
        {"Enter with Down on help: the manual", {KEY_DOWN}, {KEY_DOWN, KEY_ENTER}, 1, true},
        {"Enter with Up on help: the manual", {KEY_DOWN}, {KEY_UP, KEY_ENTER}, 1, true},
    };
    Driver drive;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drive.release_all();
        Screen menu([] { game().run_menu(); });
        ASSERT_TRUE(drive.tick());
        for (int k : c.before) ASSERT_TRUE(drive.press_and_release(k));
        const std::string opened = harness::opened_log();
        if (c.manual) {
            ASSERT_TRUE(drive.press_until_waiting(std::initializer_list<int>{c.held[0], c.held[1]}));
            ASSERT_TRUE(drive.idle(2));
        } else {
            for (int k : c.held) drive.hold(k);
            if (c.selection < 0) {
                ++speed_counter;
                EXPECT_TRUE(menu.join());
                drive.release_all();
                speed_counter = 0;
                continue;
            }
            ASSERT_TRUE(drive.tick());
            drive.release_all();
            ASSERT_TRUE(drive.tick());
        }
        EXPECT_EQ(selection_on_screen(), c.selection);
        EXPECT_EQ(harness::opened_log(), opened + (c.manual ? "manual.rtf\n" : ""));
        EXPECT_FALSE(menu.done());
        drive.hold(KEY_ESC);
        EXPECT_TRUE(menu.join());
    }
    drive.release_all();
}

// Enter is not latched: with Down still held from moving to help, Enter
// opens the manual.
TEST(MenuOrder, EnterActsWhileTheLatchIsSet) {
    Driver drive;
    drive.release_all();
    Screen menu([] { game().run_menu(); });
    ASSERT_TRUE(drive.tick());
    drive.hold(KEY_DOWN);
    ASSERT_TRUE(drive.idle(2));
    const std::string opened = harness::opened_log();
    ASSERT_TRUE(drive.press_until_waiting({KEY_ENTER}));
    ASSERT_TRUE(drive.idle(2));
    EXPECT_EQ(harness::opened_log(), opened + "manual.rtf\n");
    drive.release_all();
    drive.hold(KEY_ESC);
    EXPECT_TRUE(menu.join());
    drive.release_all();
}

// After a move, the latch stays set while any of Up and Down is held.
TEST(MenuOrder, EitherArrowHeldKeepsTheLatch) {
    const struct {
        int moved, then_held, selection;  // from play
    } cases[] = {{KEY_DOWN, KEY_UP, 1}, {KEY_UP, KEY_DOWN, 2}};
    Driver drive;
    for (const auto& c : cases) {
        drive.release_all();
        Screen menu([] { game().run_menu(); });
        ASSERT_TRUE(drive.tick());
        drive.hold(c.moved);
        ASSERT_TRUE(drive.tick());
        drive.hold(c.then_held);
        drive.release(c.moved);
        ASSERT_TRUE(drive.idle(3));
        EXPECT_EQ(selection_on_screen(), c.selection) << "moved with " << c.moved;
        drive.release_all();
        drive.hold(KEY_ESC);
        EXPECT_TRUE(menu.join());
    }
    drive.release_all();
}

// After each frame the game takes the X server's events itself (a round
// trip, then the keys), where Allegro's own thread looks only every 10 ms:
// a key's change shows in the next frame.
TEST(Frames, EachFrameTakesTheXServersEvents) {
    harness::make_game();
    const long before = harness::x_event_intakes();
    for (int i = 0; i < 5; ++i) harness::gfx().buffer_to_screen();
    EXPECT_EQ(harness::x_event_intakes() - before, 5);
}

// The compose table is set aside only while the keyboard opens: a player
// with none set has none afterwards (what help starts would get an empty
// one), and one who set a table has it back.
TEST(Keyboard, TheComposeTableIsSetAsideOnlyWhileTheKeyboardOpens) {
    harness::make_game();
    for (const char* table : {static_cast<const char*>(nullptr), "/home/player/.XCompose"}) {
        SCOPED_TRACE(table ? table : "none set");
        if (table)
            setenv("XCOMPOSEFILE", table, 1);
        else
            unsetenv("XCOMPOSEFILE");
        remove_keyboard();
        install_keys();
        const char* now = getenv("XCOMPOSEFILE");
        EXPECT_EQ(now ? std::string(now) : "none", table ? std::string(table) : "none");
    }
}

}  // namespace
