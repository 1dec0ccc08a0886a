// Frame and text costs of the real game, each against the least it needs,
// timed alongside it. Run under an X server (bench/run does).
// --after-games=N then plays N whole scripted games in the same process and
// runs every benchmark again, so that costs can be compared with a fresh start.
#include <benchmark/benchmark.h>

#include <allegro.h>
#include <xalleg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

#include "game.h"
#include "harness.h"
#include "player.h"
#include "probes.h"

using harness::game;
using harness::gfx;

namespace {

// A busy board: all sixteen coins present, three of them taken.
void busy_board() {
    static Board coins;
    harness::fill_board(coins, [](int x, int y) { return (x * 4 + y) % 9 + 1; });
    harness::show_board(coins);
    coins[1][1]->select_coin();
    coins[0][1]->select_coin();
    coins[3][2]->select_coin();
}

// Timings on a small shared machine jump between two levels now and then
// (the X server shares its cores), so each figure is timed in short runs
// that alternate with its reference's: both meet the same conditions, and
// the counters give their costs per call and the ratio.
void compare(benchmark::State& state, const std::function<void()>& figure,
             const std::function<void()>& reference) {
    using clock = std::chrono::steady_clock;
    constexpr int run = 4;
    double figure_ns = 0, reference_ns = 0;
    long calls = 0;
    bool reference_first = true;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool is_reference = (pass == 0) == reference_first;
            const auto start = clock::now();
            for (int i = 0; i < run; ++i) (is_reference ? reference : figure)();
            (is_reference ? reference_ns : figure_ns) +=
                std::chrono::duration<double, std::nano>(clock::now() - start).count();
        }
        reference_first = !reference_first;
        calls += run;
    }
    state.counters["figure_ns"] = figure_ns / double(calls);
    state.counters["reference_ns"] = reference_ns / double(calls);
    state.counters["ratio"] = figure_ns / reference_ns;
}

// The presentation as Allegro does it: the buffer onto the screen, then
// cleared for the next frame, and the X server waited for until it has
// the frame (the references do not go through the game's own, which is
// part of what is measured).
void present() {
    draw_sprite(screen, gfx().buffer, 0, 0);
    clear_bitmap(gfx().buffer);
    XLOCK();
    XSync(_xwin.display, False);
    XUNLOCK();
}

// The least the board's frame needs: its background copied into the
// buffer, presented.
void bare_frame() {
    blit(static_cast<BITMAP*>(gfx().main_data[item_background].dat), gfx().buffer, 0, 0, 0, 0, 800, 600);
    present();
}

struct Line {
    std::string s;
    int size, x, y, colour, align;
};
std::vector<Line>* recording = nullptr;

// The lines of text a screen draws, taken from one drawing of it.
std::vector<Line> lines_of(void (*draw)()) {
    std::vector<Line> lines;
    recording = &lines;
    probes::text_drawn = [](const char* s, int size, int x, int y, int colour, int align) {
        recording->push_back({s, size, x, y, colour, align});
    };
    draw();
    probes::text_drawn = nullptr;
    clear_bitmap(gfx().buffer);
    return lines;
}

// The least a light screen's frame needs: its own lines through the text
// layer's glyph cache, presented (no picture, no background).
void text_frame(const std::vector<Line>& lines) {
    ALFONT_FONT* f = gfx().omicron;
    for (const Line& l : lines) {
        alfont_set_font_size(f, l.size);
        if (l.align < 0)
            alfont_textout_ex(gfx().buffer, f, l.s.c_str(), l.x, l.y, l.colour, -1);
        else if (l.align == 0)
            alfont_textout_centre_ex(gfx().buffer, f, l.s.c_str(), l.x, l.y, l.colour, -1);
        else
            alfont_textout_right_ex(gfx().buffer, f, l.s.c_str(), l.x, l.y, l.colour, -1);
    }
    present();
}

// One screen's frame, drawn and presented, against the least it needs:
// the board against its background, the light screens against their text.
void compare_frame(benchmark::State& state, void (*draw)(), bool board = false) {
    const std::vector<Line> lines = board ? std::vector<Line>{} : lines_of(draw);
    compare(
        state,
        [draw] {
            draw();
            gfx().buffer_to_screen();
        },
        [&] { board ? bare_frame() : text_frame(lines); });
}

void draw_busy_board() { gfx().draw_game(2, 1, 12, 34, 17, 23, 7, 28); }

void BM_BoardFrame(benchmark::State& state) {
    busy_board();
    compare_frame(state, draw_busy_board, true);
}
BENCHMARK(BM_BoardFrame);

