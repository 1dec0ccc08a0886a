// Start-up, memory and clock of the real game, and a minimal Allegro program
// for reference. usage:
//   bench_startup game      first menu frame; then a whole scripted game
//                           (run it in a copy of the data directory)
//   bench_startup minimal   the same window and sound, one frame
//   bench_startup clock S   ticks counted over S seconds, and after a stall
// Prints "name value" lines; times are CLOCK_REALTIME in ns, for the caller
// to subtract its own start time from.
#include <allegro.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "game.h"
#include "harness.h"
#include "player.h"

extern "C" DATAFILE* __real_load_datafile(const char* name);
static int datafile_loads = 0;
extern "C" DATAFILE* __wrap_load_datafile(const char* name) {
    ++datafile_loads;
    return __real_load_datafile(name);
}

namespace {

long long now_ns() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

long peak_kb() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int run_game() {
    // What the game's main does, up to its first presented menu frame.
    srand(unsigned(time(nullptr)));
    Game& game = harness::make_game();
    game.start_menu();
    game.gfx->main_menu_to_buffer(0, game.hiscore);
    game.gfx->buffer_to_screen();
    printf("first_frame_ns %lld\n", now_ns());
    printf("datafile_loads %d\n", datafile_loads);
    // Then a whole game, for its peak memory.
    harness::Driver drive;
    harness::new_board(drive);
    {
        harness::Screen loop([&] { game.game_loop(); });
        harness::Player player(drive);
        player.win_game();
        speed_counter += 400;
        loop.join();
    }
    printf("peak_kb %ld\n", peak_kb());
    fflush(stdout);
    _exit(0);
}

int run_minimal() {
    allegro_init();
    install_keyboard();
    install_timer();
    set_color_depth(16);
    set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0);
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    BITMAP* b = create_bitmap(800, 600);
    clear_bitmap(b);
    draw_sprite(screen, b, 0, 0);
    printf("first_frame_ns %lld\n", now_ns());
    printf("peak_kb %ld\n", peak_kb());
    fflush(stdout);
    _exit(0);
}

int run_clock(double seconds) {
    allegro_init();
    install_timer();
    install_int_ex(increment_speed_counter, BPS_TO_TIMER(60));
    speed_counter = 0;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const int ticks = speed_counter.exchange(0);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("ticks_per_second %.4f\n", ticks / elapsed);
    // A frame stalled for 200 ms leaves its ticks pending, none lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    printf("ticks_after_stall %d\n", speed_counter.load());
    fflush(stdout);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "game")) return run_game();  // in a copy of the data directory
    if (argc >= 2 && !strcmp(argv[1], "minimal")) return run_minimal();
    if (argc >= 3 && !strcmp(argv[1], "clock")) return run_clock(atof(argv[2]));
    fprintf(stderr, "usage: %s game | minimal | clock SECONDS\n", argv[0]);
    return 2;
}
