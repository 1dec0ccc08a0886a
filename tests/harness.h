// Drives the real game deterministically: the test owns time (it raises the
// tick counter itself) and the keys (it writes Allegro's key-state array).
#pragma once

#include <spawn.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "colour.h"
#include "probes.h"

class Game;
class GFX;
struct BITMAP;

namespace harness {

// A fresh temporary copy of the built data directory, made the working
// directory, with a private HOME and stand-ins for xmessage and xdg-open
// first on PATH. Returns the directory.
std::string enter_play_dir();
// A new folder under TMPDIR ($TMPDIR/mrv-KIND-XXXXXX), removed with all it
// holds when this process ends.
std::string fresh_dir(const std::string& kind);
// Removes them now: for a process that ends with _exit, which skips atexit.
void remove_fresh_dirs();
// Another fresh copy of the built data directory (the working directory
// stays); the copy holds the game's executable too.
std::string copy_data_dir();

// What the stand-ins were asked: one line per call, empty if never called.
// Each waits first until help has done showing the manual.
std::string opened_log();
// The signals the opener was started ignoring, as a mask (bit N - 1 for
// signal N), the last time it ran.
unsigned long long opener_ignored();
// The opener's environment the last time it ran, as env prints it.
std::string opener_environment();
// Its open descriptors, a line each: the number and what it names.
std::string opener_descriptors();
std::string message_log();
// Makes a stand-in ("xdg-open", "xmessage") fail from now on when its last
// argument is `argument`, as xdg-open does for a document no program opens.
void stand_in_fails_for(const std::string& stand_in, const std::string& argument);
// Makes it die by SIGKILL instead, as an opener that crashes does.
void stand_in_dies_for(const std::string& stand_in, const std::string& argument);
void stand_ins_succeed();
// Makes the opener wait, once it has logged its call, until let_opener_go,
// which also makes later calls go through.
// Makes it ignore SIGTERM from now on, as it waits.
void make_opener_deaf_to_sigterm();
void make_opener_wait();
void let_opener_go();
// The opener held while one lives, and let go also when a test fails.
struct HeldOpener {
    HeldOpener() { make_opener_wait(); }
    ~HeldOpener() { let_opener_go(); }
    HeldOpener(const HeldOpener&) = delete;
    HeldOpener& operator=(const HeldOpener&) = delete;
};
// The folder that holds the play directory and the stand-ins' logs.
std::string log_root();

std::string read_file(const std::string& path);

// The process's resident memory now (VmRSS), and its peak (VmHWM), in kB.
long resident_kb();
long peak_kb();
void write_file(const std::string& path, const std::string& text);

// True when most of the sprite's opaque pixels show in `target` as drawn from
// (x, y), leaving out those the screens' white words cover.
bool sprite_shown(BITMAP* target, BITMAP* sprite, int x, int y, double fraction = 0.8);

// A text as a screen draws it: x is the left edge, centre or right edge as
// `align` says, y the top, size the font's pixel size.
enum class Align { left, centre, right };
struct Text {
    std::string text;
    int size, x, y;
    Align align;
};
// True when `where` shows the text exactly as the game's font draws it in
// the colour (r, g, b): the same pixels of that colour, and no others of it
// in the text's box and a margin round it. Uses a font of its own, so it can
// read the screen while the game draws on another thread.
bool text_shown(BITMAP* where, const Text& text, int r = 255, int g = 255, int b = 255);
// The relative luminance of a pixel of the screen's depth; contrast is
// colour.h's.
double luminance(int pixel);
using ::contrast;
// Whether a pixel is the pictures' felt: their green-blue, not wood, gold,
// ink, a plate or black.
bool felt(int pixel);
// A copy of the back buffer (the caller destroys it), which is then cleared
// for the next screen, as presenting it would.
BITMAP* take_buffer();
// The pixel (r, g, b) in the screen's colour depth, from Allegro alone.
int rgb(int r, int g, int b);

// Gives every cell a new coin of value_of(column, row).
template <typename ValueOf>
void fill_board(Board& coins, ValueOf value_of) {
    for (int x = 0; x < board_size; ++x)
        for (int y = 0; y < board_size; ++y) {
            coins[x][y] = std::make_unique<Coin>();
            coins[x][y]->set_entry(value_of(x, y));
        }
}
// Hands the coins to the game's presentation, as a game hands its board.
void show_board(const Board& coins);

// A fresh board for a turn: cell (x, y) holds values[y][x] (rows as they
// look on screen), handed to the presentation as a game's board is; the
// core value as given, turn 1, quota 0, neither lost nor abandoned.
void lay_out_board(const int values[4][4], int core);

// ALSA's default device writes what the game plays to `path`, as signed
// 16-bit samples (silence reads as 0), through the process's own ALSA
// configuration (made by enter_play_dir).
void route_audio_to_file(const std::string& path);
// Routes it to audio.raw in this process's HOME; returns that path.
std::string route_audio_to_home();
// For one of several processes that play at once: an ALSA configuration of
// its own, routing its sound to `name`.raw in HOME, whose path it returns.
std::string route_own_audio_to_home(const std::string& name);
// The samples of such a capture from byte `offset` on (at most `count` of
// them), read as the little-endian samples the file holds on any host.
std::vector<int16_t> read_capture(const std::string& path, size_t offset, size_t count = SIZE_MAX);
// The capture's size in bytes, without reading it.
size_t capture_bytes(const std::string& path);
// Waits until the capture holds at least `bytes`, woken by each write to it;
// false when it has not grown for `quiet`.
bool wait_for_capture(const std::string& path, size_t bytes,
                      std::chrono::milliseconds quiet = std::chrono::seconds(10));

// Creates the Game and takes the 60 Hz callback away from it.
Game& make_game();
// The process's Game (made on first use), its presentation, and an object of
// its asset file as a bitmap.
inline Game& game() { return make_game(); }
GFX& gfx();
BITMAP* item(int i);
// Whether this process has made its Game already.
bool game_made();

// Waits for a condition without sleeping a fixed time; false on time-out.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Raising ticks and pressing keys, like a player at 60 Hz.
struct Driver {
    // One tick, then waits until a screen loop has processed it and drawn
    // the pass it was processed in. False (and a test failure) on time-out.
    bool tick();
    bool idle(int ticks);
    void hold(int key);
    void release(int key);
    // Holds a key for some ticks, then lets it go.
    bool press(int key, int ticks = 3);
    bool press_and_release(int key, int ticks = 3) { return press(key, ticks) && tick(); }
    void release_all();
    // Holds `from` for a tick, then holds `to` and lets `from` go on the same
    // tick, and holds on for `ticks` more: a finger sliding between keys.
    bool hand_over(int from, int to, int ticks = 3);
    // Holds the keys for one tick on which the screen starts to wait for
    // them to be let go, then lets them go. False on time-out.
    bool press_until_waiting(std::initializer_list<int> keys);
};

// Runs the entry-coin screen and confirms the values on continue, leaving a
// new board for a game. False (and a test failure) on time-out.
bool new_board(Driver& drive);

// Runs a screen loop on a worker thread; join() fails the test if the loop
// has not returned in time.
class Screen {
public:
    explicit Screen(std::function<void()> loop);
    ~Screen();
    bool join(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool done() const;

private:
    struct State;
    std::shared_ptr<State> state;
    std::thread worker;
};

// Runs a program and returns its exit status (or -1), stdout and stderr.
struct Run {
    int status = -1;
    std::string out;
    std::string err;
};
Run run_program(const std::string& dir, const std::string& exe, const std::string& env_extra = "");
// The real program, started in `dir` (a copy of the data folder) with its
// standard error to `err` and the spawn attributes `attr` (nullptr: as
// this process has them), not waited for; its pid, or -1.
pid_t start_game_in(const std::string& dir, const std::string& err, const posix_spawnattr_t* attr = nullptr);

}  // namespace harness
