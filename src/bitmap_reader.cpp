#include "bitmap_reader.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <algorithm>
#include <cstdint>

namespace {

bool refused = false;

bool little_endian_host() {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t*>(&one) == 1;
}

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

// A sample as dat stores it: bits (negative for stereo) and frequency as
// big-endian words, the length in sample frames as a big-endian long, then
// the data, 16-bit values little-endian as Allegro keeps them in memory.
void* read_sample(PACKFILE* f, long) {
    const int bits = int16_t(pack_mgetw(f));
    const int freq = pack_mgetw(f);
    const long len = pack_mgetl(f);
    const bool stereo = bits < 0;
    SAMPLE* s = create_sample(stereo ? -bits : bits, stereo, freq, int(len));
    if (!s) return nullptr;
    const long bytes = len * (stereo ? 2 : 1) * (s->bits == 16 ? 2 : 1);
    auto* data = static_cast<uint8_t*>(s->data);
    const long got = std::max(0L, pack_fread(data, bytes, f));
    std::fill(data + got, data + bytes, s->bits == 16 ? 0 : 0x80);  // silence, should the data fall short
    if (s->bits == 16 && !little_endian_host()) {
        auto* values = static_cast<uint16_t*>(s->data);
        for (long i = 0; i < bytes / 2; ++i) values[i] = uint16_t(values[i] >> 8 | values[i] << 8);
    }
    return s;
}

void destroy_sample_object(void* s) { destroy_sample(static_cast<SAMPLE*>(s)); }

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

void use_block_sample_reader() { register_datafile_object(DAT_SAMPLE, read_sample, destroy_sample_object); }

bool bitmaps_refused() {
    const bool was = refused;
    refused = false;
    return was;
}
