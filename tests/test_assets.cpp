// What the generator makes, checked as files: the samples have envelopes and
// headroom, and the tune is a seamless loop that never falls silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "asset_items.h"
#include "colour.h"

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
    } samples[] = {{item_take_sound, 0.3},
                   {item_game_over_sound, 7.5},
                   {item_finished_sound, 6.3},
                   {item_startup_sound, 3}};
    for (const auto& s : samples) {
        SCOPED_TRACE(asset_source_file(s.item));
        const Wav w = read_wav(asset_source_file(s.item));
        ASSERT_EQ(w.rate, 44100);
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

// Power of the samples at a frequency (Goertzel), under a Hann window.
double power_at(const std::vector<int16_t>& s, double hz, int rate) {
    const double w = 2 * M_PI * hz / rate, k = 2 * std::cos(w);
    double a = 0, b = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(s.size() - 1));
        const double c = s[i] * window + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

// The clink's partials all lie below half the sample rate: a partial above
// it would fold back to just below it, so nothing may sound in the top
// tenth of the band.
TEST(Samples, ClinkHasNothingNearHalfTheRate) {
    const Wav w = read_wav(asset_source_file(item_take_sound));
    ASSERT_EQ(w.rate, 44100);
    double top = 0, all = 0;
    for (int hz = 100; hz < w.rate / 2; hz += 25) {
        const double p = power_at(w.samples, hz, w.rate);
        all += p;
        if (hz >= 0.9 * w.rate / 2) top += p;
    }
    EXPECT_LT(top, all * 1e-4) << "energy folded back below " << w.rate / 2 << " Hz";
}

// The start-up chime is a sound of its own, not the tune's first chord (A
// minor, A3 to E5): it sounds neither A nor C in any octave, and nothing of
// it lies in that chord's register; its own notes, B5 and E6, are in the
// tune's key, with no G sharp or C sharp near them.
TEST(Samples, StartUpChimeIsASoundOfItsOwn) {
    const Wav w = read_wav(asset_source_file(item_startup_sound));
    auto hz = [](int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); };
    const double b = power_at(w.samples, hz(83), w.rate), e = power_at(w.samples, hz(88), w.rate);
    const double strongest = std::max(b, e);
    EXPECT_GT(std::min(b, e), strongest * 0.1) << "B5 and E6 both sound";
    for (int key = 45; key <= 93; ++key) {
        const int pitch_class = key % 12;
        const bool foreign = pitch_class == 9 || pitch_class == 0 || pitch_class == 8 || pitch_class == 1;
        if (foreign) {  // A, C, G sharp, C sharp
            EXPECT_LT(power_at(w.samples, hz(key), w.rate), strongest * 1e-3) << "key " << key;
        }
    }
    double low = 0, all = 0;
    for (double f = 100; f < 8000; f += 10) {
        const double p = power_at(w.samples, f, w.rate);
        all += p;
        if (f < hz(76) * 1.03) low += p;  // up to E5
    }
    EXPECT_LT(low, all * 1e-3) << "the chime reaches down into the first chord's register";
}

// Each outcome sound fills its screen (7.5 s game over, 6.3 s finished):
// it lasts at least four fifths of it, no longer, and still rings in its
// last second before the fade.
TEST(Samples, OutcomeSoundsRingThroughTheirScreens) {
    const struct {
        AssetItem item;
        double screen;
    } outcomes[] = {{item_game_over_sound, 7.5}, {item_finished_sound, 6.3}};
    for (const auto& o : outcomes) {
        SCOPED_TRACE(asset_source_file(o.item));
        const Wav w = read_wav(asset_source_file(o.item));
        const double seconds = double(w.samples.size()) / w.rate;
        EXPECT_GE(seconds, 0.8 * o.screen);
        EXPECT_LE(seconds, o.screen);
        int peak = 0, late = 0;
        for (size_t i = 0; i < w.samples.size(); ++i) {
            peak = std::max(peak, std::abs(int(w.samples[i])));
            if (i + w.rate > w.samples.size() && i + w.rate / 10 < w.samples.size())
                late = std::max(late, std::abs(int(w.samples[i])));
        }
        EXPECT_GT(late, peak / 100) << "silent before its end";
    }
}

