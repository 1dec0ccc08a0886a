// Makes every picture, sound and the tune of the game from code.
//
// usage: mrv_assetgen OUTPUT_DIR FONT.ttf
// Writes each asset item's source file (named as asset_items.h says) and the
// desktop icon; the build packs the items into the asset file with dat.
#include <cerrno>
#include <cstdio>

#include "asset_items.h"
#include "generate.h"

namespace {

std::string out_dir;

std::string source_of(AssetItem item) { return out_dir + "/" + asset_source_file(item); }

// The icon as the window shows it (_NET_WM_ICON): for each size its width,
// its height and its pixels as 0xAARRGGBB, written as C initialisers that
// the game compiles in.
void write_icon_property(const std::string& path, ALFONT_FONT* font) {
    std::string text = "// Made by mrv_assetgen.\n";
    char word[16];
    for (int size : {16, 32, 48, 64}) {
        BITMAP* b = icon(font, size);
        text += std::to_string(size) + ", " + std::to_string(size) + ",\n";
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const int p = getpixel(b, x, y);
                const unsigned argb = p == makecol24(255, 0, 255) ? 0u
                                                                  : 0xFF000000u | unsigned(getr24(p)) << 16 |
                                                                        getg24(p) << 8 | getb24(p);
                snprintf(word, sizeof word, "0x%08X,", argb);
                text += word;
            }
            text += "\n";
        }
        destroy_bitmap(b);
    }
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s OUTPUT_DIR FONT.ttf\n", argv[0]);
        return 2;
    }
    out_dir = argv[1];
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    set_color_depth(24);
    alfont_init();
    ALFONT_FONT* font = alfont_load_font(argv[2]);
    if (!font) {
        fprintf(stderr, "cannot load font %s\n", argv[2]);
        return 1;
    }
    write_bmp(source_of(item_ring_coin), ring_coin());
    write_bmp(source_of(item_cursor), cursor());
    write_bmp(source_of(item_entry_coin), entry_coin());
    write_bmp(source_of(item_value_mark), value_mark());
    write_bmp(source_of(item_background), background());
    write_bmp(source_of(item_title), title(font));
    write_bmp(source_of(item_menu_mark), menu_mark());
    for (int size : icon_sizes)
        write_png(out_dir + "/morvath-" + std::to_string(size) + ".png", icon(font, size));
    write_icon_property(out_dir + "/icon_argb.inc", font);
    write_wav(source_of(item_take_sound), take_sound());
    write_wav(source_of(item_game_over_sound), game_over_sound());
    write_wav(source_of(item_finished_sound), finished_sound());
    write_wav(source_of(item_startup_sound), startup_sound());
    write_file(source_of(item_music), music());
    alfont_destroy_font(font);
    alfont_exit();
    return 0;
}
END_OF_MAIN()
