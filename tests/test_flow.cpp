// What the screens say, read from the window while the real flow runs: the
// menu's hiscore before and after a game, the entry values from the file,
// the board's side panel turn by turn, the finished screen's quota.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "game.h"
#include "harness.h"
#include "player.h"

using harness::Align;
using harness::Driver;
using harness::game;
using harness::Screen;
using harness::Text;

namespace {

bool says(const Text& t) { return harness::text_shown(screen, t); }

// The side panel's lines, as the board shows them.
void expect_panel(const std::string& turn, const std::string& quota, const std::string& seconds,
                  const std::string& sum, const std::string& next) {
    const struct {
        Text text;
    } lines[] = {
        {{"turns:", 40, 600, 50, Align::left}},  {{turn + "/15", 40, 750, 90, Align::right}},
        {{"quota:", 40, 600, 130, Align::left}}, {{quota, 40, 750, 170, Align::right}},
        {{"timer:", 40, 600, 210, Align::left}}, {{seconds, 40, 750, 250, Align::right}},
        {{"sum:", 40, 600, 290, Align::left}},   {{sum, 40, 750, 330, Align::right}},
        {{"next:", 40, 600, 370, Align::left}},  {{next, 40, 750, 410, Align::right}},
    };
    for (const auto& l : lines) EXPECT_TRUE(says(l.text)) << "panel line \"" << l.text.text << "\"";
}

class Flow : public ::testing::Test {
protected:
    void SetUp() override {
        drive.release_all();
        speed_counter = 0;
        unlink("mrv_coins.dat");
    }
    void TearDown() override {
        drive.release_all();
        speed_counter = 0;
    }
    Driver drive;
};

// From the menu into a game, fifteen turns won, the finished screen, and
// back: every number on the way is the one the rules give.
TEST_F(Flow, AWonGameFromTheMenuAndBack) {
    harness::write_file("mrv_coins.dat", "12 3");  // several numbers: the last of them
    harness::write_file("mrv_misc.dat", "1\n2\n3\n4\n");
    game().start_menu();
    Screen menu([] { game().run_menu(); });
    ASSERT_TRUE(drive.tick());
    EXPECT_TRUE(says({"Your current hiscore is 3.", 45, 400, 490, Align::centre}));

    drive.hold(KEY_ENTER);  // play
    ASSERT_TRUE(drive.tick());
    drive.release_all();
    ASSERT_TRUE(drive.tick());  // the entry screen's latch clears
    drive.hold(KEY_ENTER);      // continue
    ASSERT_TRUE(drive.tick());
    drive.release_all();

    harness::Player player(drive);
    int quota = 0;
    for (int t = 1; t <= 15; ++t) {
        ASSERT_TRUE(player.settle());
        const int core = game().core_value;
        expect_panel(std::to_string(t), std::to_string(quota), "30", "0",
                     std::to_string(core) + " " + std::to_string(2 * core));
        harness::TurnRecord r;
        ASSERT_TRUE(player.win_turn(r)) << "turn " << t;
        quota += r.ring_taken;
    }
    ASSERT_GT(quota, 3) << "the seed must give a game that beats the hiscore";
    // The target may need a few ticks to catch up with the last take.
    const Text scored{"You scored " + std::to_string(quota) + " quota.", 50, 400, 280, Align::centre};
    for (int t = 0; t < 20 && !says(scored); ++t) ASSERT_TRUE(drive.tick());
    EXPECT_TRUE(says(scored));
    EXPECT_TRUE(says({"You broke the morvath!", 50, 400, 200, Align::centre}));
    speed_counter += 400;  // the finished screen's 378 ticks and more
    ASSERT_TRUE(harness::wait_for([] { return speed_counter.load() <= 0; }));
    speed_counter = 0;
    ASSERT_TRUE(drive.idle(2));
    EXPECT_TRUE(
        says({"Your current hiscore is " + std::to_string(quota) + ".", 45, 400, 490, Align::centre}));
    EXPECT_EQ(harness::read_file("mrv_coins.dat"), std::to_string(quota));

    drive.hold(KEY_ESC);
    EXPECT_TRUE(menu.join());
    game().gfx->midi_stop();
}

TEST_F(Flow, TheMenuSaysWhatItOffers) {
    game().hiscore = -7;
    Screen menu([] { game().run_menu(); });
    ASSERT_TRUE(drive.tick());
    for (const Text& t :
         {Text{"play", 70, 400, 240, Align::centre}, Text{"help", 70, 400, 320, Align::centre},
          Text{"quit", 70, 400, 400, Align::centre},
          Text{"Your current hiscore is -7.", 45, 400, 490, Align::centre},
          Text{"game design and programming by Kireth_Vo", 20, 780, 560, Align::right}})
        EXPECT_TRUE(says(t)) << t.text;
    drive.hold(KEY_ESC);
    EXPECT_TRUE(menu.join());
}

TEST_F(Flow, TheEntryScreenShowsTheValuesReadFromTheFile) {
    harness::write_file("mrv_misc.dat", "7\n15\n-3\n0\n");
    bool confirmed = true;
    Screen entries([&] { confirmed = game().select_entries(); });
    ASSERT_TRUE(drive.tick());
    EXPECT_TRUE(says({"Select your entry coins.", 50, 400, 220, Align::centre}));
    const char* values[] = {"7", "15", "-3", "0"};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(says({values[i], 50, 400, 290 + 50 * i, Align::centre})) << i;
    EXPECT_TRUE(says({"continue", 50, 400, 500, Align::centre}));
    // Down to the first line and Right: 8 where 7 stood.
    ASSERT_TRUE(drive.tick());
    ASSERT_TRUE(drive.press_and_release(KEY_DOWN));
    ASSERT_TRUE(drive.press_and_release(KEY_RIGHT));
    EXPECT_TRUE(says({"8", 50, 400, 290, Align::centre}));
    ASSERT_TRUE(drive.press_until_waiting({KEY_ESC}));
    ASSERT_TRUE(entries.join());
    EXPECT_FALSE(confirmed);
}

TEST_F(Flow, TheBoardShowsEveryNumberOfATurn) {
    const int board[4][4] = {{1, 2, 0, 4}, {5, 3, 6, 7}, {8, 2, 4, 9}, {-1, 1, 2, 3}};
    harness::lay_out_board(board, 4);
    game().number_of_turn = 7;
    game().quota = 12;
    Screen turn([] { game().turn(); });
    ASSERT_TRUE(drive.tick());
    expect_panel("7", "12", "30", "0", "4 8");
    // The core value in black on the medallion, every present coin's number
    // in white, centred 40 px right of its cell's left edge.
    EXPECT_TRUE(harness::text_shown(screen, {"4", 80, 305, 186, Align::centre}, 0, 0, 0));
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            if (board[y][x] <= 0) continue;
            EXPECT_TRUE(says({std::to_string(board[y][x]), 70, 92 + 140 * x, 42 + 100 * y, Align::centre}))
                << "cell " << x << "," << y;
        }

    ASSERT_TRUE(drive.press_and_release(KEY_ENTER, 1));  // the 3 at (1, 1)
    ASSERT_TRUE(drive.idle(58));                         // 60 ticks in all
    expect_panel("7", "12", "29", "3", "4 8");
    EXPECT_TRUE(harness::text_shown(screen, {"3", 70, 232, 142, Align::centre}, 255, 0, 0)) << "taken: red";
    drive.hold(KEY_ESC);
    EXPECT_TRUE(turn.join());
}

}  // namespace
