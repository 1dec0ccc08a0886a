#include "game.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

#include "display.h"
#include "saves.h"

extern char** environ;

std::atomic<int> speed_counter{0};

void increment_speed_counter() { ++speed_counter; }

namespace {

bool down(int k) { return key[k] != 0; }

// Waits, without drawing, until none of the keys is down.
template <typename... Keys>
void wait_until_up(Keys... keys) {
    while ((down(keys) || ...)) rest(1);
}

}  // namespace

Game::Game() {
    speed_counter = 0;
    if (!x_display_reachable()) {
        fprintf(stderr, "Morvath needs an X display, and none could be opened (is DISPLAY set?).\n");
        exit(1);
    }
    allegro_init();
    install_keyboard();
    install_timer();
    install_int_ex(increment_speed_counter, BPS_TO_TIMER(60));
    gfx = std::make_unique<GFX>();
}

void Game::main_menu() {
    start_menu();
    run_menu();
    gfx.reset();  // the teardown ends the process
    exit(0);
}

void Game::start_menu() {
    gfx->midi_play(item_music);
    read_hiscore(hiscore_file, hiscore);
}

void Game::run_menu() {
    int selection = 0;  // 0 play, 1 help, 2 quit
    bool latch = false;
    bool quit = false;
    while (!quit && !down(KEY_ESC)) {
        while (speed_counter > 0) {
            if (down(KEY_ENTER)) {
                if (selection == 0) {
                    set_volume(200, 200);
                    set_volume(255, 255);
                } else if (selection == 1) {
                    open_manual();
                } else {
                    quit = true;
                }
            } else if (down(KEY_DOWN) && !latch) {
                selection = selection == 2 ? 0 : selection + 1;
                latch = true;
            } else if (down(KEY_UP) && !latch) {
                selection = selection == 0 ? 2 : selection - 1;
                latch = true;
            } else if (!down(KEY_ENTER) && !down(KEY_UP) && !down(KEY_DOWN)) {
                latch = false;
            }
            --speed_counter;
        }
        gfx->main_menu_to_buffer(selection, hiscore);
        gfx->buffer_to_screen();
    }
}

// The desktop's opener shows the manual; started directly, not through a
// shell. One press opens it once: wait for Enter to be let go before going on.
void Game::open_manual() {
    char opener[] = "xdg-open";
    char document[] = "manual.rtf";
    char* argv[] = {opener, document, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) == 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    wait_until_up(KEY_ENTER);
}
