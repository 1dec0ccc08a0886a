// Plays the real game through each of its screens and saves what the window
// shows, for the README. usage: mrv_shots OUTPUT_DIR (under an X server)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game.h"
#include "harness.h"
#include "player.h"
#include "saves.h"

using harness::Driver;
using harness::game;
using harness::Screen;

namespace {

std::string out_dir;
Driver drive;

void check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "mrv_shots: %s\n", what);
        exit(1);
    }
}

void shoot(const char* name) {
    // Let a few frames pass so the window shows the latest one.
    const long f = probes::frames_presented;
    check(harness::wait_for([&] { return probes::frames_presented > f + 2; }), "no frames");
    BITMAP* copy = create_bitmap(SCREEN_W, SCREEN_H);
    blit(screen, copy, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    const std::string path = out_dir + "/" + name + ".bmp";
    check(save_bitmap(path.c_str(), copy, nullptr) == 0, "cannot save a screenshot");
    destroy_bitmap(copy);
    printf("%s\n", path.c_str());
}

// The entry-coin screen with a value changed on `line`, saved, then confirmed.
void shoot_entries(int line) {
    Screen entries([] { game().select_entries(); });
    check(drive.tick(), "entry screen");
    for (int i = 0; i <= line; ++i) check(drive.press_and_release(KEY_DOWN), "down");
    check(drive.press_and_release(KEY_RIGHT), "right");
    shoot("entries");
    for (int i = line; i < 4; ++i) check(drive.press_and_release(KEY_DOWN), "down");
    check(drive.tick(), "tick");
    drive.hold(KEY_ENTER);
    ++speed_counter;
    check(entries.join(), "continue");
    drive.release_all();
    speed_counter = 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    out_dir = argv[1];
    harness::enter_play_dir();
    harness::write_file(hiscore_file, "23");
    harness::write_file(entry_file, "3\n5\n7\n2\n");
    game().start_menu();

    {
        Screen menu([] { game().run_menu(); });
        check(drive.tick(), "menu");
        shoot("menu");
        drive.hold(KEY_ESC);
        check(menu.join(), "menu escape");
        drive.release_all();
    }
    set_volume(200, 200);

    // A turn under way: one entry coin taken, its number red.
    shoot_entries(1);
    srand(42);
    {
        Screen loop([] { game().game_loop(); });
        harness::Player player(drive);
        check(player.settle(), "board");
        int x = 1, y = 1;
        for (const Cell& c : entry_cells)
            if (game().coins[c.column][c.row]->Value() % game().core_value != 0) x = c.column, y = c.row;
        check(player.move_to(x, y), "move");
        check(drive.press_and_release(KEY_ENTER, 1), "take");
        check(drive.idle(90), "idle");
        shoot("board");
        check(drive.press_until_waiting({KEY_ESC}), "abandon");
        check(loop.join(), "abandoned game");
    }

    // A game that runs out of time.
    check(harness::new_board(drive), "entry screen");
    {
        Screen loop([] { game().game_loop(); });
        check(harness::Player(drive).settle(), "board");
        speed_counter += 1800;
        check(harness::wait_for([] { return speed_counter.load() <= 0; }), "time-out");
        drive.idle(30);
        shoot("game_over");
        speed_counter += 450;
        check(loop.join(), "game over");
        speed_counter = 0;
    }

    // A game played to its end.
    check(harness::new_board(drive), "entry screen");
    srand(7);
    {
        Screen loop([] { game().game_loop(); });
        harness::Player player(drive);
        check(player.win_game(), "a turn could not be won");
        drive.idle(30);
        shoot("finished");
        speed_counter += 400;
        check(loop.join(), "finished game");
        speed_counter = 0;
    }
    fflush(stdout);
    harness::remove_fresh_dirs();
    _exit(0);  // the game's objects live until the process ends
}
