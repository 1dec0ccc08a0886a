// Everything the player sees and hears: window, back buffer, asset file,
// font and sound, and the composing of every screen.
#pragma once

#include <allegro.h>

#include <atomic>

#include "board.h"
#include "ttf/alfont.h"

class Coin;

// Positions of the objects in the asset file.
enum AssetItem {
    item_ring_coin = 0,
    item_cursor = 1,
    item_entry_coin = 2,
    item_value_mark = 3,
    item_finished_sound = 4,
    item_game_over_sound = 5,
    item_background = 6,
    item_title = 7,
    item_take_sound = 8,
    item_menu_mark = 9,
    item_music = 10,
    item_startup_sound = 11,
    asset_item_count = 12
};

constexpr const char* asset_file = "mrv_main.dat";
constexpr const char* font_file = "omicron.ttf";
constexpr const char* patch_file = "patches.dat";

// True when the asset file has at least the twelve objects, each of the
// kind the game uses it as.
bool asset_kinds_ok(const DATAFILE* data);

class GFX {
public:
    BITMAP* buffer = nullptr;
    DATAFILE* main_data = nullptr;
    ALFONT_FONT* omicron = nullptr;
    Coin* coins[board_size][board_size] = {};
    int white = 0;
    int red = 0;

    // Frames presented so far; lets a test harness wait for a drawn pass.
    std::atomic<long> frames_presented{0};

    GFX();
    // Releases everything, shuts Allegro down and ends the process.
    [[noreturn]] ~GFX();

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
    void sprite(int item, int x, int y) { draw_sprite(buffer, bitmap(item), x, y); }
    void text(const char* s, int size, int x, int y, int colour);
    void text_centre(const char* s, int size, int x, int y, int colour);
    void text_right(const char* s, int size, int x, int y, int colour);
    [[noreturn]] void fail(const char* message);
};
