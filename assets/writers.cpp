// The file writers: Allegro's own for BMP, and small ones for PNG (stored,
// uncompressed deflate), WAV (16-bit mono PCM) and raw bytes; and the byte
// order that mrv_retune shares with them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generate.h"
#include "writers.h"

namespace {

// Does not return, so callers need no error path of their own and go on only after success.
[[noreturn]] void cannot_write(const std::string& path) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
}

void put_le16(std::vector<uint8_t>& v, uint16_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
// Grows the vector first, because set_le32 only overwrites bytes that already exist.
void put_le32(std::vector<uint8_t>& v, uint32_t x) {
    v.resize(v.size() + 4);
    set_le32(v, v.size() - 4, x);
}
void put(std::vector<uint8_t>& v, const char* text) { v.insert(v.end(), text, text + strlen(text)); }

// Works bit by bit, lowest bit first, with the reflected polynomial that PNG uses. The register
// starts as all ones and is inverted at the end.
uint32_t crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

}  // namespace

void put_be16(std::vector<uint8_t>& v, uint16_t x) { v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)}); }
void put_be32(std::vector<uint8_t>& v, uint32_t x) {
    v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
}

uint32_t get_le32(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would run
    // into the sign bit. The caller must ensure that at + 3 is inside b.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void set_le32(std::vector<uint8_t>& b, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(x >> (8 * i));
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) cannot_write(path);
    const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write. It also
    // flushes buffered bytes, so a full disk may show only here.
    if (fclose(f) != 0 || !written) cannot_write(path);
}

// Takes ownership of b: the bitmap is destroyed once saved, so the caller must not use it again.
void write_bmp(const std::string& path, BITMAP* b) {
    if (save_bitmap(path.c_str(), b, nullptr) != 0) cannot_write(path);
    destroy_bitmap(b);
}

// 8-bit RGBA, magenta fully transparent.
void write_png(const std::string& path, BITMAP* b) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < b->h; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < b->w; ++x) {
            const int p = getpixel(b, x, y);
            const bool clear = p == makecol24(255, 0, 255);
            raw.insert(raw.end(), {uint8_t(getr24(p)), uint8_t(getg24(p)), uint8_t(getb24(p)),
                                   uint8_t(clear ? 0 : 255)});
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    // A stored block's length has 16 bits, hence the 65535 limit. 100000 raw bytes become a block
    // of 65535 with final flag 0, then one of 34465 with flag 1.
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size());
        // The length, then its complement, both low byte first, unlike PNG's own big-endian
        // fields.
        z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    }
    // Adler-32 of the uncompressed bytes, not of the blocks. Both sums stay below 65521, so each
    // fits its half of the word.
    uint32_t a = 1, bsum = 0;
    for (uint8_t c : raw) a = (a + c) % 65521, bsum = (bsum + a) % 65521;
    put_be32(z, bsum << 16 | a);

    std::vector<uint8_t> file;
    put(file, "\x89PNG\r\n\x1a\n");
    // The CRC covers type and data, so those are gathered in c; the length counts the data alone.
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> c;
        put(c, type);
        c.insert(c.end(), data.begin(), data.end());
        put_be32(file, uint32_t(data.size()));
        file.insert(file.end(), c.begin(), c.end());
        put_be32(file, crc32(c));
    };
    std::vector<uint8_t> header;
    put_be32(header, uint32_t(b->w));
    put_be32(header, uint32_t(b->h));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    chunk("IHDR", header);
    chunk("IDAT", z);
    chunk("IEND", {});
    write_file(path, file);
    destroy_bitmap(b);
}

void write_wav(const std::string& path, const Samples& s) {
    const uint32_t bytes = static_cast<uint32_t>(s.size() * 2);
    std::vector<uint8_t> file;
    put(file, "RIFF");
    // The size of all that follows this field: 4 for WAVE, 24 for the format chunk, 8 for the data
    // chunk's header, then the samples.
    put_le32(file, 36 + bytes);
    put(file, "WAVEfmt ");
    put_le32(file, 16);
    put_le16(file, 1);  // PCM
    put_le16(file, 1);  // mono
    put_le32(file, sample_rate);
    put_le32(file, sample_rate * 2);
    put_le16(file, 2);
    put_le16(file, 16);
    put(file, "data");
    put_le32(file, bytes);
    // Clamping comes before scaling, since a sample beyond full scale would wrap to the opposite
    // sign. 1.0 gives 32767 and -1.0 gives -32767.
    for (double v : s) put_le16(file, uint16_t(int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767))));
    write_file(path, file);
}