// The tune as notes: when each sounds, on which channel, how loud.
struct Note {
    double start, end;
    int channel, key, velocity;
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
    std::map<std::pair<int, int>, std::pair<double, int>> sounding;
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
                sounding[{channel, key}] = {now, vel};
            } else {
                auto it = sounding.find({channel, key});
                if (it != sounding.end()) {
                    t.notes.push_back({it->second.first, now, channel, key, it->second.second});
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

// The melody (electric piano on channel 0, flute on 4) is played with
// dynamics: phrases and accents, not one velocity for every note.
TEST(Music, MelodyHasDynamics) {
    const Tune t = read_tune();
    std::set<int> velocities;
    for (const Note& n : t.notes)
        if (n.channel == 0 || n.channel == 4) velocities.insert(n.velocity);
    ASSERT_FALSE(velocities.empty());
    EXPECT_GE(*velocities.rbegin() - *velocities.begin(), 30) << "velocity range";
    EXPECT_GE(velocities.size(), 15u) << "distinct velocities";
}

// The string pad (channel 2) never sounds above the melody note sounding
// with it.
TEST(Music, PadStaysBelowTheMelody) {
    const Tune t = read_tune();
    int checked = 0;
    for (const Note& m : t.notes) {
        if (m.channel != 0 && m.channel != 4) continue;
        for (const Note& p : t.notes)
            if (p.channel == 2 && p.start < m.end && m.start < p.end) {
                ++checked;
                EXPECT_LT(p.key, m.key)
                    << "pad " << p.key << " over melody " << m.key << " at " << m.start << " s";
            }
    }
    EXPECT_GT(checked, 100);
}

// The strings hold over every chord change: across each bar line but the
// loop's last some pad note sounds on (a key the next chord shares goes on
// sounding, the others a moment into the new chord), and no pad key stops
// and starts again at once, which would strike a held note anew.
TEST(Music, StringsHoldOverTheChordChanges) {
    const Tune t = read_tune();
    ASSERT_GT(t.end_tick, 0);
    const long bars = t.end_tick / (4 * t.ppq);
    const double bar = t.length / double(bars), moment = 1e-6;
    std::vector<Note> pad;
    for (const Note& n : t.notes)
        if (n.channel == 2) pad.push_back(n);
    ASSERT_FALSE(pad.empty());
    for (long b = 1; b < bars; ++b) {
        const double line = double(b) * bar;
        EXPECT_TRUE(
            std::any_of(pad.begin(), pad.end(),
                        [&](const Note& n) { return n.start < line - moment && n.end > line + moment; }))
            << "the strings breathe at bar " << b + 1;
    }
    for (const Note& a : pad)
        for (const Note& n : pad)
            EXPECT_FALSE(n.key == a.key && std::abs(n.start - a.end) < moment)
                << "key " << a.key << " struck again at " << a.end << " s";
}

// Over a whole game the loop plays four or five times; within one loop no
// eight-bar section repeats another in how it is played (instruments and
// velocities of every note).
TEST(Music, NoSectionRepeatsAnother) {
    const Tune t = read_tune();
    ASSERT_GT(t.ppq, 0);
    const double section = 8 * 4 * 60.0 / 80;  // eight bars at 80 beats a minute
    std::vector<std::multiset<std::tuple<long, int, int, int>>> played(size_t(t.length / section + 0.5));
    for (const Note& n : t.notes) {
        const size_t s = size_t(n.start / section);
        if (s < played.size())
            played[s].insert({std::lround((n.start - s * section) * 1000), n.channel, n.key, n.velocity});
    }
    EXPECT_GE(played.size(), 4u);
    for (size_t a = 0; a < played.size(); ++a)
        for (size_t b = a + 1; b < played.size(); ++b) EXPECT_NE(played[a], played[b]) << a << " and " << b;
}

// The desktop icons, as the generator writes them: PNGs of their size with
// stored (uncompressed) deflate blocks, RGBA rows without filters. Each is
// its size, clear in its corners, and has no speckle: no opaque pixel stands
// alone among clear ones, as a dithered shadow's would.
// The icon's pixels at one size, as RGBA rows without their filter bytes.
std::vector<uint8_t> icon_rgba(int size) {
    const std::vector<uint8_t> b = bytes_of("morvath-" + std::to_string(size) + ".png");
    std::vector<uint8_t> raw, rgba;
    if (b.size() < 43 || std::string(b.begin() + 37, b.begin() + 41) != "IDAT") return rgba;
    // The IDAT chunk follows IHDR; its zlib stream is a run of stored blocks.
    for (size_t at = 41 + 2; raw.size() < size_t(size) * (1 + 4 * size) && at + 5 <= b.size();) {
        const size_t n = b[at + 1] | b[at + 2] << 8;
        if (at + 5 + n > b.size()) break;
        raw.insert(raw.end(), b.begin() + long(at + 5), b.begin() + long(at + 5 + n));
        at += 5 + n;
    }
    if (raw.size() < size_t(size) * (1 + 4 * size)) return rgba;
    for (int y = 0; y < size; ++y)
        rgba.insert(rgba.end(), raw.begin() + long(y * (1 + 4 * size) + 1),
                    raw.begin() + long((y + 1) * (1 + 4 * size)));
    return rgba;
}

TEST(Icons, EachSizeIsDrawnWhole) {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> b = bytes_of("morvath-" + std::to_string(size) + ".png");
        ASSERT_GT(b.size(), 33u);
        auto be32 = [&](size_t at) {
            return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
        };
        EXPECT_EQ(be32(16), uint32_t(size));
        EXPECT_EQ(be32(20), uint32_t(size));
        const std::vector<uint8_t> rgba = icon_rgba(size);
        ASSERT_EQ(rgba.size(), size_t(size * size * 4));
        auto alpha = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= size || y >= size) return 0;
            return int(rgba[4 * (size_t(y) * size + x) + 3]);
        };
        EXPECT_EQ(alpha(0, 0) + alpha(size - 1, 0) + alpha(0, size - 1) + alpha(size - 1, size - 1), 0);
        int opaque = 0, alone = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                if (alpha(x, y) == 0) continue;
                ++opaque;
                alone += alpha(x - 1, y) == 0 && alpha(x + 1, y) == 0 && alpha(x, y - 1) == 0 &&
                         alpha(x, y + 1) == 0;
            }
        EXPECT_GT(opaque, size * size / 2);
        EXPECT_EQ(alone, 0);
    }
}

