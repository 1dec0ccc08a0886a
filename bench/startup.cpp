// Start-up, memory and the clock of the real game, and a minimal Allegro
// program for reference. usage:
//   bench_startup game N [S]  first menu frame, then N whole scripted games,
//                             then the game's timer counted over S seconds
//                             (run it in a copy of the data directory)
//   bench_startup minimal [stay]  the same window and sound, one frame
//   bench_startup clock S     the timer counted over S seconds, and after a stall
// Prints "name value" lines; times are CLOCK_REALTIME in ns, for the caller
// to subtract its own start time from.
#include <allegro.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "calls.h"
#include "game.h"
#include "harness.h"
#include "player.h"

namespace {

long long now_ns() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Counts the game's 60 Hz timer over the given wall time.
void measure_clock(double seconds) {
    speed_counter = 0;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const int ticks = speed_counter.exchange(0);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("ticks_per_second %.4f\n", ticks / elapsed);
}

long file_bytes(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 ? long(st.st_size) : 0;
}

// What the game must hold of its data, decoded: every object of the asset
// file as it stands in memory once all is read, the font file (the text
// layer keeps it whole) and the patch set as stored (all but a few
// kilobytes of it are the waveforms, which DIGMID keeps as they are).
long held_bytes(const DATAFILE* data) {
    long bytes = 0;
    for (int i = 0; data[i].type != DAT_END; ++i) {
        if (data[i].type == DAT_BITMAP) {
            const BITMAP* b = static_cast<const BITMAP*>(data[i].dat);
            bytes += long(b->w) * b->h * ((bitmap_color_depth(const_cast<BITMAP*>(b)) + 7) / 8);
        } else if (data[i].type == DAT_SAMPLE) {
            const SAMPLE* smp = static_cast<const SAMPLE*>(data[i].dat);
            bytes += long(smp->len) * (smp->stereo ? 2 : 1) * (smp->bits / 8);
        } else if (data[i].type == DAT_MIDI) {
            const MIDI* m = static_cast<const MIDI*>(data[i].dat);
            for (const auto& track : m->track) bytes += track.len;
        } else {
            bytes += data[i].size;
        }
    }
    return bytes + file_bytes("omicron.ttf") + file_bytes("patches.dat");
}

int run_game(int games, double clock_seconds) {
    // What the game's main does, up to its first presented menu frame.
    srand(unsigned(time(nullptr)));
    Game& game = harness::make_game();
    game.start_menu();
    game.gfx->main_menu_to_buffer(0, game.hiscore);
    game.gfx->buffer_to_screen();
    printf("first_frame_ns %lld\n", now_ns());
    printf("datafile_loads %d\n", harness::datafile_loads());
    // Then whole games, for memory and its growth from game to game.
    harness::Driver drive;
    for (int g = 1; g <= games; ++g) {
        if (!harness::play_won_game(drive)) {
            fprintf(stderr, "game %d did not end as scripted\n", g);
            return 1;
        }
        if (g == 1)
            printf("peak_kb_first_game %ld\nresident_kb_first_game %ld\n", harness::peak_kb(),
                   harness::resident_kb());
    }
    printf("peak_kb %ld\nresident_kb %ld\n", harness::peak_kb(), harness::resident_kb());
    printf("datafile_loads_after_games %d\n", harness::datafile_loads());
    printf("held_kb %ld\n", held_bytes(game.gfx->main_data) / 1024);
    if (clock_seconds > 0) {
        tick_clock().start();  // the tests' harness takes it away
        measure_clock(clock_seconds);
    }
    fflush(stdout);
    harness::remove_fresh_dirs();
    _exit(0);
}

// With `stay`, it keeps its window until a signal ends it, for a watcher on
// the X server to see its frame.
int run_minimal(bool stay) {
    allegro_init();
    install_keyboard();
    install_timer();
    set_color_depth(16);
    set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0);
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    BITMAP* b = create_bitmap(800, 600);
    clear_to_color(b, makecol(40, 90, 60));
    draw_sprite(screen, b, 0, 0);
    printf("first_frame_ns %lld\n", now_ns());
    printf("peak_kb %ld\nresident_kb %ld\n", harness::peak_kb(), harness::resident_kb());
    printf("sound %s\n", digi_driver && digi_driver->id != DIGI_NONE ? "yes" : "no");
    fflush(stdout);
    while (stay) pause();
    _exit(0);
}

int run_clock(double seconds) {
    allegro_init();
    install_timer();
    tick_clock().start();
    measure_clock(seconds);
    // A frame stalled for 12.5 periods leaves its ticks pending, none lost:
    // 12 or 13 of them, as the stall began early or late in a period.
    std::this_thread::sleep_for(std::chrono::microseconds(208'333));
    printf("ticks_after_stall %d\n", speed_counter.load());
    fflush(stdout);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && !strcmp(argv[1], "game"))  // in a copy of the data directory
        return run_game(atoi(argv[2]), argc >= 4 ? atof(argv[3]) : 0);
    if (argc >= 2 && !strcmp(argv[1], "minimal")) return run_minimal(argc >= 3 && !strcmp(argv[2], "stay"));
    if (argc >= 3 && !strcmp(argv[1], "clock")) return run_clock(atof(argv[2]));
    fprintf(stderr, "usage: %s game GAMES [CLOCK_SECONDS] | minimal | clock SECONDS\n", argv[0]);
    return 2;
}