void BM_MenuFrame(benchmark::State& state) {
    compare_frame(state, [] { gfx().main_menu_to_buffer(1, 123); });
}
BENCHMARK(BM_MenuFrame);

void BM_EntriesFrame(benchmark::State& state) {
    compare_frame(state, [] {
        int values[4] = {3, 5, 7, 2};
        gfx().select_entries_to_buffer(2, values);
    });
}
BENCHMARK(BM_EntriesFrame);

void BM_GameOverFrame(benchmark::State& state) {
    compare_frame(state, [] { gfx().game_over_to_buffer(); });
}
BENCHMARK(BM_GameOverFrame);

void BM_FinishedFrame(benchmark::State& state) {
    compare_frame(state, [] { gfx().won_to_buffer(42); });
}
BENCHMARK(BM_FinishedFrame);

const char* line = "You scored 42 quota.";

// A line at size 70 through the text layer.
void text_line() {
    alfont_set_font_size(gfx().omicron, 70);
    alfont_textout_ex(gfx().buffer, gfx().omicron, line, 40, 200, gfx().white, -1);
}

// The least a cached glyph can cost: the same glyph images, made once
// beforehand (cut from the layer's own rendering), drawn with Allegro's
// draw_character_ex at the same places.
void BM_TextLine(benchmark::State& state) {
    ALFONT_FONT* f = gfx().omicron;
    alfont_set_font_size(f, 70);
    const int h = alfont_get_font_height(f);
    struct Placed {
        BITMAP* glyph;
        int x, y;
    };
    std::vector<Placed> glyphs;
    int pen = 40;
    for (const char* p = line; *p; ++p) {
        const char s[2] = {*p, 0};
        const int w = alfont_text_length(f, s);
        BITMAP* img = create_bitmap_ex(8, w + 20, h);
        clear_to_color(img, 0);
        alfont_textout_ex(img, f, s, 10, 0, 1, -1);
        // Trim to the ink, as a cached glyph would be.
        int l = img->w, r = -1, t = img->h, b = -1;
        for (int y = 0; y < img->h; ++y)
            for (int x = 0; x < img->w; ++x)
                if (getpixel(img, x, y))
                    l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
        if (r >= 0) {
            BITMAP* tight = create_bitmap_ex(8, r - l + 1, b - t + 1);
            blit(img, tight, l, t, 0, 0, tight->w, tight->h);
            glyphs.push_back({tight, pen - 10 + l, 200 + t});
        }
        destroy_bitmap(img);
        pen += w;
    }
    compare(state, text_line, [&] {
        for (const Placed& g : glyphs) draw_character_ex(gfx().buffer, g.glyph, g.x, g.y, gfx().white, -1);
    });
    for (const Placed& g : glyphs) destroy_bitmap(g.glyph);
    clear_bitmap(gfx().buffer);
}
BENCHMARK(BM_TextLine);

// The same line with the size changed three times before it, as every board
// frame does, against the line alone.
void BM_TextLineAfterSizeChanges(benchmark::State& state) {
    compare(
        state,
        [] {
            alfont_set_font_size(gfx().omicron, 80);
            alfont_set_font_size(gfx().omicron, 40);
            text_line();
        },
        text_line);
    clear_bitmap(gfx().buffer);
}
BENCHMARK(BM_TextLineAfterSizeChanges);

}  // namespace

int main(int argc, char** argv) {
    harness::enter_play_dir();
    harness::make_game();
    int games = 0;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        json |= !strcmp(argv[i], "--benchmark_format=json");
        if (!strncmp(argv[i], "--after-games=", 14)) {
            games = atoi(argv[i] + 14);
            argv[i--] = argv[--argc];
        }
    }
    benchmark::Initialize(&argc, argv);
    // A reporter of our own for each run: the library's default one cannot
    // be used for a second run.
    const auto run = [json] {
        std::unique_ptr<benchmark::BenchmarkReporter> reporter;
        if (json)
            reporter = std::make_unique<benchmark::JSONReporter>();
        else
            reporter = std::make_unique<benchmark::ConsoleReporter>(
                isatty(1) ? benchmark::ConsoleReporter::OO_Defaults : benchmark::ConsoleReporter::OO_None);
        benchmark::RunSpecifiedBenchmarks(reporter.get());
    };
    run();
    if (games > 0) {
        harness::Driver drive;
        for (int g = 1; g <= games; ++g)
            if (!harness::play_won_game(drive)) {
                fprintf(stderr, "game %d did not end as scripted\n", g);
                return 1;
            }
        run();
    }
    benchmark::Shutdown();
    fflush(stdout);
    harness::remove_fresh_dirs();
    _exit(0);  // the game's objects live until the process ends
}
