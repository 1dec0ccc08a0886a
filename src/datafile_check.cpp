#include "datafile_check.h"

#include <allegro.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "files.h"

namespace {

// Reads big-endian fields from a byte range, failing once past its end.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;

    size_t left() const { return ok ? size_t(end - p) : 0; }
    bool take(size_t n) {
        if (!ok || left() < n) return ok = false;
        p += n;
        return true;
    }
    uint32_t u32() {
        if (!take(4)) return 0;
        return uint32_t(p[-4]) << 24 | uint32_t(p[-3]) << 16 | uint32_t(p[-2]) << 8 | p[-1];
    }
    int16_t s16() {
        if (!take(2)) return 0;
        return int16_t(uint16_t(p[-2] << 8 | p[-1]));
    }
    uint8_t u8() { return take(1) ? p[-1] : 0; }
};

// Undoes Allegro's LZSS packing (a 4096-byte window that starts zeroed,
// matches of 3 to 18 bytes), producing at most `limit` bytes.
std::vector<uint8_t> unpack(const uint8_t* p, const uint8_t* end, size_t limit) {
    constexpr int N = 4096, F = 18;
    uint8_t window[N] = {};
    int r = N - F;
    unsigned flags = 0;
    std::vector<uint8_t> out;
    auto put = [&](uint8_t c) {
        out.push_back(c);
        window[r] = c;
        r = (r + 1) & (N - 1);
    };
    while (p < end && out.size() <= limit) {
        if (((flags >>= 1) & 256) == 0) {
            flags = *p++ | 0xFF00;
            if (p == end) break;
        }
        if (flags & 1) {
            put(*p++);
        } else {
            if (end - p < 2) break;
            const int i = p[0] | (p[1] & 0xF0) << 4, j = (p[1] & 0x0F) + 2;
            p += 2;
            for (int k = 0; k <= j; ++k) put(window[(i + k) & (N - 1)]);
        }
    }
    return out;
}

size_t bitmap_bytes(int bits) {
    switch (bits) {
        case 8: return 1;
        case 15:
        case 16: return 2;
        case 24:
        case 32: return 3;   // stored without the padding byte
        case -32: return 4;  // with alpha
        default: return 0;
    }
}

struct Walk {
    DatafileFacts facts;
    // What to ask of each object beyond its extent.
    bool (*content)(Walk&, uint32_t type, Reader);
    // The start of a plainly stored file, for the offsets of its objects.
    const uint8_t* plain = nullptr;
};

// The header of an object of the asset file promises what it holds.
bool asset_content_fits(Walk& walk, uint32_t type, Reader r) {
    const size_t size = r.left();
    // Compiled sprites are stored as bitmaps; Allegro frees one twice when
    // its bitmap is damaged. RLE sprites and fonts, which the game never
    // uses either, are parsed too and not checked here: refused.
    if (type == DAT_RLE_SPRITE || type == DAT_FONT) return false;
    if (type == DAT_BITMAP || type == DAT_C_SPRITE || type == DAT_XC_SPRITE) {
        const int bits = r.s16();
        const uint64_t w = uint16_t(r.s16()), h = uint16_t(r.s16());
        if (bits != 16) walk.facts.other_depths = true;
        return r.ok && bitmap_bytes(bits) && w > 0 && h > 0 && w * h * bitmap_bytes(bits) == size - 6;
    }
    if (type == DAT_SAMPLE) return sample_plausible(r.p, size);
    if (type == DAT_MIDI) return midi_plausible(r.p, size);
    return true;
}

// A GUS patch: a 239-byte header, then each waveform's 96-byte header
// (its length at offset 8, little-endian) followed by its data.
bool patch_content_fits(Walk&, uint32_t type, Reader r) {
    if (type != DAT_PATCH) return true;
    if (r.left() < 239) return false;
    const uint8_t* base = r.p;
    const size_t size = r.left();
    size_t at = 239;
    for (int wave = 0; wave < base[198]; ++wave) {
        if (size - at < 96) return false;
        const uint8_t* h = base + at + 8;
        const uint64_t length = h[0] | h[1] << 8 | h[2] << 16 | uint64_t(h[3]) << 24;
        at += 96;
        if (length > size - at) return false;
        at += size_t(length);
    }
    return true;
}

