// Makes every picture, sound and the tune of the game from code.
//
// usage: mrv_assetgen items|icons OUTPUT_DIR FONT.ttf
// items: each asset item's source file (named as asset_items.h says), which
// the build packs into the asset file with dat; icons: the desktop icon in
// each size and, from the same pictures, the window's icon data.
#include <cerrno>
#include <cstdio>

#include "asset_items.h"
#include "generate.h"

namespace {

std::string out_dir;

std::string source_of(AssetItem item) { return out_dir + "/" + asset_source_file(item); }

// The icon as the window shows it (_NET_WM_ICON): for each size its width,
// its height and its pixels as 0xAARRGGBB, as C initialisers that the game
// compiles in.
void append_icon_property(std::string& text, BITMAP* b) {
    char word[16];
    text += std::to_string(b->w) + ", " + std::to_string(b->h) + ",\n";
    for (int y = 0; y < b->h; ++y) {
        for (int x = 0; x < b->w; ++x) {
            const int p = getpixel(b, x, y);
            const unsigned argb = p == makecol24(255, 0, 255)
                                      ? 0u
                                      : 0xFF000000u | unsigned(getr24(p)) << 16 | getg24(p) << 8 | getb24(p);
            snprintf(word, sizeof word, "0x%08X,", argb);
            text += word;
        }
        text += "\n";
    }
}

void write_items(ALFONT_FONT* font) {
    write_bmp(source_of(item_ring_coin), ring_coin());
    write_bmp(source_of(item_cursor), cursor());
    write_bmp(source_of(item_entry_coin), entry_coin());
    write_bmp(source_of(item_value_mark), value_mark());
    write_bmp(source_of(item_background), background(font));
    write_bmp(source_of(item_title), title(font));
    write_bmp(source_of(item_menu_mark), menu_mark());
    write_wav(source_of(item_take_sound), take_sound());
    write_wav(source_of(item_game_over_sound), game_over_sound());
    write_wav(source_of(item_finished_sound), finished_sound());
    write_wav(source_of(item_startup_sound), startup_sound());
    write_file(source_of(item_music), music());
}

// Each size drawn once, for its PNG and, at the window's sizes, its data.
void write_icons(ALFONT_FONT* font) {
    std::string property = "// Made by mrv_assetgen.\n";
    for (int size : icon_sizes) {
        BITMAP* b = icon(font, size);
        const bool window_size = size == 16 || size == 32 || size == 48 || size == 64;
        if (window_size) append_icon_property(property, b);
        write_png(out_dir + "/morvath-" + std::to_string(size) + ".png", b);  // and lets b go
    }
    write_file(out_dir + "/icon_argb.inc", std::vector<uint8_t>(property.begin(), property.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc == 4 ? argv[1] : "";
    if (what != "items" && what != "icons") {
        fprintf(stderr, "usage: %s items|icons OUTPUT_DIR FONT.ttf\n", argv[0]);
        return 2;
    }
    out_dir = argv[2];
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    set_color_depth(24);
    alfont_init();
    ALFONT_FONT* font = alfont_load_font(argv[3]);
    if (!font) {
        fprintf(stderr, "cannot load font %s\n", argv[3]);
        return 1;
    }
    if (what == "items")
        write_items(font);
    else
        write_icons(font);
    alfont_destroy_font(font);
    alfont_exit();
    return 0;
}
END_OF_MAIN()
