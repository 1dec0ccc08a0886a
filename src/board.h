// The board's cells and the two board-wide rules: dealing and ageing.
#pragma once

#include <iterator>
#include <memory>

#include "coin.h"

constexpr int board_size = 4;

// The four centre cells hold the entry coins; the other twelve are the ring.
constexpr bool is_entry_cell(int column, int row) {
    return (column == 1 || column == 2) && (row == 1 || row == 2);
}

// Where the player's four entry values go, in the order they are chosen
// and saved: upper left, lower left, upper right, lower right of the centre.
struct Cell {
    int column, row;
};
constexpr Cell entry_cells[4] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};

// The ring: taking all its coins in one turn loses the game.
constexpr int ring_coin_count = board_size * board_size - int(std::size(entry_cells));

using Board = std::unique_ptr<Coin>[board_size][board_size];

// Deals a new game: rolls the core value, then gives every ring coin a
// random value, column by column; entry coins keep the player's values.
// Returns the core value.
int deal_board(Board& coins);

// Ages the board after a turn: rolls the next core value, then applies the
// end-of-turn rule to every coin, column by column. Returns the core value.
int age_board(Board& coins);

// Sum that stops at the largest int instead of overflowing; entry values
// come from a file and may be anything.
int saturating_add(int a, int b);
