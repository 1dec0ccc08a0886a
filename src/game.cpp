#include "game.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "help.h"
#include "probes.h"
#include "process.h"
#include "rules.h"
#include "saves.h"
#include "x_connection.h"

std::atomic<int> speed_counter{0};

void increment_speed_counter() { ++speed_counter; }

Ticker& tick_clock() {
    static Ticker clock(increment_speed_counter, ticks_per_second);
    return clock;
}

std::atomic<bool> close_requested{false};

void request_close() { close_requested = true; }

namespace {

bool down(int k) { return key[k] != 0; }

// Waits, without drawing, until none of the keys is down.
template <typename... Keys>
void wait_until_up(Keys... keys) {
    probes::waiting_for_release = true;
    while ((down(keys) || ...) && !close_requested) {
        ++probes::release_polls;
        rest(1);
    }
    probes::waiting_for_release = false;
}

// One press acts once: a key acts only while the latch is clear, and
// acting sets it; on a tick on which nothing acted, the latch clears once
// none of the screen's watched keys is down.
template <int... Watched>
class KeyLatch {
public:
    explicit KeyLatch(bool set = false) : latched(set) {}
    // Whether `k` acts on this tick (`applies`: the branch's own condition).
    bool acts(int k, bool applies = true) {
        if (!down(k) || latched || !applies) return false;
        latched = true;
        return true;
    }
    void clear_when_up() {
        if (!(down(Watched) || ...)) latched = false;
    }

private:
    bool latched;
};

// The shape of every screen: until `finished` holds or the window is asked
// to close, each pending tick in turn, then the screen composed and
// presented. A tick that returns false ends the screen at once, before its
// tick is counted off and without drawing.
template <typename Finished, typename Tick, typename Compose>
void run_screen(GFX& gfx, Finished finished, Tick tick, Compose compose) {
    while (!finished() && !close_requested) {
        while (speed_counter > 0) {
            if (!tick()) return;
            --speed_counter;
        }
        compose();
        gfx.buffer_to_screen();
    }
}

}  // namespace

Game::Game() {
    speed_counter = 0;
    open_missing_standard_descriptors();
    // From the first moment, a logout or Ctrl-C asks the game to close, as
    // the close button does; Allegro's own handlers would tear it down
    // mid-frame and abort.
    handle_signals(request_close);
    if (!hold_x_display()) {
        fprintf(stderr, "Morvath needs an X display, %s.\n", why_no_x_display().c_str());
        exit(1);
    }
    name_the_window_class();  // Allegro makes its window as it starts
    hold_signals_during_start();
    errno = 0;
    const int started = allegro_init();
    const int why = errno;
    handle_signals(request_close);  // over the handlers Allegro put in place
    end_hold_during_start();
    if (started != 0) {
        // Allegro leaves its message empty where a system call failed.
        fprintf(stderr, "Morvath could not start Allegro: %s\n", *allegro_error ? allegro_error : cause(why));
        exit(1);
    }
    release_x_display();
    install_keys();
    install_timer();
    // Allegro's timer counts elapsed time in an int and stalls for up to an
    // hour after a long stop; the tick clock is the game's own.
    if (!tick_clock().start()) {
        fprintf(stderr, "Morvath could not start its clock: %s\n", why_no_thread(errno));
        exit(1);
    }
    start_watch();
    gfx = std::make_unique<GFX>();
    set_close_button_callback(request_close);
    end_when_x_display_is_lost();
}

void Game::main_menu() {
    start_menu();
    run_menu();
    if (unsaved_hiscore) save_hiscore(*unsaved_hiscore, LockWait::patient);
    if (unsaved_hiscore)
        fprintf(stderr, "Morvath could not save the hiscore %d: another program kept %s locked.\n",
                *unsaved_hiscore, hiscore_file);
    // The saves are whole: what is left may wait on other programs (a sound
    // server), a few seconds at most.
    end_game_within(0);
    gfx.reset();  // the teardown ends the process
    exit(0);
}

void Game::start_menu() {
    game_under_way();
    gfx->midi_play(item_music);
    read_hiscore(hiscore_file, hiscore);
    gfx->main_menu_to_buffer(0, hiscore);
    gfx->buffer_to_screen();
    // What the menu does not show is read once it is on screen.
    gfx->finish_loading();
}