bool objects_fit(Walk& walk, Reader& r, int depth);

bool object_fits(Walk& walk, Reader& r, int depth) {
    uint32_t type = r.u32();
    while (r.ok && type == DAT_PROPERTY) {
        // Allegro ends its list of properties with this type: a property of
        // it hides the ones before and is never freed.
        if (r.u32() == uint32_t(DAT_END)) return false;
        r.take(r.u32());
        type = r.u32();
    }
    // Allegro marks the empty slots of its table of loaders with this type
    // and no loader: an object of it would be loaded by calling nothing.
    if (type == uint32_t(DAT_END)) return false;
    const uint32_t stored = r.u32();
    const int32_t unpacked = int32_t(r.u32());
    if (!r.ok || stored > r.left()) return false;
    Reader data{r.p, r.p + stored};
    r.take(stored);
    std::vector<uint8_t> expanded;
    if (unpacked < 0) {  // compressed on its own
        const size_t claimed = size_t(-int64_t(unpacked));
        if (claimed > size_t(max_data_bytes)) return false;
        expanded = unpack(data.p, data.end, claimed);
        if (expanded.size() != claimed) return false;
        data = Reader{expanded.data(), expanded.data() + expanded.size()};
    } else if (uint32_t(unpacked) != stored) {
        return false;
    }
    if (walk.plain && depth == 0)
        walk.facts.objects.push_back({type, unpacked < 0 ? -1 : long(data.p - walk.plain)});
    if (type == DAT_FILE) return objects_fit(walk, data, depth + 1) && data.left() == 0;
    return walk.content(walk, type, data);
}

bool objects_fit(Walk& walk, Reader& r, int depth) {
    if (depth > 8) return false;
    const uint32_t count = r.u32();
    if (!r.ok || count > r.left() / 12) return false;  // each object takes 12 bytes at least
    for (uint32_t i = 0; i < count; ++i)
        if (!object_fits(walk, r, depth)) return false;
    return true;
}

// Bytes after the last object are allowed: Allegro never reads them.
void walk_file(const char* path, Walk& walk) {
    // Mapped, not copied: the check runs on every start, before Allegro
    // reads the same pages again.
    const int fd = open_regular(path, O_RDONLY, max_data_bytes);
    if (fd < 0) return;
    struct stat st;
    void* map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(map);
    Reader r{bytes, bytes + st.st_size};
    const uint32_t magic = r.u32();
    if (magic == uint32_t(F_PACK_MAGIC)) {  // compressed as a whole
        const std::vector<uint8_t> whole = unpack(r.p, r.end, size_t(max_data_bytes));
        Reader u{whole.data(), whole.data() + whole.size()};
        walk.facts.well_formed = whole.size() <= size_t(max_data_bytes) && u.u32() == uint32_t(DAT_MAGIC) &&
                                 objects_fit(walk, u, 0);
    } else {
        walk.plain = bytes;
        walk.facts.well_formed =
            magic == uint32_t(F_NOPACK_MAGIC) && r.u32() == uint32_t(DAT_MAGIC) && objects_fit(walk, r, 0);
    }
    auto& objects = walk.facts.objects;
    const bool nested = std::any_of(objects.begin(), objects.end(),
                                    [](const auto& o) { return o.type == uint32_t(DAT_FILE); });
    if (!walk.facts.well_formed || nested) objects.clear();
    munmap(map, size_t(st.st_size));
}

// A variable-length quantity as the MIDI player reads it: at most four bytes.
bool var_len(Reader& r, uint64_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = r.u8();
        if (!r.ok) return false;
        value = value << 7 | (c & 0x7F);
        if (!(c & 0x80)) return true;
    }
    return false;
}

