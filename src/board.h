// Board geometry shared by the rules, the turn and the drawing.
#pragma once

constexpr int board_size = 4;

// The four centre cells hold the entry coins; the other twelve are the ring.
constexpr bool is_entry_cell(int column, int row) {
    return (column == 1 || column == 2) && (row == 1 || row == 2);
}

// Top-left corner of a cell on screen; the coin's number is centred 40 px
// right of it.
constexpr int cell_left(int column) { return 52 + 140 * column; }
constexpr int cell_top(int row) { return 42 + 100 * row; }
constexpr int cell_number_x(int column) { return cell_left(column) + 40; }
