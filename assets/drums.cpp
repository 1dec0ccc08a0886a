// Copies a drum patch so that it sounds at the pitch it was recorded at.
//
// usage: mrv_retune KEY IN.pat OUT.pat
//
// DIGMID plays a drum at its sample's rate scaled by the pitch of the key
// that strikes it over the sample's root pitch. Freepats records some drums
// with their root elsewhere (its kick at middle C, struck at key 36, would
// sound two octaves down, a rumble under anything a speaker plays), so the
// copy's root is set to the key's own pitch. DIGMID also places a drum
// where its patch says, whatever the channel's pan; the copy stands in the
// middle (the balance goes from 0 to 15, so 7 is as near as it gets).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A GUS patch: a 129-byte header, an instrument header (63), a layer
// header (47) whose byte 6 counts the waveforms, then each waveform's
// 96-byte header followed by its data.
constexpr size_t header_bytes = 129, instrument_bytes = 63, layer_bytes = 47, wave_header_bytes = 96;
constexpr size_t waves_at = header_bytes + instrument_bytes + 6;
constexpr size_t first_wave_at = header_bytes + instrument_bytes + layer_bytes;
constexpr size_t data_length_at = 8, root_at = 30, balance_at = 36;  // within a waveform's header
constexpr uint8_t middle = 7;
constexpr size_t largest_patch = 16 << 20;

uint32_t get_le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void put_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

[[noreturn]] void fail(const std::string& what) {
    fprintf(stderr, "mrv_retune: %s\n", what.c_str());
    exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s KEY IN.pat OUT.pat\n", argv[0]);
        return 2;
    }
    const int key = atoi(argv[1]);
    if (key < 0 || key > 127) fail(std::string("no such key: ") + argv[1]);
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) fail(std::string("cannot read ") + argv[2]);
    std::vector<uint8_t> patch;
    for (std::istreambuf_iterator<char> c(in), end; c != end && patch.size() <= largest_patch; ++c)
        patch.push_back(uint8_t(*c));
    if (patch.size() > largest_patch) fail(std::string(argv[2]) + " is too large for a patch");
    if (patch.size() < first_wave_at || memcmp(patch.data(), "GF1PATCH1", 9) != 0)
        fail(std::string(argv[2]) + " is no GUS patch");

    // Pitches in thousandths of a hertz, as the patch and DIGMID hold them.
    const uint32_t root = uint32_t(std::lround(440000.0 * std::pow(2.0, (key - 69) / 12.0)));
    size_t at = first_wave_at;
    for (int wave = 0, waves = patch[waves_at]; wave < waves; ++wave) {
        if (patch.size() - at < wave_header_bytes) fail(std::string(argv[2]) + " is cut short");
        const uint32_t length = get_le32(patch, at + data_length_at);
        put_le32(patch, at + root_at, root);
        patch[at + balance_at] = middle;
        at += wave_header_bytes;
        if (patch.size() - at < length) fail(std::string(argv[2]) + " is cut short");
        at += length;
    }

    FILE* out = fopen(argv[3], "wb");
    if (!out) fail(std::string("cannot write ") + argv[3]);
    const bool written = fwrite(patch.data(), 1, patch.size(), out) == patch.size();
    if (fclose(out) != 0 || !written) {
        remove(argv[3]);
        fail(std::string("cannot write ") + argv[3]);
    }
    return 0;
}