// The token's bright rim goes all the way round at every size: every ray
// from the middle out to the icon's edge crosses it (a light steel pixel,
// lighter than the face inside it and the ink outline outside). And the M
// of the small sizes is as tall and as heavy at 24 px as at 16, and as
// heavy at 32 px as at 24.
TEST(Icons, TheRimStaysWholeAndTheLetterHolds) {
    std::map<int, std::pair<double, double>> letter;  // size: height, area, as parts of the icon
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> rgba = icon_rgba(size);
        ASSERT_EQ(rgba.size(), size_t(size * size * 4));
        auto px = [&](int x, int y) { return &rgba[4 * (size_t(y) * size + x)]; };
        auto cream = [&](const uint8_t* p) { return p[0] > 200 && p[1] > 190; };
        auto rim = [&](const uint8_t* p) {
            return p[3] != 0 && !cream(p) && srgb_luminance(p[0], p[1], p[2]) > 0.04;
        };
        const double c = (size - 1) / 2.0;
        int broken = 0;
        for (int step = 0; step < 720; ++step) {
            const double a = step * M_PI / 360;
            bool crossed = false;
            // From a third of the way out to the icon's corner.
            for (double t = size / 3.0; t < size * 0.71; t += 0.2) {
                const int x = int(std::lround(c + t * std::cos(a))),
                          y = int(std::lround(c + t * std::sin(a)));
                if (x < 0 || y < 0 || x >= size || y >= size) break;
                crossed = crossed || rim(px(x, y));
            }
            broken += !crossed;
        }
        EXPECT_EQ(broken, 0) << "rays that miss the rim, of 720";
        int top = size, bottom = -1, area = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (cream(px(x, y))) top = std::min(top, y), bottom = std::max(bottom, y), ++area;
        letter[size] = {double(bottom - top + 1) / size, double(area) / (size * size)};
    }
    EXPECT_GE(letter[16].first, 0.6);
    EXPECT_GE(letter[24].first, letter[16].first) << "the 24 px M as tall for its size";
    EXPECT_GE(letter[24].second, letter[16].second) << "the 24 px M as heavy for its size";
    EXPECT_GE(letter[32].second, letter[24].second) << "the 32 px M as heavy for its size";
}

