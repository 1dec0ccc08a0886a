// What the generator makes, checked as files: the samples have envelopes and
// headroom, and the tune is a seamless loop that never falls silent.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "asset_items.h"

namespace {

const std::string generated = MRV_GENERATED_DIR;

std::vector<uint8_t> bytes_of(const std::string& name) {
    std::ifstream in(generated + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

struct Wav {
    int rate = 0;
    std::vector<int16_t> samples;
};

Wav read_wav(const std::string& name) {
    const std::vector<uint8_t> b = bytes_of(name);
    Wav w;
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF") return w;
    w.rate = int(le32(b, 24));
    const uint32_t n = le32(b, 40) / 2;
    for (uint32_t i = 0; i < n && 44 + 2 * i + 1 < b.size(); ++i)
        w.samples.push_back(int16_t(b[44 + 2 * i] | b[45 + 2 * i] << 8));
    return w;
}

TEST(Samples, HaveHeadroomAndSilentEdges) {
    const struct {
        AssetItem item;
        double longest;  // seconds
    } samples[] = {
        {item_take_sound, 0.3}, {item_game_over_sound, 4}, {item_finished_sound, 4}, {item_startup_sound, 3}};
    for (const auto& s : samples) {
        SCOPED_TRACE(asset_source_file(s.item));
        const Wav w = read_wav(asset_source_file(s.item));
        ASSERT_EQ(w.rate, 22050);
        ASSERT_FALSE(w.samples.empty());
        EXPECT_LT(w.samples.size(), s.longest * w.rate);
        int peak = 0;
        for (int16_t v : w.samples) peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 8000) << "audible";
        EXPECT_LT(peak, 26000) << "room left for the mix";
        // An envelope at both ends: no click when a sample starts or stops.
        EXPECT_LT(std::abs(int(w.samples.front())), 200);
        EXPECT_LT(std::abs(int(w.samples.back())), 200);
    }
}

// The tune as notes: when each sounds, on which channel.
struct Note {
    double start, end;
    int channel, key;
};

struct Tune {
    std::vector<Note> notes;
    std::set<int> programs;
    double length = 0;  // seconds, to the end of the track
    long end_tick = 0;
    int ppq = 0;
};

Tune read_tune() {
    const std::vector<uint8_t> b = bytes_of(asset_source_file(item_music));
    Tune t;
    if (b.size() < 22 || std::string(b.begin(), b.begin() + 4) != "MThd") return t;
    t.ppq = b[12] << 8 | b[13];
    size_t at = 22;  // the one track's events (format 0)
    double us_per_quarter = 500000;
    long tick = 0;
    std::map<std::pair<int, int>, double> sounding;
    while (at < b.size()) {
        unsigned long delta = 0;
        uint8_t c;
        do {
            c = b[at++];
            delta = delta << 7 | (c & 0x7F);
        } while (c & 0x80);
        tick += long(delta);
        const double now = double(tick) * us_per_quarter / t.ppq / 1e6;
        const uint8_t status = b[at++];
        if (status == 0xFF) {
            const uint8_t type = b[at++], len = b[at++];
            if (type == 0x51) us_per_quarter = b[at] << 16 | b[at + 1] << 8 | b[at + 2];
            if (type == 0x2F) {
                t.length = now;
                t.end_tick = tick;
                break;
            }
            at += len;
        } else if ((status & 0xF0) == 0xC0) {
            t.programs.insert(b[at++]);
        } else {
            const int channel = status & 0x0F, key = b[at], vel = b[at + 1];
            at += 2;
            if ((status & 0xF0) == 0x90 && vel > 0) {
                sounding[{channel, key}] = now;
            } else {
                auto it = sounding.find({channel, key});
                if (it != sounding.end()) {
                    t.notes.push_back({it->second, now, channel, key});
                    sounding.erase(it);
                }
            }
        }
    }
    if (!sounding.empty()) t.length = -1;  // a note left hanging over the loop
    return t;
}

TEST(Music, LoopsSeamlesslyForOverAMinute) {
    const Tune t = read_tune();
    ASSERT_GT(t.ppq, 0);
    EXPECT_GE(t.length, 60.0);
    EXPECT_EQ(t.end_tick % (4 * t.ppq), 0) << "the loop ends on a bar line";
    std::set<int> channels;
    for (const Note& n : t.notes) {
        channels.insert(n.channel);
        EXPECT_LE(n.end, t.length + 1e-9) << "a note rings past the loop point";
    }
    EXPECT_TRUE(channels.count(9)) << "percussion";
    EXPECT_GE(channels.size(), 3u) << "melody, bass and more";
}

TEST(Music, NoSecondOfTheLoopIsSilent) {
    const Tune t = read_tune();
    ASSERT_GT(t.length, 0);
    for (int second = 0; second < int(t.length); ++second) {
        bool heard = false;
        for (const Note& n : t.notes) heard |= n.start < second + 1 && n.end > second;
        EXPECT_TRUE(heard) << "silent from " << second << " s";
    }
}

TEST(Music, UsesOnlyInstrumentsThePatchSetHas) {
    // freepats' melodic patches are named by program number.
    const Tune t = read_tune();
    ASSERT_FALSE(t.programs.empty());
    for (int p : t.programs) {
        char prefix[8];
        snprintf(prefix, sizeof prefix, "%03d_", p);
        const std::string cmd =
            std::string("ls " MRV_FREEPATS_DIR "/Tone_000/") + prefix + "*.pat >/dev/null 2>&1";
        EXPECT_EQ(system(cmd.c_str()), 0) << "program " << p;
    }
}

}  // namespace
