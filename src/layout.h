// Where the screens put things, in pixels of the 800 x 600 screen. The
// generator draws the art to these places too: the board picture's sockets
// and the coin sprites line up with the cells, its medallion with the core
// value, its frame with the side panel, the marks with their words.
#pragma once

constexpr int screen_width = 800, screen_height = 600;

// The title picture, drawn first on the menu and the entry screen.
constexpr int title_left = 100, title_top = 50;

// Board cells: the top-left corner of cell (column, row). A coin's sprite is
// drawn there, and its number, at coin_number_size, from the cell's top,
// centred number_offset px right of its left edge.
constexpr int cell_left(int column) { return 52 + 140 * column; }
constexpr int cell_top(int row) { return 42 + 100 * row; }
constexpr int number_offset = 40;
constexpr int cell_number_x(int column) { return cell_left(column) + number_offset; }
constexpr int coin_number_size = 70;

// The core value: centred on core_value_x, from core_value_top down.
constexpr int core_value_x = 305, core_value_top = 186, core_value_size = 80;

// The side panel: labels from panel_label_x, values ending at panel_value_x,
// one line every panel_line px from panel_top (label, value, label, ...).
constexpr int panel_label_x = 600, panel_value_x = 750;
constexpr int panel_top = 50, panel_line = 40, panel_text_size = 40;
constexpr int panel_line_top(int line) { return panel_top + panel_line * line; }

// Menu and entry-screen words are centred on the screen.
constexpr int words_x = 400;

// Menu: play, help and quit one under the other; the menu mark's picture
// starts 40 px above its word. Under them the hiscore line, and the credit
// line ends at the screen's lower right.
constexpr int menu_word_size = 70;
constexpr int hiscore_line_size = 45, hiscore_line_top = 490;
constexpr int credit_size = 20, credit_right = 780, credit_top = 560;
constexpr int menu_word_top(int selection) { return 240 + 80 * selection; }
constexpr int menu_mark_left = 325;
constexpr int menu_mark_top(int selection) { return menu_word_top(selection) - 40; }

// Entry screen: four value lines, then continue; the value mark stands left
// of its line, and continue's mark is the menu mark, 50 px above the word.
constexpr int entry_word_size = 50;
constexpr int entry_heading_top = 220;
constexpr int entry_value_top(int line) { return 290 + 50 * line; }
constexpr int continue_top = 500;
constexpr int value_mark_left = 350;
constexpr int continue_mark_top = continue_top - 50;

// The outcome screens, centred: game over in one large line, a finished
// game in two.
constexpr int game_over_size = 70, game_over_top = 280;
constexpr int finished_size = 50, finished_top = 200, finished_score_top = 280;
