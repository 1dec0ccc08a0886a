// Everything the player sees and hears: window, back buffer, asset file
// and font (gfx.cpp), the sound (sound.cpp), and the composing of every
// screen (screens.cpp).
#pragma once

#include <allegro.h>

#include <chrono>
#include <string>

#include "asset_file.h"
#include "board.h"
#include "layout.h"
#include "ttf/alfont.h"

class Coin;

constexpr const char* font_file = "omicron.ttf";
constexpr const char* patch_file = "patches.dat";
// Voices DIGMID may sound at once. The tune's held and overlapping string
// chords, its ringing drums and the notes still fading can come near its
// default of 24, past which it cuts the oldest fading note for a new one.
constexpr int synth_voices = 40;
// How long the start waits for the sound output to open; past that, the
// game plays without sound.
constexpr std::chrono::seconds sound_wait{2};
// How long the start waits for the window to be shown.
constexpr std::chrono::seconds window_wait{5};

class GFX {
public:
    BITMAP* buffer = nullptr;
    DATAFILE* main_data = nullptr;
    ALFONT_FONT* omicron = nullptr;
    Coin* coins[board_size][board_size] = {};
    int white = 0;
    int red = 0;

    GFX();
    // Releases everything, shuts Allegro down and ends the process.
    [[noreturn]] ~GFX();

    // What the menu does without, read once its first frame is on screen:
    // the board's background and the outcome sounds (and the music's
    // instruments, if no piece has played yet).
    void finish_loading();
    void buffer_to_screen();
    void play_sound(int item);
    void midi_play(int item);
    void midi_stop();
    void pass_coin(Coin* coin, int x, int y);

    void main_menu_to_buffer(int selection, int hiscore);
    void select_entries_to_buffer(int cursor, int values[4]);
    void game_over_to_buffer();
    void won_to_buffer(int quota);
    // The board during a turn.
    void draw_game(int column, int row, int number_of_turn, int quota, int seconds, int sum, int core_value,
                   int target);

private:
    // Where a line of text stands against its x: its left edge, its centre
    // or its right edge.
    enum class Align { left = -1, centre = 0, right = 1 };
    void sprite(int item, int x, int y);
    void text(const std::string& s, int size, int x, int y, int colour, Align align);
    // Ends the game with the message; where memory ran short, it says so on
    // a line under it.
    [[noreturn]] void fail(const char* message, bool for_lack_of_memory = false);
    // Starts the sound, waiting for it sound_wait at most, and plays the
    // start-up sound.
    void start_sound();
    // Whether a sound start given up on is still under way: Allegro must not
    // be torn down under it.
    bool sound_still_starting() const;
    // The whole (small) patch set, loaded once, before the first piece.
    void load_instruments();
    bool loaded = false, instruments_loaded = false;
    // Whether Allegro's sound is the game's to use: it started in time.
    bool sound_on = false;
};