// One track, read the way Allegro's player and patch scanner read it. Both
// follow the bytes without bounds, index tables with data bytes, and stop
// only at the end-of-track event, so the track must end with exactly that.
// Adds the track's length in ticks.
bool track_plausible(Reader r, int divisions, uint64_t& ticks) {
    uint8_t running = 0;
    bool first = true;
    for (;;) {
        uint64_t delta;
        // The patch scanner reads the first delta as if it were an event: a
        // first delta of more than one byte throws it off the events.
        const uint8_t* delta_start = r.p;
        if (!var_len(r, delta) || (first && *delta_start & 0x80)) return false;
        first = false;
        ticks += delta;
        uint8_t event = r.u8();
        if (!r.ok) return false;
        if (event & 0x80) {
            if (event != 0xF0 && event != 0xF7 && event != 0xFF) running = event;
        } else {
            if (!running) return false;
            event = running;
            --r.p;  // the byte was the first data byte
        }
        auto data_bytes = [&](int n) {
            for (int i = 0; i < n; ++i)
                if (r.u8() & 0x80 || !r.ok) return false;  // notes and programs index 128-entry tables
            return true;
        };
        switch (event >> 4) {
            case 0x8:
            case 0x9:
            case 0xA:
            case 0xB:
            case 0xE:
                if (!data_bytes(2)) return false;
                break;
            case 0xC:
            case 0xD:
                if (!data_bytes(1)) return false;
                break;
            default: {
                uint64_t length = 0;
                if (event == 0xF0 || event == 0xF7) {
                    if (!var_len(r, length) || !r.take(size_t(length))) return false;
                } else if (event == 0xF2) {
                    if (!r.take(2)) return false;
                } else if (event == 0xF3) {
                    if (!r.take(1)) return false;
                } else if (event == 0xFF) {
                    const uint8_t meta = r.u8();
                    if (!var_len(r, length) || length > r.left()) return false;
                    if (meta == 0x2F) return r.left() == length;
                    if (meta == 0x51) {
                        // The player divides by the tempo it derives; below
                        // one timer unit a beat the piece never advances.
                        if (length < 3) return false;
                        const long tempo = r.p[0] << 16 | r.p[1] << 8 | r.p[2];
                        if ((tempo / 1000) * (TIMERS_PER_SECOND / 1000) / divisions < 1) return false;
                    }
                    r.take(size_t(length));
                }
            }
        }
    }
}

}  // namespace

bool midi_plausible(const uint8_t* data, size_t size) {
    Reader r{data, data + size};
    const int divisions = r.s16();
    if (!r.ok || divisions <= 0) return false;  // the player divides by it
    uint64_t longest = 0;
    for (int track = 0; track < 32; ++track) {
        const uint32_t length = r.u32();
        if (!r.ok || length > r.left()) return false;
        Reader t{r.p, r.p + length};
        r.take(length);
        if (length == 0) continue;  // no track: the player skips it
        uint64_t ticks = 0;
        if (!track_plausible(t, divisions, ticks)) return false;
        if (ticks > longest) longest = ticks;
    }
    // A looping piece of no length restarts for ever inside the timer.
    return r.ok && longest > 0;
}

bool sample_plausible(const uint8_t* data, size_t size) {
    Reader r{data, data + size};
    const int bits = r.s16();
    r.s16();  // frequency
    const uint64_t length = r.u32();
    const int depth = std::abs(bits);
    return r.ok && (depth == 8 || depth == 16) && length * (bits < 0 ? 2 : 1) * (depth / 8) <= size - 8;
}

DatafileFacts check_datafile(const char* path) {
    Walk walk{{}, asset_content_fits};
    walk_file(path, walk);
    return walk.facts;
}

bool patch_set_plausible(const char* path) {
    Walk walk{{}, patch_content_fits};
    walk_file(path, walk);
    return walk.facts.well_formed;
}
