// The game's flow: every screen is a loop inside a Game method, driven by
// the 60 Hz tick counter and the key-state array.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "board.h"
#include "coin.h"
#include "gfx.h"
#include "saves.h"
#include "ticker.h"

// Ticks elapsed and not yet processed; raised by the clock's thread.
extern std::atomic<int> speed_counter;
void increment_speed_counter();
// The clock that raises it 60 times a second, started by the Game; a test
// stops it to drive the ticks itself.
Ticker& tick_clock();

// Set by the window's close button (from Allegro's own thread): every screen
// then leaves as by Escape, a game is abandoned, and the menu ends the program.
extern std::atomic<bool> close_requested;
void request_close();

class Game {
public:
    std::unique_ptr<GFX> gfx;
    Board coins;
    bool game_over = false;
    bool aborted = false;
    int number_of_turn = 1;
    int quota = 0;
    int core_value = 1;
    int hiscore = 0;
    // A finished game's quota that another program's lock on the hiscore
    // file has kept out of it so far: tried again from the menu, and once
    // more, patiently, as the game ends.
    std::optional<int> unsaved_hiscore;

    Game();

    // Runs the menu until the player quits, then ends the process.
    [[noreturn]] void main_menu();

    // The pieces of the menu: start-up (music, hiscore) and the loop, which
    // returns when the player quits.
    void start_menu();
    void run_menu();

    // The entry-coin screen: true when the player confirmed, and the board's
    // centre coins then carry the chosen values.
    bool select_entries();

    // One game: the deal, up to fifteen turns, and the outcome screen.
    void game_loop();
    // One turn: won, lost (game_over) or abandoned (aborted).
    void turn();

    void set_coins() { core_value = deal_board(coins); }
    void change_coins() { core_value = age_board(coins); }

private:
    void open_manual();
    // Raises the hiscore file to the quota, or keeps it as unsaved where
    // another program holds the file's lock.
    void save_hiscore(int quota, LockWait wait);
    // Shows an outcome screen for a number of ticks; keys are ignored.
    template <typename Compose>
    void show_outcome(int ticks, Compose compose);
};
