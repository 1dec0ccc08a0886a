#include "bitmap_reader.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <cstdint>

namespace {

bool refused = false;

// Pixels are stored as little-endian 5-6-5 words.
uint16_t from_file(uint16_t stored) {
    const auto* b = reinterpret_cast<const uint8_t*>(&stored);
    return uint16_t(b[0] | b[1] << 8);
}

void* read_bitmap(PACKFILE* f, long size) {
    const int bits = int16_t(pack_mgetw(f));
    const int w = pack_mgetw(f);
    const int h = pack_mgetw(f);
    if (bits != 16 || w <= 0 || h <= 0 || 6 + 2L * w * h > size) {
        refused = true;
        BITMAP* stand_in = create_bitmap_ex(16, 1, 1);
        if (stand_in) clear_bitmap(stand_in);
        return stand_in;
    }
    BITMAP* bmp = create_bitmap_ex(16, w, h);
    if (!bmp) return nullptr;  // out of memory: nothing else would load either
    // The screen's 16-bit layout is 5-6-5 too on every X server seen, but
    // Allegro lets the driver choose it.
    const bool same_layout =
        makecol16(255, 0, 0) == 0xF800 && makecol16(0, 255, 0) == 0x07E0 && makecol16(0, 0, 255) == 0x001F;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(bmp->line[y]);
        if (pack_fread(row, 2L * w, f) != 2L * w) {
            refused = true;
            clear_bitmap(bmp);
            return bmp;
        }
        for (int x = 0; x < w; ++x) {
            const unsigned c = from_file(row[x]);
            row[x] = same_layout ? uint16_t(c)
                                 : uint16_t(makecol16(_rgb_scale_5[c >> 11], _rgb_scale_6[(c >> 5) & 0x3F],
                                                      _rgb_scale_5[c & 0x1F]));
        }
    }
    return bmp;
}

void destroy(void* bmp) { destroy_bitmap(static_cast<BITMAP*>(bmp)); }

}  // namespace

void use_row_bitmap_reader(bool on) {
    // Allegro's own reader, kept from before the first replacement.
    static void* (*allegros)(PACKFILE*, long) = nullptr;
    static void (*allegros_destroy)(void*) = nullptr;
    if (!allegros)
        for (int i = 0; i < MAX_DATAFILE_TYPES; ++i)
            if (_datafile_type[i].type == DAT_BITMAP && _datafile_type[i].load != read_bitmap) {
                allegros = _datafile_type[i].load;
                allegros_destroy = _datafile_type[i].destroy;
            }
    if (on)
        register_datafile_object(DAT_BITMAP, read_bitmap, destroy);
    else if (allegros)
        register_datafile_object(DAT_BITMAP, allegros, allegros_destroy);
}

bool bitmaps_refused() {
    const bool was = refused;
    refused = false;
    return was;
}