// The manual's words, in order, as a reader of each form sees them.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string manual(const char* name) {
    std::ifstream in(std::string(MRV_DATA_DIR) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An RTF reader's text: no header tables, no control words, escapes undone;
// the end of a table cell or paragraph breaks words.
std::string rtf_text(const std::string& r, int& depth_errors) {
    std::string out;
    int depth = 0, skip_below = -1;
    depth_errors = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const char c = r[i];
        if (c == '{') {
            ++depth;
            if (skip_below < 0 &&
                (r.compare(i, 9, "{\\fonttbl") == 0 || r.compare(i, 10, "{\\colortbl") == 0))
                skip_below = depth;
        } else if (c == '}') {
            if (depth == skip_below) skip_below = -1;
            if (--depth < 0) ++depth_errors;
        } else if (c == '\\' && i + 1 < r.size() && std::isalpha(static_cast<unsigned char>(r[i + 1]))) {
            size_t j = i + 1;
            while (j < r.size() && std::isalpha(static_cast<unsigned char>(r[j]))) ++j;
            const std::string word = r.substr(i + 1, j - i - 1);
            while (j < r.size() && (std::isdigit(static_cast<unsigned char>(r[j])) || r[j] == '-')) ++j;
            if (j < r.size() && r[j] == ' ') ++j;
            if (skip_below < 0 && (word == "par" || word == "cell" || word == "tab" || word == "row"))
                out += ' ';
            i = j - 1;
        } else if (c == '\\' && i + 1 < r.size()) {
            if (skip_below < 0)
                out += r[++i];
            else
                ++i;
        } else if (skip_below < 0 && c != '\n' && c != '\r') {
            out += c;
        }
    }
    if (depth != 0) ++depth_errors;
    return out;
}

// A browser's text of the body: no tags, entities undone.
std::string html_text(const std::string& h) {
    std::string body = h.substr(h.find("<body>")), out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '<') {
            const size_t end = body.find('>', i);
            const std::string tag = body.substr(i, end - i + 1);
            const bool inline_tag = tag == "<b>" || tag == "</b>" || tag == "<i>" || tag == "</i>" ||
                                    tag == "<code>" || tag == "</code>";
            if (!inline_tag) out += ' ';
            i = end;
        } else if (body[i] == '&') {
            const size_t end = body.find(';', i);
            const std::string e = body.substr(i, end - i + 1);
            out += e == "&amp;" ? "&" : e == "&lt;" ? "<" : e == "&gt;" ? ">" : e == "&quot;" ? "\"" : "?";
            i = end;
        } else {
            out += body[i];
        }
    }
    return out;
}

// The plain text without its underlines, table rules and list marks.
std::string txt_text(const std::string& t) {
    std::istringstream in(t);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.find_first_not_of(" =-.") == std::string::npos) continue;
        if (line.rfind("  - ", 0) == 0) line = line.substr(4);
        out += line + "\n";
    }
    return out;
}

TEST(Manual, TheThreeFormsSayTheSame) {
    const std::string rtf = manual("manual.rtf"), html = manual("manual.html"), txt = manual("manual.txt");
    ASSERT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    ASSERT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    int unbalanced = 0;
    const std::vector<std::string> from_rtf = words(rtf_text(rtf, unbalanced));
    EXPECT_EQ(unbalanced, 0) << "the RTF's braces";
    // Where two forms part, a few words from there on.
    auto same = [&](const std::vector<std::string>& other) -> std::string {
        size_t i = 0;
        while (i < from_rtf.size() && i < other.size() && from_rtf[i] == other[i]) ++i;
        if (i == from_rtf.size() && i == other.size()) return "";
        std::string a, b;
        for (size_t j = i; j < i + 6; ++j) {
            a += j < from_rtf.size() ? from_rtf[j] + " " : "";
            b += j < other.size() ? other[j] + " " : "";
        }
        return "word " + std::to_string(i) + ": RTF \"" + a + "\", the other \"" + b + "\"";
    };
    EXPECT_EQ(same(words(html_text(html))), "") << "HTML";
    EXPECT_EQ(same(words(txt_text(txt))), "") << "plain text";
    // What a new player looks for is there.
    const std::string all = txt_text(txt);
    for (const char* said : {"How to read the board", "red", "column by column", "abandon the whole game",
                             "~/.local/share/morvath", "Tips"})
        EXPECT_NE(all.find(said), std::string::npos) << said;
    // Every line of the text fits a plain window.
    std::istringstream lines(txt);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 72u) << line;
}

}  // namespace
