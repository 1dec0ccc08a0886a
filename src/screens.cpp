// Composing the screens into the back buffer: the menu, the entry coins,
// the two outcomes and the board.
#include <allegro.h>

#include <string>

#include "coin.h"
#include "decimal.h"
#include "gfx.h"
#include "probes.h"
#include "rules.h"

// The item number indexes both main_data and asset_draws, so the two must stay in step. The cast
// is unchecked: the item has to be a bitmap.
void GFX::sprite(int item, int x, int y) {
    BITMAP* b = static_cast<BITMAP*>(main_data[item].dat);
    // blit copies every pixel, while draw_sprite skips those in Allegro's mask colour and lets the
    // picture beneath show through.
    if (asset_draws[item] == AssetDraw::whole)
        blit(b, buffer, 0, 0, x, y, b->w, b->h);
    else
        draw_sprite(buffer, b, x, y);
}

// The font object is shared, so its size is set on every call and no caller depends on the size
// left by another. The -1 leaves the background behind the letters undrawn.
void GFX::text(const std::string& s, int size, int x, int y, int colour, Align align) {
    if (probes::text_drawn) probes::text_drawn(s.c_str(), size, x, y, colour, int(align));
    alfont_set_font_size(omicron, size);
    switch (align) {
        case Align::left: alfont_textout_ex(buffer, omicron, s.c_str(), x, y, colour, -1); break;
        case Align::centre: alfont_textout_centre_ex(buffer, omicron, s.c_str(), x, y, colour, -1); break;
        case Align::right: alfont_textout_right_ex(buffer, omicron, s.c_str(), x, y, colour, -1); break;
    }
}

void GFX::main_menu_to_buffer(int selection, int hiscore) {
    sprite(item_title, title_left, title_top);
    sprite(item_menu_mark, menu_mark_left, menu_mark_top(selection));
    const char* const words[] = {"play", "help", "quit"};
    for (int i = 0; i < 3; ++i)
        text(words[i], menu_word_size, words_x, menu_word_top(i), white, Align::centre);
    text("Your current hiscore is " + decimal(hiscore) + ".", hiscore_line_size, words_x, hiscore_line_top,
         white, Align::centre);
    text("game design and programming by Kireth_Vo", credit_size, credit_right, credit_top, white,
         Align::right);
}

// The cursor runs from 0 to 3 over the values, and 4 stands for "continue". The values are only
// read here.
void GFX::select_entries_to_buffer(int cursor, int values[4]) {
    sprite(item_title, title_left, title_top);
    text("Select your entry coins.", entry_word_size, words_x, entry_heading_top, white, Align::centre);
    if (cursor == 4)
        sprite(item_menu_mark, menu_mark_left, continue_mark_top);
    else
        sprite(item_value_mark, value_mark_left, entry_value_top(cursor));
    for (int i = 0; i < 4; ++i)
        text(decimal(values[i]), entry_word_size, words_x, entry_value_top(i), white, Align::centre);
    text("continue", entry_word_size, words_x, continue_top, white, Align::centre);
}

// Draws no background: the words go over whatever the buffer already holds.
void GFX::game_over_to_buffer() {
    text("Game Over", game_over_size, words_x, game_over_top, white, Align::centre);
}

void GFX::won_to_buffer(int quota) {
    text("You broke the morvath!", finished_size, words_x, finished_top, white, Align::centre);
    text("You scored " + decimal(quota) + " quota.", finished_size, words_x, finished_score_top, white,
         Align::centre);
}

// Paints from back to front: the background covers the last frame, then come the cursor, the coins
// over it and the panel. The coins are read from the board, the other figures from the arguments.
void GFX::draw_game(int column, int row, int number_of_turn, int quota, int seconds, int sum, int core_value,
                    int target) {
    sprite(item_background, 0, 0);
    sprite(item_cursor, cell_left(column), cell_top(row));
    // makecol packs the colour for the current colour depth, so it is called at drawing time.
    text(decimal(core_value), core_value_size, core_value_x, core_value_top, makecol(0, 0, 0), Align::centre);
    for (int x = 0; x < board_size; ++x)
        for (int y = 0; y < board_size; ++y) {
            const Coin& c = *coins[x][y];
            // A value of zero or less marks an empty cell, where the background or the cursor
            // stays visible.
            if (c.Value() <= 0) continue;
            sprite(is_entry_cell(x, y) ? item_entry_coin : item_ring_coin, cell_left(x), cell_top(y));
            text(decimal(c.Value()), coin_number_size, cell_number_x(x), cell_top(y),
                 c.Selected() ? red : white, Align::centre);
        }
    // Widened: with outlandish entry values the target may sit near INT_MAX.
    const std::string next = decimal(target) + " " + decimal(static_cast<long long>(target) + core_value);
    const struct {
        const char* label;
        std::string value;
    } panel[] = {
        {"turns:", decimal(number_of_turn) + "/" + decimal(turns_per_game)},
        {"quota:", decimal(quota)},
        {"timer:", decimal(seconds)},
        {"sum:", decimal(sum)},
        {"next:", next},
    };
    for (int i = 0; i < 5; ++i) {
        text(panel[i].label, panel_text_size, panel_label_x, panel_line_top(2 * i), white, Align::left);
        text(panel[i].value, panel_text_size, panel_value_x, panel_line_top(2 * i + 1), white, Align::right);
    }
}
