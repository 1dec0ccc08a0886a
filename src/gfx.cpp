#include "gfx.h"

#include "bitmap_reader.h"
#include "coin.h"
#include "datafile_check.h"

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kinds[asset_item_count] = {
    DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_SAMPLE, DAT_SAMPLE,
    DAT_BITMAP, DAT_BITMAP, DAT_SAMPLE, DAT_BITMAP, DAT_MIDI,   DAT_SAMPLE,
};

std::string number(long long n) {
    std::ostringstream s;
    s << n;
    return s.str();
}

// DIGMID looks for its patches beside the executable, or at an absolute path
// given in the config; point it at the set in the working directory. The
// setting is an override, which Allegro never writes back into the
// player's configuration. Returns the MIDI driver to ask for: none where a
// patch set is there but would hang or exhaust the synthesiser.
int use_patches_from_working_directory() {
    struct stat st;
    if (lstat(patch_file, &st) != 0) return MIDI_AUTODETECT;
    if (!patch_set_plausible(patch_file)) return MIDI_NONE;
    char dir[PATH_MAX];
    if (!getcwd(dir, sizeof dir)) return MIDI_AUTODETECT;
    const std::string path = std::string(dir) + "/" + patch_file;
    if (path.find_first_of("\r\n") != std::string::npos) return MIDI_AUTODETECT;  // would break the setting's line
    const std::string setting = "[sound]\npatches = " + path + "\n";
    override_config_data(setting.c_str(), int(setting.size()));
    return MIDI_AUTODETECT;
}

}  // namespace

bool asset_kinds_ok(const DATAFILE* data) {
    if (!data) return false;
    for (int i = 0; i < asset_item_count; ++i)
        if (data[i].type == DAT_END || data[i].type != kinds[i] || !data[i].dat) return false;
    return true;
}

GFX::GFX() {
    set_color_depth(16);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) != 0)
        fail("Morvath could not open its 800 x 600 window in 16-bit colour.");
    set_window_title("Morvath");

    buffer = create_bitmap(800, 600);
    if (!buffer) fail("I should consider buying a new computer");
    clear_bitmap(buffer);  // new bitmaps hold whatever memory held

    const DatafileFacts facts = check_datafile(asset_file);
    use_row_bitmap_reader(!facts.other_depths);
    if (facts.well_formed) main_data = load_datafile(asset_file);
    if (bitmaps_refused() && main_data) {
        unload_datafile(main_data);
        main_data = nullptr;
    }
    if (!asset_kinds_ok(main_data)) fail("Never. Never. Mess. With. Datafiles. Idiot.");

    white = makecol(255, 255, 255);
    red = makecol(255, 0, 0);

    alfont_init();
    omicron = alfont_load_font(font_file);
    if (!omicron) fail("It was indeed a splendid idea to delete a critical font.");

    install_sound(DIGI_AUTODETECT, use_patches_from_working_directory(), nullptr);
    // Load the whole (small) patch set now: otherwise DIGMID reopens it on
    // every play_midi and leaks the file each time, so a long session would
    // run out of file descriptors.
    load_midi_patches();
    set_volume(255, 255);
    play_sample(static_cast<SAMPLE*>(main_data[item_startup_sound].dat), 255, 127, 1000, 0);
}

GFX::~GFX() {
    destroy_bitmap(buffer);
    unload_datafile(main_data);
    alfont_destroy_font(omicron);
    alfont_exit();
    allegro_exit();
    exit(0);
}

void GFX::fail(const char* message) {
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    allegro_message("%s", message);
    exit(1);
}

void GFX::buffer_to_screen() {
    draw_sprite(screen, buffer, 0, 0);
    clear_bitmap(buffer);
    ++frames_presented;
}

void GFX::play_sound(int item) {
    play_sample(static_cast<SAMPLE*>(main_data[item].dat), 255, rand() % 255, 1000, 0);
}

void GFX::midi_play(int item) { play_midi(static_cast<MIDI*>(main_data[item].dat), TRUE); }

void GFX::midi_stop() { stop_midi(); }

void GFX::pass_coin(Coin* coin, int x, int y) { coins[x][y] = coin; }

void GFX::text(const char* s, int size, int x, int y, int colour) {
    alfont_set_font_size(omicron, size);
    alfont_textout_ex(buffer, omicron, s, x, y, colour, -1);
}

void GFX::text_centre(const char* s, int size, int x, int y, int colour) {
    alfont_set_font_size(omicron, size);
    alfont_textout_centre_ex(buffer, omicron, s, x, y, colour, -1);
}

void GFX::text_right(const char* s, int size, int x, int y, int colour) {
    alfont_set_font_size(omicron, size);
    alfont_textout_right_ex(buffer, omicron, s, x, y, colour, -1);
}

void GFX::main_menu_to_buffer(int selection, int hiscore) {
    sprite(item_title, 100, 50);
    sprite(item_menu_mark, 325, 200 + 80 * selection);
    text_centre("play", 70, 400, 240, white);
    text_centre("help", 70, 400, 320, white);
    text_centre("quit", 70, 400, 400, white);
    text_centre(("Your current hiscore is " + number(hiscore) + ".").c_str(), 45, 400, 490, white);
    text_right("game design and programming by Kireth_Vo", 20, 780, 560, white);
}

void GFX::select_entries_to_buffer(int cursor, int values[4]) {
    sprite(item_title, 100, 50);
    text_centre("Select your entry coins.", 50, 400, 220, white);
    if (cursor == 4)
        sprite(item_menu_mark, 325, 450);
    else
        sprite(item_value_mark, 350, 290 + 50 * cursor);
    for (int i = 0; i < 4; ++i) text_centre(number(values[i]).c_str(), 50, 400, 290 + 50 * i, white);
    text_centre("continue", 50, 400, 500, white);
}

void GFX::game_over_to_buffer() { text_centre("Game Over", 70, 400, 280, white); }

void GFX::won_to_buffer(int quota) {
    text_centre("You broke the morvath!", 50, 400, 200, white);
    text_centre(("You scored " + number(quota) + " quota.").c_str(), 50, 400, 280, white);
}

void GFX::draw_game(int column, int row, int number_of_turn, int quota, int seconds, int sum, int core_value,
                    int target) {
    sprite(item_background, 0, 0);
    sprite(item_cursor, cell_left(column), cell_top(row));
    text_centre(number(core_value).c_str(), 80, 305, 186, makecol(0, 0, 0));
    for (int x = 0; x < board_size; ++x)
        for (int y = 0; y < board_size; ++y) {
            const Coin& c = *coins[x][y];
            if (c.Value() <= 0) continue;
            sprite(is_entry_cell(x, y) ? item_entry_coin : item_ring_coin, cell_left(x), cell_top(y));
            text_centre(number(c.Value()).c_str(), 70, cell_number_x(x), cell_top(y), c.Selected() ? red : white);
        }
    text("turns:", 40, 600, 50, white);
    text_right((number(number_of_turn) + "/15").c_str(), 40, 750, 90, white);
    text("quota:", 40, 600, 130, white);
    text_right(number(quota).c_str(), 40, 750, 170, white);
    text("timer:", 40, 600, 210, white);
    text_right(number(seconds).c_str(), 40, 750, 250, white);
    text("sum:", 40, 600, 290, white);
    text_right(number(sum).c_str(), 40, 750, 330, white);
    text("next:", 40, 600, 370, white);
    // Widened: with outlandish entry values the target may sit near INT_MAX.
    text_right((number(target) + " " + number(static_cast<long long>(target) + core_value)).c_str(), 40, 750, 410,
               white);
}
