// Everything the player sees and hears: window, back buffer, asset file,
// font and sound, and the composing of every screen.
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
    BITMAP* bitmap(int item) const { return static_cast<BITMAP*>(main_data[item].dat); }
    // The title and the board's background are whole panels, without a
    // transparent pixel: they are copied, as a masked draw would test each
    // of their pixels (most of a light screen's cost) for nothing.
    void sprite(int item, int x, int y) {
        BITMAP* b = bitmap(item);
        if (item == item_title || item == item_background)
            blit(b, buffer, 0, 0, x, y, b->w, b->h);
        else
            draw_sprite(buffer, b, x, y);
    }
    void text(const char* s, int size, int x, int y, int colour);
    void text_centre(const char* s, int size, int x, int y, int colour);
    void text_right(const char* s, int size, int x, int y, int colour);
    // Ends the game with the message; where memory ran short, it says so on
    // a line under it.
    [[noreturn]] void fail(const char* message, bool for_lack_of_memory = false);
    // The whole (small) patch set, loaded once, before the first piece.
    void load_instruments();
    bool loaded = false, instruments_loaded = false;
    // Whether Allegro's sound is the game's to use: it started in time.
    bool sound_on = false;
    // The sound's start, waited for until it ends or sound_wait has passed
    // since it was asked for: whether it started in time, and in `failure`
    // what the game plays without, if anything.
    bool sound_started(std::string& failure);
    std::chrono::steady_clock::time_point sound_asked{};
};
