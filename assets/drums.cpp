// Copies freepats' patches into the shape the game's patch set needs.
//
// usage: mrv_retune KEY IN.pat OUT.pat              a drum, struck at KEY
//        mrv_retune --for TUNE.mid PROGRAM IN.pat OUT.pat
//                                                   an instrument (PROGRAM 1 to
//                                                   128), for the tune alone
//
// DIGMID plays a drum at its sample's rate scaled by the pitch of the key
// that strikes it over the sample's root pitch. Freepats records some drums
// with their root elsewhere (its kick at middle C, struck at key 36, would
// sound two octaves down, a rumble under anything a speaker plays), so the
// copy's root is set to the key's own pitch. DIGMID also places a drum
// where its patch says, whatever the channel's pan; the copy stands in the
// middle (the balance goes from 0 to 15, so 7 is as near as it gets). Its
// waveforms are high-passed at 25 Hz: an offset from zero, or a thump
// below hearing, is travel a small speaker wastes and no one hears.
//
// An instrument's patch holds waveforms for the whole keyboard, and DIGMID
// reads every one of them at start-up, two bytes at a time. The copy keeps
// only those DIGMID would play for the tune's notes on that program, each
// with its offset from zero taken away: for a
// note, each waveform whose range holds the note's pitch (at most five), or
// else the nearest. Kept in their order, they are chosen as before. A
// program the tune never plays keeps its shortest waveform (pat2dat always
// packs the piano).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "writers.h"

namespace {

// A GUS patch: a 129-byte header, an instrument header (63), a layer
// header (47) whose byte 6 counts the waveforms, then each waveform's
// 96-byte header followed by its data.
constexpr size_t header_bytes = 129, instrument_bytes = 63, layer_bytes = 47, wave_header_bytes = 96;
constexpr size_t waves_at = header_bytes + instrument_bytes + 6;
constexpr size_t first_wave_at = header_bytes + instrument_bytes + layer_bytes;
// In a wave's header:
constexpr size_t data_length_at = 8, loop_start_at = 12, loop_end_at = 16, rate_at = 20, low_at = 22,
                 high_at = 26, root_at = 30, balance_at = 36, modes_at = 55;
constexpr uint8_t sixteen_bits = 1, unsigned_samples = 2, looping = 4;  // its modes
constexpr uint8_t middle = 7;
constexpr size_t largest_file = 16 << 20;

[[noreturn]] void fail(const std::string& what) {
    fprintf(stderr, "mrv_retune: %s\n", what.c_str());
    exit(1);
}

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(std::string("cannot read ") + path);
    std::vector<uint8_t> bytes;
    for (std::istreambuf_iterator<char> c(in), end; c != end && bytes.size() <= largest_file; ++c)
        bytes.push_back(uint8_t(*c));
    if (bytes.size() > largest_file) fail(std::string(path) + " is too large");
    return bytes;
}

struct Wave {
    size_t at, size;  // the header's offset; header and data together
    uint32_t low, high;
};

// The patch's waveforms, each checked to lie within the file.
std::vector<Wave> waves_of(const std::vector<uint8_t>& patch, const char* name) {
    if (patch.size() < first_wave_at || memcmp(patch.data(), "GF1PATCH1", 9) != 0)
        fail(std::string(name) + " is no GUS patch");
    std::vector<Wave> waves;
    size_t at = first_wave_at;
    for (int wave = 0, count = patch[waves_at]; wave < count; ++wave) {
        if (patch.size() - at < wave_header_bytes) fail(std::string(name) + " is cut short");
        const uint32_t length = get_le32(patch, at + data_length_at);
        if (patch.size() - at - wave_header_bytes < length) fail(std::string(name) + " is cut short");
        waves.push_back(
            {at, wave_header_bytes + length, get_le32(patch, at + low_at), get_le32(patch, at + high_at)});
        at += wave_header_bytes + length;
    }
    return waves;
}