void Game::run_menu() {
    int selection = 0;  // 0 play, 1 help, 2 quit
    KeyLatch<KEY_ENTER, KEY_UP, KEY_DOWN> latch;
    bool quit = false;
    int ticks_since_save = 0;
    const auto finished = [&] { return quit || down(KEY_ESC); };
    const auto tick = [&] {
        if (unsaved_hiscore && ++ticks_since_save >= ticks_per_second / 4) {
            ticks_since_save = 0;
            save_hiscore(*unsaved_hiscore, LockWait::at_once);
        }
        if (down(KEY_ENTER)) {  // not latched: held, it acts again
            if (selection == 0) {
                set_volume(200, 200);
                if (select_entries()) game_loop();
                set_volume(255, 255);
            } else if (selection == 1) {
                open_manual();
            } else {
                quit = true;
            }
        } else if (latch.acts(KEY_DOWN)) {
            selection = selection == 2 ? 0 : selection + 1;
        } else if (latch.acts(KEY_UP)) {
            selection = selection == 0 ? 2 : selection - 1;
        } else {
            latch.clear_when_up();
        }
        return true;
    };
    const auto compose = [&] { gfx->main_menu_to_buffer(selection, hiscore); };
    run_screen(*gfx, finished, tick, compose);
}

bool Game::select_entries() {
    for (auto& column : coins)
        for (auto& coin : column) coin.reset();
    for (int x = 0; x < board_size; ++x)
        for (int y = 0; y < board_size; ++y) {
            coins[x][y] = std::make_unique<Coin>();
            gfx->pass_coin(coins[x][y].get(), x, y);
        }

    bool done = false, left = false;
    int cursor = 4;  // 0 to 3 the value lines, 4 continue
    int values[4] = {1, 2, 3, 4};
    const bool readable = read_entries(entry_file, values);
    // The menu's Enter that led here may still be down: start latched so it
    // cannot confirm at once.
    KeyLatch<KEY_ENTER, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT> latch(true);

    const auto finished = [&] { return done; };
    const auto tick = [&] {
        if (latch.acts(KEY_UP)) {
            cursor = cursor == 0 ? 4 : cursor - 1;
        } else if (latch.acts(KEY_DOWN)) {
            cursor = cursor == 4 ? 0 : cursor + 1;
        } else if (latch.acts(KEY_LEFT, cursor != 4)) {
            int& v = values[cursor];
            v = v == INT_MIN ? 9 : v - 1;  // a file may hold anything
            if (v == 0) v = 9;
        } else if (latch.acts(KEY_RIGHT, cursor != 4)) {
            int& v = values[cursor];
            v = v == INT_MAX ? 1 : v + 1;
            if (v == 10) v = 1;
        } else if (latch.acts(KEY_ENTER, cursor == 4)) {
            done = true;
        } else if (down(KEY_ESC)) {
            // Wait until Escape is let go, so it does not also end the menu.
            wait_until_up(KEY_ESC, KEY_ENTER);
            left = true;
            return false;
        } else {
            latch.clear_when_up();
        }
        return true;
    };
    const auto compose = [&] { gfx->select_entries_to_buffer(cursor, values); };
    run_screen(*gfx, finished, tick, compose);
    if (!done || left) return false;  // as Escape: nothing saved

    for (int i = 0; i < 4; ++i) coins[entry_cells[i].column][entry_cells[i].row]->set_entry(values[i]);
    if (readable) write_entries(entry_file, values);
    return true;
}

