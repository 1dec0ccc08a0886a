#include "bitmap_reader.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "files.h"

namespace {

bool refused = false;

// What the next load may leave for later, and what it left.
std::vector<long> plan;
size_t planned = 0;
struct Deferred {
    void* stand_in;
    bool bitmap;  // or a sample
    long offset;  // of its header
};
std::vector<Deferred> deferred;

// Where the data of the bitmap or sample being read lies in the file, if
// it may wait; -1 to read it now.
long deferrable() { return planned < plan.size() ? plan[planned++] : -1; }

bool little_endian_host() {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t*>(&one) == 1;
}

// Pixels are stored as little-endian 5-6-5 words.
uint16_t from_file(uint16_t stored) {
    const auto* b = reinterpret_cast<const uint8_t*>(&stored);
    return uint16_t(b[0] | b[1] << 8);
}

// From the file's little-endian 5-6-5 words to the screen's pixels.
void to_screen_layout(uint16_t* row, long n) {
    // The screen's 16-bit layout is 5-6-5 too on every X server seen, but
    // Allegro lets the driver choose it.
    const bool same_layout =
        makecol16(255, 0, 0) == 0xF800 && makecol16(0, 255, 0) == 0x07E0 && makecol16(0, 0, 255) == 0x001F;
    for (long x = 0; x < n; ++x) {
        const unsigned c = from_file(row[x]);
        row[x] = same_layout ? uint16_t(c)
                             : uint16_t(makecol16(_rgb_scale_5[c >> 11], _rgb_scale_6[(c >> 5) & 0x3F],
                                                  _rgb_scale_5[c & 0x1F]));
    }
}

// 16-bit sample values, stored little-endian, as the host keeps them.
void to_host_order(SAMPLE* s, long bytes) {
    if (s->bits != 16 || little_endian_host()) return;
    auto* values = static_cast<uint16_t*>(s->data);
    for (long i = 0; i < bytes / 2; ++i) values[i] = uint16_t(values[i] >> 8 | values[i] << 8);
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
    const long later = deferrable();
    if (later >= 0) {
        // A black pixel stands in: making the whole bitmap now would cost
        // most of what waiting saves.
        BITMAP* stand_in = create_bitmap_ex(16, 1, 1);
        if (!stand_in) return nullptr;
        clear_bitmap(stand_in);
        pack_fseek(f, int(2L * w * h));
        deferred.push_back({stand_in, true, later});
        return stand_in;
    }
    BITMAP* bmp = create_bitmap_ex(16, w, h);
    if (!bmp) return nullptr;  // out of memory: nothing else would load either
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(bmp->line[y]);
        if (pack_fread(row, 2L * w, f) != 2L * w) {
            refused = true;
            clear_bitmap(bmp);
            return bmp;
        }
        to_screen_layout(row, w);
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
    const long later = deferrable();
    // A moment of silence stands in for a sample that waits.
    SAMPLE* s = create_sample(stereo ? -bits : bits, stereo, freq, later >= 0 ? 1 : int(len));
    if (!s) return nullptr;
    const long bytes = s->len * (stereo ? 2 : 1) * (s->bits == 16 ? 2 : 1);
    auto* data = static_cast<uint8_t*>(s->data);
    const uint8_t silence = s->bits == 16 ? 0 : 0x80;
    if (later >= 0) {
        std::fill(data, data + bytes, silence);
        pack_fseek(f, int(len * (stereo ? 2 : 1) * (s->bits == 16 ? 2 : 1)));
        deferred.push_back({s, false, later});
        return s;
    }
    const long got = std::max(0L, pack_fread(data, bytes, f));
    std::fill(data + got, data + bytes, silence);  // should the data fall short
    to_host_order(s, bytes);
    return s;
}

// Reads n bytes at offset, all of them or false.
bool read_at(int fd, void* to, long n, long offset) {
    auto* p = static_cast<uint8_t*>(to);
    while (n > 0) {
        const ssize_t got = pread(fd, p, size_t(n), offset);
        if (got <= 0) return false;
        p += got, n -= got, offset += got;
    }
    return true;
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

void defer_data(const std::vector<long>& offsets) {
    plan = offsets;
    planned = 0;
    deferred.clear();
}

bool read_deferred_data(const char* path, DATAFILE* data) {
    plan.clear();
    const int fd = open_regular(path, O_RDONLY, max_data_bytes);
    bool ok = fd >= 0;
    for (const Deferred& d : deferred) {
        DATAFILE* slot = data;
        while (slot->type != DAT_END && slot->dat != d.stand_in) ++slot;
        if (slot->type == DAT_END || !ok) continue;
        // The header again, as the file stores it: the check has vouched for it.
        uint8_t h[8];
        ok = read_at(fd, h, d.bitmap ? 6 : 8, d.offset);
        if (!ok) continue;
        const int bits = int16_t(h[0] << 8 | h[1]), second = h[2] << 8 | h[3];
        if (d.bitmap) {
            const int w = second, height = h[4] << 8 | h[5];
            BITMAP* b = create_bitmap_ex(16, w, height);
            ok = b && bits == 16;
            const long row = 2L * w;
            for (int y = 0; y < height && ok; ++y) {
                auto* pixels = reinterpret_cast<uint16_t*>(b->line[y]);
                ok = read_at(fd, pixels, row, d.offset + 6 + y * row);
                if (ok) to_screen_layout(pixels, w);
            }
            if (!ok && b) destroy_bitmap(b);
            if (!ok) continue;
            destroy_bitmap(static_cast<BITMAP*>(d.stand_in));
            slot->dat = b;
        } else {
            const long len = long(uint32_t(h[4]) << 24 | h[5] << 16 | h[6] << 8 | h[7]);
            const bool stereo = bits < 0;
            SAMPLE* s = create_sample(stereo ? -bits : bits, stereo, second, int(len));
            ok = s != nullptr;
            const long bytes = ok ? len * (stereo ? 2 : 1) * (s->bits == 16 ? 2 : 1) : 0;
            ok = ok && read_at(fd, s->data, bytes, d.offset + 8);
            if (!ok && s) destroy_sample(s);
            if (!ok) continue;
            to_host_order(s, bytes);
            destroy_sample(static_cast<SAMPLE*>(d.stand_in));
            slot->dat = s;
        }
    }
    if (fd >= 0) close(fd);
    deferred.clear();
    return ok;
}

bool bitmaps_refused() {
    const bool was = refused;
    refused = false;
    return was;
}