// A waveform's samples as numbers, read and written in its own format
// (8 or 16 bits, signed or not).
class Samples {
public:
    Samples(std::vector<uint8_t>& patch, const Wave& w)
        : patch(patch),
          data(w.at + wave_header_bytes),
          wide(patch[w.at + modes_at] & sixteen_bits),
          bias(patch[w.at + modes_at] & unsigned_samples ? (wide ? 32768 : 128) : 0),
          count((w.size - wave_header_bytes) / (wide ? 2 : 1)) {}
    size_t size() const { return count; }
    size_t per_byte(size_t bytes) const { return wide ? bytes / 2 : bytes; }
    double get(size_t i) const {
        const int v = wide ? int(patch[data + 2 * i] | patch[data + 2 * i + 1] << 8) : patch[data + i];
        return double(wide ? int16_t(uint16_t(v - bias)) : int8_t(uint8_t(v - bias)));
    }
    void put(size_t i, double x) {
        if (wide) {
            const int v = int(std::lround(std::clamp(x, -32768.0, 32767.0))) + bias;
            patch[data + 2 * i] = uint8_t(v & 0xFF);
            patch[data + 2 * i + 1] = uint8_t((v >> 8) & 0xFF);
        } else {
            patch[data + i] = uint8_t(int(std::lround(std::clamp(x, -128.0, 127.0))) + bias);
        }
    }

private:
    std::vector<uint8_t>& patch;
    size_t data;
    bool wide;
    int bias;
    size_t count;
};

// A drum's waveform, high-passed at 25 Hz (second-order Butterworth) in
// place, at its own rate (DIGMID plays a drum at it, its root being the key
// that strikes it).
void high_pass(std::vector<uint8_t>& patch, const Wave& w) {
    const double rate = patch[w.at + rate_at] | patch[w.at + rate_at + 1] << 8;
    if (rate <= 0) fail("a waveform without a sample rate");
    Samples s(patch, w);
    const double k = std::tan(M_PI * 25 / rate), q = M_SQRT1_2, norm = 1 / (1 + k / q + k * k);
    const double b0 = norm, b1 = -2 * norm, a1 = 2 * (k * k - 1) * norm, a2 = (1 - k / q + k * k) * norm;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double x = s.get(i), y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        s.put(i, y);
    }
}

// An instrument's waveform, its loop brought to zero on average: a held
// note would otherwise carry the offset, a thump below hearing as it
// starts and ends. A filter would break the loop's seam; taking away one
// number keeps it. The number is eased in over the waveform's first 10 ms
// (or up to its loop), so that the note still starts from silence.
void remove_offset(std::vector<uint8_t>& patch, const Wave& w) {
    Samples s(patch, w);
    const double rate = patch[w.at + rate_at] | patch[w.at + rate_at + 1] << 8;
    size_t from = s.per_byte(get_le32(patch, w.at + loop_start_at)),
           to = s.per_byte(get_le32(patch, w.at + loop_end_at));
    if (!(patch[w.at + modes_at] & looping) || from >= to || to > s.size()) from = 0, to = s.size();
    if (to == from) return;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += s.get(i);
    const double offset = sum / double(to - from);
    const size_t ease = std::max<size_t>(1, std::min<size_t>(from, size_t(0.01 * rate)));
    for (size_t i = 0; i < s.size(); ++i)
        s.put(i, s.get(i) - offset * std::min(1.0, double(i) / double(ease)));
}

// The keys the tune strikes with the program (0 to 127) on its melodic
// channels (all but the drums' tenth).
std::set<int> keys_played(const std::vector<uint8_t>& midi, int program, const char* name) {
    auto bad = [&] { fail(std::string(name) + " is no MIDI file this tool can read"); };
    if (midi.size() < 14 || memcmp(midi.data(), "MThd", 4) != 0) bad();
    auto be32 = [&](size_t at) {
        if (midi.size() < at + 4) bad();
        return uint32_t(midi[at]) << 24 | uint32_t(midi[at + 1]) << 16 | uint32_t(midi[at + 2]) << 8 |
               midi[at + 3];
    };
    const int tracks = midi[10] << 8 | midi[11];
    std::set<int> keys;
    int programs[16] = {};
    size_t at = 8 + be32(4);
    for (int t = 0; t < tracks; ++t) {
        if (midi.size() < at + 8 || memcmp(&midi[at], "MTrk", 4) != 0) bad();
        const size_t end = at + 8 + be32(at + 4);
        if (end > midi.size()) bad();
        size_t p = at + 8;
        uint8_t status = 0;
        auto byte = [&] {
            if (p >= end) bad();
            return midi[p++];
        };
        auto number = [&] {  // a variable-length quantity
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                const uint8_t c = byte();
                v = v << 7 | (c & 0x7F);
                if (c < 0x80) return v;
            }
            bad();
            return v;
        };
        while (p < end) {
            number();  // the delta time
            uint8_t first = byte();
            if (first == 0xFF) {
                byte();
                p += number();
                continue;
            }
            if (first == 0xF0 || first == 0xF7) {
                p += number();
                continue;
            }
            if (first & 0x80) {
                status = first;
                first = byte();
            }
            const int kind = status & 0xF0, channel = status & 0x0F;
            if (kind == 0xC0 || kind == 0xD0) {
                if (kind == 0xC0) programs[channel] = first;
                continue;
            }
            const uint8_t second = byte();
            if (kind == 0x90 && second > 0 && channel != 9 && programs[channel] == program)
                keys.insert(first);
        }
        at = end;
    }
    return keys;
}

