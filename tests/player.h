// A scripted player for whole games: reads the board at the start of each
// turn and plays it to a win.
#pragma once

#include <vector>

#include "game.h"
#include "harness.h"

namespace harness {

// What the player saw and did in one turn.
struct TurnRecord {
    int core = 0;
    int ring_values[12] = {};  // column by column, as at the start of the turn
    int takes = 0;
    int ring_taken = 0;
};

// Plays as a careful player: reads the board at the start of each turn and
// takes the shortest run of coins, the first an entry coin, whose sum first
// becomes a multiple of the core value at its last coin.
class Player {
public:
    explicit Player(Driver& d) : drive(d) {}

    // Waits until the turn loop is drawing, so the board can be read.
    bool settle() {
        const long f = probes::frames_presented;
        return harness::wait_for([&] { return probes::frames_presented > f + 1; });
    }

    bool find_plan(int core, std::vector<Cell>& path, std::vector<Cell>& best, int sum) {
        if (!path.empty() && sum % core == 0) {
            if (best.empty() || path.size() < best.size()) best = path;
            return true;
        }
        if (path.size() >= 4 || (!best.empty() && path.size() + 1 >= best.size())) return false;
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
                if (path.empty() && !is_entry_cell(x, y)) continue;
                const Coin& c = *game().coins[x][y];
                bool used = false;
                for (const Cell& p : path) used |= p.column == x && p.row == y;
                if (used || c.Value() <= 0) continue;
                path.push_back({x, y});
                find_plan(core, path, best, sum + c.Value());
                path.pop_back();
            }
        return !best.empty();
    }

    bool move_to(int x, int y) {
        while (column != x) {
            if (!drive.press_and_release(column < x ? KEY_RIGHT : KEY_LEFT, 1)) return false;
            column += column < x ? 1 : -1;
        }
        while (row != y) {
            if (!drive.press_and_release(row < y ? KEY_DOWN : KEY_UP, 1)) return false;
            row += row < y ? 1 : -1;
        }
        return true;
    }

    // Plays the current turn to a win; false if no win was found.
    bool win_turn(TurnRecord& record) {
        if (!settle()) return false;
        const int turn_number = game().number_of_turn;
        record.core = game().core_value;
        int i = 0;
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
                if (!is_entry_cell(x, y)) record.ring_values[i++] = game().coins[x][y]->Value();
        std::vector<Cell> path, plan;
        if (!find_plan(record.core, path, plan, 0)) return false;
        column = 1;
        row = 1;
        for (size_t k = 0; k < plan.size(); ++k) {
            if (!move_to(plan[k].column, plan[k].row)) return false;
            record.takes++;
            record.ring_taken += !is_entry_cell(column, row);
            if (k + 1 < plan.size()) {
                if (!drive.press_and_release(KEY_ENTER, 1)) return false;
            } else {
                drive.hold(KEY_ENTER);
                if (!drive.tick()) return false;
                drive.release(KEY_ENTER);
            }
        }
        // The target climbs one core value a tick until it meets the sum.
        for (int t = 0; t < 20 && game().number_of_turn == turn_number; ++t) {
            if (turn_number == 15) return true;  // the finished screen takes over
            if (!drive.tick()) return false;
        }
        return game().number_of_turn == turn_number + 1;
    }

    // Plays all fifteen turns of a game to wins; the finished screen then
    // shows. Records each turn when asked.
    bool win_game(std::vector<TurnRecord>* turns = nullptr) {
        for (int t = 1; t <= 15; ++t) {
            TurnRecord r;
            if (!win_turn(r)) return false;
            if (turns) turns->push_back(r);
        }
        return true;
    }

    Driver& drive;
    int column = 1, row = 1;
};

// A whole game from the menu, won turn by turn, through the finished screen.
inline bool play_won_game(Driver& drive) {
    if (!new_board(drive)) return false;
    Screen loop([] { make_game().game_loop(); });
    Player player(drive);
    const bool won = player.win_game();
    speed_counter += 400;  // the finished screen's 378 ticks and more
    const bool ended = loop.join();
    speed_counter = 0;
    return won && ended;
}

}  // namespace harness
