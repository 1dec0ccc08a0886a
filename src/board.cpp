/*
 * Rolls the core value before touching the coins, so the order of rand() calls is fixed, and adds
 * integers with clamping.
 */
#include "board.h"

#include <climits>

int deal_board(Board& coins) {
    const int core = roll_value();
    for (int x = 0; x < board_size; ++x)
        for (int y = 0; y < board_size; ++y)
            if (!is_entry_cell(x, y)) coins[x][y]->set_value();
    return core;
}

int age_board(Board& coins) {
    const int core = roll_value();
    for (int x = 0; x < board_size; ++x)
        for (int y = 0; y < board_size; ++y) coins[x][y]->change_value(is_entry_cell(x, y));
    return core;
}

int saturating_add(int a, int b) {
    // Compares before adding, as signed overflow is undefined: INT_MAX + 1 gives INT_MAX.
    if (b > 0 && a > INT_MAX - b) return INT_MAX;
    if (b < 0 && a < INT_MIN - b) return INT_MIN;
    return a + b;
}
