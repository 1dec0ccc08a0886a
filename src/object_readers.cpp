#include "object_readers.h"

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
    bool bitmap;        // or a sample
    long offset, size;  // of the object's data, header included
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
        deferred.push_back({stand_in, true, later, size});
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

// A stand-in for a sample: one frame of silence (Allegro's samples are
// unsigned: silence is the middle value).
SAMPLE* silent_moment() {
    SAMPLE* s = create_sample(16, false, 44100, 1);
    if (s) *static_cast<uint16_t*>(s->data) = 0x8000;
    return s;
}

// A sample as dat stores it: bits (negative for stereo) and frequency as
// big-endian words, the length in sample frames as a big-endian long, then
// the data, 16-bit values little-endian as Allegro keeps them in memory.
void* read_sample(PACKFILE* f, long size) {
    const int bits = int16_t(pack_mgetw(f));
    const int freq = pack_mgetw(f);
    const long len = pack_mgetl(f);
    const bool stereo = bits < 0;
    const int depth = stereo ? -bits : bits;
    const long frame = (stereo ? 2 : 1) * (depth == 16 ? 2 : 1), bytes = len * frame;
    // The header is trusted only as far as the object's size: the file may
    // have changed since it was checked.
    if ((depth != 8 && depth != 16) || freq <= 0 || len < 0 || len > (size - 8) / frame) {
        refused = true;
        return silent_moment();
    }
    const long later = deferrable();
    // A moment of silence stands in for a sample that waits.
    SAMPLE* s = create_sample(depth, stereo, freq, later >= 0 ? 1 : int(len));
    if (!s) return nullptr;
    auto* data = static_cast<uint8_t*>(s->data);
    // Allegro's samples are unsigned: silence is the middle value.
    auto silence = [&](long from, long to) {
        if (s->bits == 16)
            std::fill(reinterpret_cast<uint16_t*>(data + from), reinterpret_cast<uint16_t*>(data + to),
                      0x8000);
        else
            std::fill(data + from, data + to, 0x80);
    };
    if (later >= 0) {
        silence(0, frame);
        pack_fseek(f, int(bytes));
        deferred.push_back({s, false, later, size});
        return s;
    }
    const long got = std::max(0L, pack_fread(data, bytes, f));
    if (got < bytes) {
        refused = true;
        silence(got & ~1L, bytes);
    }
    if (s->bits == 16 && !little_endian_host()) {
        auto* values = static_cast<uint16_t*>(s->data);
        for (long i = 0; i < bytes / 2; ++i) values[i] = uint16_t(values[i] >> 8 | values[i] << 8);
    }
    return s;
}

// Reading objects back from a descriptor open_regular gave, positioned at
// an object's data: the readers above go through this without a buffer of
// Allegro's, so a sample or a row is one read.
int fd_of(void* userdata) { return *static_cast<int*>(userdata); }
long fd_read(void* p, long n, void* userdata) {
    long done = 0;
    while (done < n) {
        const ssize_t got = read(fd_of(userdata), static_cast<uint8_t*>(p) + done, size_t(n - done));
        if (got <= 0) break;
        done += got;
    }
    return done;
}
int fd_getc(void* userdata) {
    uint8_t c;
    return fd_read(&c, 1, userdata) == 1 ? c : EOF;
}
int fd_seek(void* userdata, int offset) { return lseek(fd_of(userdata), offset, SEEK_CUR) < 0 ? -1 : 0; }
const PACKFILE_VTABLE fd_vtable = {
    [](void*) { return 0; },  // the descriptor is closed by its owner
    fd_getc,
    [](int, void*) { return EOF; },
    fd_read,
    [](int, void*) { return EOF; },
    [](const void*, long, void*) { return 0L; },
    fd_seek,
    [](void*) { return 0; },
    [](void*) { return 0; },
};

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

namespace {

// Whether the file still holds, where a deferred object was, an object of
// its kind and size stored plainly: its type, then its stored and its
// unpacked size, big-endian, before its data.
bool still_there(int fd, const Deferred& d) {
    uint8_t head[12];
    if (d.offset < 12 || pread(fd, head, sizeof head, d.offset - 12) != ssize_t(sizeof head)) return false;
    auto be32 = [&](int at) {
        return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 |
               head[at + 3];
    };
    const uint32_t kind = d.bitmap ? uint32_t(DAT_BITMAP) : uint32_t(DAT_SAMPLE);
    return be32(0) == kind && be32(4) == uint32_t(d.size) && be32(8) == uint32_t(d.size) &&
           lseek(fd, d.offset, SEEK_SET) == d.offset;
}

}  // namespace

bool read_deferred_data(const char* path, DATAFILE* data) {
    plan.clear();  // the readers read everything now
    int fd = open_regular(path, O_RDONLY, max_data_bytes);
    PACKFILE* f = fd >= 0 ? pack_fopen_vtable(&fd_vtable, &fd) : nullptr;
    bool all = f != nullptr;
    // Each object on its own: one the file no longer holds keeps its
    // stand-in, and the others are read all the same.
    for (const Deferred& d : deferred) {
        DATAFILE* slot = data;
        while (slot->type != DAT_END && slot->dat != d.stand_in) ++slot;
        if (slot->type == DAT_END || !f) continue;
        void* real = nullptr;
        if (still_there(fd, d)) real = d.bitmap ? read_bitmap(f, d.size) : read_sample(f, d.size);
        // A cut-short object is left out, and its stand-in stays.
        const bool ok = real && !bitmaps_refused();
        if (real) (d.bitmap ? destroy : destroy_sample_object)(ok ? d.stand_in : real);
        if (ok) slot->dat = real;
        all = all && ok;
    }
    if (f) pack_fclose(f);
    if (fd >= 0) close(fd);
    deferred.clear();
    return all;
}

bool bitmaps_refused() {
    const bool was = refused;
    refused = false;
    return was;
}