void Game::game_loop() {
    game_over = false;
    aborted = false;
    number_of_turn = 1;
    quota = 0;
    set_coins();
    while (number_of_turn <= turns_per_game && !game_over && !down(KEY_ESC) && !close_requested) {
        turn();
        change_coins();  // also after a turn that ended the game
        ++number_of_turn;
    }

    if (game_over && !aborted) {
        gfx->play_sound(item_game_over_sound);
        set_volume(255, 255);
        gfx->midi_stop();
        show_outcome(game_over_ticks, [this] { gfx->game_over_to_buffer(); });
        gfx->midi_play(item_music);
    } else if (!game_over && !aborted) {
        // Read again as it is written: another game may share the saves. A
        // failed write is not reported; the menu shows the quota all the same.
        // The screen does not wait for another program's lock.
        if (quota > hiscore) save_hiscore(quota, LockWait::at_once);
        gfx->play_sound(item_finished_sound);
        set_volume(255, 255);
        gfx->midi_stop();
        show_outcome(finished_ticks, [this] { gfx->won_to_buffer(quota); });
        gfx->midi_play(item_music);
    }
    wait_until_up(KEY_ESC, KEY_ENTER);
}

void Game::save_hiscore(int quota, LockWait wait) {
    const HiscoreSave saved = raise_hiscore(hiscore_file, quota, hiscore, wait);
    const int why = errno;
    unsaved_hiscore.reset();
    if (saved == HiscoreSave::locked_out)
        unsaved_hiscore = quota;
    else if (saved == HiscoreSave::failed)
        fprintf(stderr, "Morvath could not save the hiscore %d in %s: %s.\n", quota, hiscore_file,
                cause(why));
}

template <typename Compose>
void Game::show_outcome(int ticks, Compose compose) {
    int count = 0;
    const auto finished = [&] { return count >= ticks; };
    const auto tick = [&] {
        ++count;
        return true;
    };
    run_screen(*gfx, finished, tick, compose);
}

void Game::turn() {
    int column = 1, row = 1;
    int sum = 0;
    int target = core_value;
    int seconds = seconds_per_turn;
    int ticks = 0;  // into the current second
    int ring_taken = 0;
    bool first_pick = true;  // the first coin of a turn is an entry coin
    KeyLatch<KEY_ENTER, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT> latch;

    // The Enter that ended the last turn, or confirmed the entry coins, must
    // not take a coin; ticks meanwhile stay pending.
    wait_until_up(KEY_ENTER);

    const auto finished = [&] { return sum == target || down(KEY_ESC); };
    const auto tick = [&] {
        if (latch.acts(KEY_ENTER)) {
            Coin& c = *coins[column][row];
            if (!c.Selected() && c.Value() > 0) {
                sum = saturating_add(sum, c.Value());
                c.select_coin();
                if (!is_entry_cell(column, row)) ++ring_taken;
                gfx->play_sound(item_take_sound);
            }
        } else if (latch.acts(KEY_LEFT)) {
            column = std::max(column - 1, 0);
            if (column == 0 && first_pick) column = 1;
        } else if (latch.acts(KEY_RIGHT)) {
            column = column + 1 > 3 ? 0 : column + 1;  // wraps, unlike the other three
            if (column > 2 && first_pick) column = 2;
        } else if (latch.acts(KEY_UP)) {
            row = std::max(row - 1, 0);
            if (row == 0 && first_pick) row = 1;
        } else if (latch.acts(KEY_DOWN)) {
            row = std::min(row + 1, 3);
            if (row > 2 && first_pick) row = 2;
        } else {
            latch.clear_when_up();
        }

        if (ring_taken == ring_coin_count) {  // the whole ring in one turn loses
            game_over = true;
            return false;
        }
        if (sum > target) target = saturating_add(target, core_value);  // one step a tick
        if (++ticks == ticks_per_second) {
            ticks = 0;
            if (--seconds == 0) {
                game_over = true;
                return false;
            }
        }
        if (sum > 0) first_pick = false;
        return true;
    };
    const auto compose = [&] {
        gfx->draw_game(column, row, number_of_turn, quota, seconds, sum, core_value, target);
    };
    run_screen(*gfx, finished, tick, compose);
    if (game_over) return;

    quota += ring_taken;
    if (down(KEY_ESC) || close_requested) aborted = true;
}

// One press shows the manual once: wait for Enter to be let go before going
// on. The menu goes on meanwhile however long the desktop takes.
void Game::open_manual() {
    int width = 0, height = 0;
    if (get_desktop_resolution(&width, &height) != 0) height = 0;
    show_manual(height);
    wait_until_up(KEY_ENTER);
}
