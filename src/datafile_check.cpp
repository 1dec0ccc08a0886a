#include "datafile_check.h"

#include <allegro.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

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
};

uint64_t bitmap_bytes(int bits) {
    switch (bits) {
        case 8: return 1;
        case 15:
        case 16: return 2;
        case 24: return 3;
        case 32:
        case -32: return 4;
        default: return 0;
    }
}

// The header of an uncompressed object promises no more than it holds.
bool content_fits(uint32_t type, Reader r) {
    const uint64_t size = r.left();
    if (type == DAT_BITMAP) {
        const int bits = r.s16();
        const uint64_t w = uint16_t(r.s16()), h = uint16_t(r.s16());
        return r.ok && bitmap_bytes(bits) && w > 0 && h > 0 && w * h * bitmap_bytes(bits) <= size - 6;
    }
    if (type == DAT_SAMPLE) {
        const int bits = r.s16();
        r.s16();  // frequency
        const uint64_t length = r.u32();
        const int depth = std::abs(bits);
        return r.ok && (depth == 8 || depth == 16) && length * (bits < 0 ? 2 : 1) * (depth / 8) <= size - 8;
    }
    if (type == DAT_MIDI) {
        r.s16();  // divisions
        for (int track = 0; track < 32; ++track)
            if (!r.take(r.u32())) return false;
        return r.ok;
    }
    return true;
}

bool objects_fit(Reader& r, int depth);

bool object_fits(Reader& r, int depth) {
    uint32_t type = r.u32();
    while (r.ok && type == DAT_PROPERTY) {
        r.u32();  // property type
        r.take(r.u32());
        type = r.u32();
    }
    const uint32_t stored = r.u32();
    const int32_t unpacked = int32_t(r.u32());
    if (!r.ok || stored > r.left()) return false;
    Reader data{r.p, r.p + stored};
    r.take(stored);
    if (unpacked < 0) return true;  // compressed on its own: only its extent is known
    if (uint32_t(unpacked) != stored) return false;
    if (type == DAT_FILE) return objects_fit(data, depth + 1) && data.left() == 0;
    return content_fits(type, data);
}

bool objects_fit(Reader& r, int depth) {
    if (depth > 8) return false;
    const uint32_t count = r.u32();
    if (!r.ok || count > r.left() / 12) return false;  // each object takes 12 bytes at least
    for (uint32_t i = 0; i < count; ++i)
        if (!object_fits(r, depth)) return false;
    return true;
}

}  // namespace

bool datafile_well_formed(const char* path) {
    // Mapped, not copied: the check runs on every start, before Allegro
    // reads the same pages again.
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st;
    void* map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(map);
    Reader r{bytes, bytes + st.st_size};
    const uint32_t magic = r.u32();
    bool ok;
    if (magic == uint32_t(F_PACK_MAGIC)) {
        // Compressed as a whole: Allegro's packfile reader undoes it.
        std::vector<uint8_t> unpacked;
        if (PACKFILE* f = pack_fopen(path, F_READ_PACKED)) {
            uint8_t chunk[1 << 16];
            long n;
            while ((n = pack_fread(chunk, sizeof chunk, f)) > 0) unpacked.insert(unpacked.end(), chunk, chunk + n);
            pack_fclose(f);
        }
        Reader u{unpacked.data(), unpacked.data() + unpacked.size()};
        ok = u.u32() == uint32_t(DAT_MAGIC) && objects_fit(u, 0) && u.left() == 0;
    } else {
        ok = magic == uint32_t(F_NOPACK_MAGIC) && r.u32() == uint32_t(DAT_MAGIC) && objects_fit(r, 0) && r.left() == 0;
    }
    munmap(map, size_t(st.st_size));
    return ok;
}