// DIGMID's pitch of a key in thousandths of a hertz, worked out as it does
// (in single precision, down from the A four octaves over A 440).
long key_pitch(int key) {
    float f = 14080000;
    for (int i = 128; i >= key; --i) f = float(f / std::pow(2.0, 1.0 / 12.0));
    return long(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && strcmp(argv[1], "--for") == 0) {
        const int program = atoi(argv[3]);
        if (program < 1 || program > 128) fail(std::string("no such program: ") + argv[3]);
        const std::set<int> keys = keys_played(read_file(argv[2]), program - 1, argv[2]);
        const std::vector<uint8_t> patch = read_file(argv[4]);
        const std::vector<Wave> waves = waves_of(patch, argv[4]);
        if (waves.empty()) fail(std::string(argv[4]) + " holds no waveform");
        std::vector<bool> kept(waves.size());
        for (int key : keys) {
            const long pitch = key_pitch(key);
            int held = 0, nearest = -1;
            long best = -1;
            for (size_t i = 0; i < waves.size() && held <= 4; ++i) {
                if (pitch >= long(waves[i].low) && pitch <= long(waves[i].high)) {
                    kept[i] = true;
                    ++held;
                } else {
                    const long d = std::min(std::labs(pitch - long(waves[i].low)),
                                            std::labs(pitch - long(waves[i].high)));
                    if (best < 0 || d < best) best = d, nearest = int(i);
                }
            }
            if (held == 0) kept[size_t(nearest)] = true;
        }
        if (keys.empty())
            kept[size_t(std::min_element(waves.begin(), waves.end(),
                                         [](const Wave& a, const Wave& b) { return a.size < b.size; }) -
                        waves.begin())] = true;
        std::vector<uint8_t> copy(patch.begin(), patch.begin() + first_wave_at);
        for (size_t i = 0; i < waves.size(); ++i)
            if (kept[i]) {
                const Wave moved{copy.size(), waves[i].size, waves[i].low, waves[i].high};
                copy.insert(copy.end(), patch.begin() + waves[i].at,
                            patch.begin() + waves[i].at + waves[i].size);
                remove_offset(copy, moved);
            }
        copy[waves_at] = uint8_t(std::count(kept.begin(), kept.end(), true));
        write_file(argv[5], copy);
        return 0;
    }
    if (argc != 4) {
        fprintf(stderr, "usage: %s KEY IN.pat OUT.pat\n       %s --for TUNE.mid PROGRAM IN.pat OUT.pat\n",
                argv[0], argv[0]);
        return 2;
    }
    const int key = atoi(argv[1]);
    if (key < 0 || key > 127) fail(std::string("no such key: ") + argv[1]);
    std::vector<uint8_t> patch = read_file(argv[2]);
    // Pitches in thousandths of a hertz, as the patch and DIGMID hold them.
    const uint32_t root = uint32_t(std::lround(440000.0 * std::pow(2.0, (key - 69) / 12.0)));
    for (const Wave& w : waves_of(patch, argv[2])) {
        set_le32(patch, w.at + root_at, root);
        patch[w.at + balance_at] = middle;
        high_pass(patch, w);
    }
    write_file(argv[3], patch);
    return 0;
}
