/*
 * Walks a datafile's layout to find where its objects stand, and splices a new body in at those
 * offsets, with numbers stored high byte first. Nothing checks bounds, so the file must be well
 * formed and the index in range.
 */
#include "datafile_bytes.h"

namespace datafile_bytes {

std::string be16(int v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }
std::string be32(uint32_t v) { return be16(int(v >> 16)) + be16(int(v & 0xFFFF)); }

namespace {
uint32_t at32(const std::string& s, size_t i) {
    // Each byte passes through uint8_t, or a char above 0x7F could be sign-extended and spoil the
    // higher bytes.
    return uint32_t(uint8_t(s[i])) << 24 | uint32_t(uint8_t(s[i + 1])) << 16 |
           uint32_t(uint8_t(s[i + 2])) << 8 | uint8_t(s[i + 3]);
}
}  // namespace

std::vector<Object> objects(const std::string& file) {
    std::vector<Object> found;
    const uint32_t count = at32(file, 8);
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        while (file.compare(at, 4, "prop") == 0) {
            if (file.compare(at + 4, 4, "NAME") == 0) name = file.substr(at + 12, at32(file, at + 8));
            // Two tags and a length take 12 bytes, then comes the value: a NAME of "ABC" moves on
            // by 15.
            at += 12 + at32(file, at + 8);
        }
        const size_t size = at32(file, at + 4);
        found.push_back({at, at + 12, size, name});
        at += 12 + size;
    }
    return found;
}

std::string with_body(const std::string& file, int index, const std::string& body, bool compressed) {
    const Object o = objects(file)[size_t(index)];
    std::string stored = body;
    if (compressed) {
        // Every flag bit set: eight literal bytes follow each flag byte.
        stored.clear();
        for (size_t i = 0; i < body.size(); i += 8) stored += char(0xFF) + body.substr(i, 8);
    }
    // A negative unpacked size marks a compressed body: ten bytes are stored as 12, with two flag
    // bytes, and -10 here.
    const uint32_t unpacked = compressed ? uint32_t(-int64_t(body.size())) : uint32_t(body.size());
    return file.substr(0, o.header + 4) + be32(uint32_t(stored.size())) + be32(unpacked) + stored +
           file.substr(o.body + o.size);
}

std::string midi(int divisions, const std::vector<std::string>& tracks) {
    std::string s = be16(divisions);
    // All 32 slots are written and further tracks dropped; with no tracks the body is 2 + 32 * 4 =
    // 130 bytes.
    for (size_t i = 0; i < 32; ++i) {
        const std::string t = i < tracks.size() ? tracks[i] : "";
        s += be32(uint32_t(t.size())) + t;
    }
    return s;
}

}  // namespace datafile_bytes
