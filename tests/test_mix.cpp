// The game's sound as a listener hears it: the tune and the effects mixed by
// Allegro and played through DIGMID with the shipped patch set, captured as
// a sound card would take them, in real time, and judged as a mix is judged:
// loudness after EBU R 128, true peak, left against right, and the breaths
// at the beats.
#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "asset_items.h"
#include "gfx.h"
#include "harness.h"
#include "loudness.h"
#include "sound_output.h"
#include "tune.h"

namespace {

std::string capture;
DATAFILE* data = nullptr;

constexpr double rate = 44100;
using tune::bar_seconds, tune::bars, tune::beats_per_bar, tune::section_bars;
constexpr double loop_seconds = bars * bar_seconds;

MIDI* music() { return static_cast<MIDI*>(data[item_music].dat); }
SAMPLE* sample(int item) { return static_cast<SAMPLE*>(data[item].dat); }

bool silent(const std::vector<int16_t>& s) {
    return std::all_of(s.begin(), s.end(), [](int16_t v) { return std::abs(int(v)) <= 64; });
}

// Waits until a fifth of a second of the output is silent: what sounded
// before (a release, a tail) is over. False if it never is.
bool quiet() {
    const size_t stretch = size_t(0.2 * rate) * 4;
    for (int tries = 0; tries < 100; ++tries) {
        const size_t from = harness::capture_bytes(capture);
        if (!harness::wait_for_capture(capture, from + stretch)) return false;
        if (silent(harness::read_capture(capture, from, stretch / 2))) return true;
    }
    return false;
}

// Once all is quiet, sets both volumes, starts `what` and returns the
// `seconds` of output that follow it, from the first sound on (a capture
// that never sounds is empty). The volumes change only in silence: Allegro
// cancels every volume ramp when they change, which would hold a note that
// is fading out where it is.
// Where each beat of the tune fell in the last recording, in frames from its
// first sound: the capture keeps time only roughly (its mixer thread can
// fall behind on a busy machine), so each beat is placed by where the output
// stood when the MIDI player reached it.
std::vector<long> beat_frames;

std::vector<int16_t> record(int volume, const std::function<void()>& what, double seconds) {
    if (!quiet()) return {};
    set_volume(volume, volume);
    const size_t from = harness::capture_bytes(capture);
    what();
    // Before the first sound: what was mixed before the start, then silence.
    const size_t lead = size_t(0.5 * rate) * 4, wanted = size_t(seconds * rate) * 2;
    // Allegro's player counts a beat as it begins (midi_pos is 1 through
    // the first beat), so beat k began where the output stood when the
    // count first reached k + 1.
    std::vector<long> beats;
    for (size_t now = from; now < from + lead + wanted * 2;) {
        if (!harness::wait_for_capture(capture, now + 1)) return {};
        now = harness::capture_bytes(capture);
        while (midi_pos > long(beats.size())) beats.push_back(long(now - from) / 4);
    }
    std::vector<int16_t> out = harness::read_capture(capture, from, lead / 2 + wanted);
    const auto first = std::find_if(out.begin(), out.end(), [](int16_t v) { return std::abs(int(v)) > 64; });
    const size_t start = size_t(first - out.begin()) & ~size_t(1);
    if (first == out.end() || out.size() - start < wanted) return {};
    // The first sound is the first beat's, heard a constant time after the
    // player reached it.
    beat_frames.clear();
    for (long frame : beats) beat_frames.push_back(frame - beats.front());  // none without music
    return std::vector<int16_t>(out.begin() + long(start), out.begin() + long(start + wanted));
}

// The menu's music (sound and music at 255), the whole loop from its start
// as the menu plays it; rendered once, as it takes as long as it lasts.
const std::vector<int16_t>& menu_loop() {
    static const std::vector<int16_t> loop = [] {
        const auto play = [] { play_midi(music(), FALSE); };
        std::vector<int16_t> out = record(255, play, loop_seconds);
        stop_midi();
        return out;
    }();
    return loop;
}

std::vector<int16_t> part(const std::vector<int16_t>& s, double from, double seconds) {
    const size_t a = size_t(from * rate) * 2, n = size_t(seconds * rate) * 2;
    if (a >= s.size()) return {};
    return std::vector<int16_t>(s.begin() + long(a), s.begin() + long(std::min(s.size(), a + n)));
}

double integrated(const std::vector<int16_t>& s) { return loudness::integrated(s).value_or(-200); }

// One effect alone as the game plays it, at its volume and pan.
std::vector<int16_t> effect(int item, int volume, int pan, double seconds = 1) {
    const auto play = [&] { play_sample(sample(item), 255, pan, 1000, 0); };
    return record(volume, play, seconds);
}

double max_momentary(const std::vector<int16_t>& s) {
    const std::vector<double> m = loudness::momentary(s);
    return m.empty() ? -200 : *std::max_element(m.begin(), m.end());
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// How far the mix dips at each beat of a bar, over the bars from `first` on
// (`count` of them): the power of those bars, each from where its first beat
// fell, folded onto one bar in 5 ms steps; a beat's dip is the level through
// the beat before it (its edges left out) less the least level in the 50 ms
// before the beat and just after it.
std::vector<double> beat_dips(const std::vector<int16_t>& s, const std::vector<long>& beats, int first,
                              int count) {
    const size_t step = size_t(0.005 * rate), steps = size_t(bar_seconds * rate) / step;
    std::vector<double> power(steps, 0.0);
    for (int b = first; b < first + count && size_t(beats_per_bar * b) < beats.size(); ++b)
        for (size_t i = 0; i < steps * step; ++i) {
            const size_t at = 2 * (size_t(beats[size_t(beats_per_bar * b)]) + i);
            if (at + 1 >= s.size()) break;
            power[i / step] += double(s[at]) * s[at] + double(s[at + 1]) * s[at + 1];
        }
    std::vector<double> level(steps);
    for (size_t i = 0; i < steps; ++i) level[i] = 10 * std::log10(power[i] + 1);
    auto at = [&](long i) { return level[size_t((i % long(steps) + long(steps)) % long(steps))]; };
    std::vector<double> dips;
    const long beat = long(steps / beats_per_bar);
    for (long b = 0; b < beats_per_bar; ++b) {
        const long onset = b * beat;
        std::vector<double> before;
        for (long i = onset - beat + 20; i < onset - 20; ++i) before.push_back(at(i));
        double least = at(onset);
        for (long i = onset - 10; i <= onset + 2; ++i) least = std::min(least, at(i));
        dips.push_back(median(before) - least);
    }
    return dips;
}

// The menu's music: at the loudness a desktop game's music is set to
// (EBU R 128's -23 LUFS is broadcast's; games sit a few LU above it), with
// room under full scale, centred, and legato over its bar lines.
TEST(Mix, TheTuneIsAtGameLoudnessCentredAndLegato) {
    const std::vector<int16_t>& loop = menu_loop();
    ASSERT_FALSE(loop.empty()) << "no music reached the output";
    const double whole = integrated(loop);
    printf("menu music %.1f LUFS, %.1f dBTP\n", whole, loudness::true_peak_dbtp(loop));
    EXPECT_GE(whole, -23.0) << "the music is too quiet";
    EXPECT_LE(whole, -18.0) << "the music is too loud";
    EXPECT_LE(loudness::true_peak_dbtp(loop), -1.0);
    const std::vector<long> beats = beat_frames;
    ASSERT_GE(beats.size(), size_t(beats_per_bar * bars)) << "the player's beats were not followed";
    for (int section = 0; section < bars / section_bars; ++section) {
        SCOPED_TRACE("section " + std::to_string(section + 1));
        const std::vector<int16_t> s =
            part(loop, section * section_bars * bar_seconds, section_bars * bar_seconds);
        const auto [left, right] = loudness::channel_rms_db(s);
        EXPECT_NEAR(left, right, 1.5) << "the section leans to one side";
        // A bar line breathes no deeper than the beats inside the bar do
        // (both figures move by about half a dB from run to run; a breath
        // before each bar line makes it 1.1 to 8 dB deeper).
        const std::vector<double> dips = beat_dips(loop, beats, section * section_bars, section_bars);
        const double bar_line = dips[0], beat = median(std::vector<double>(dips.begin() + 1, dips.end()));
        printf("section %d: %.1f LUFS, left %+.2f dB of right, dip %.1f dB at the bar line, %.1f at a beat\n",
               section + 1, integrated(s), left - right, bar_line, beat);
        EXPECT_LE(bar_line, beat + 1.5) << "the mix dips at the bar line";
    }
}

// One second-order section of a filter: low-pass or high-pass at `hz`.
struct Section {
    double hz;
    bool low;
    double q;
};

// The mix, left and right summed, through a cascade of sections.
std::vector<double> filtered(const std::vector<int16_t>& s, std::initializer_list<Section> sections) {
    constexpr double pi = 3.14159265358979323846;
    std::vector<double> x(s.size() / 2);
    for (size_t i = 0; i < x.size(); ++i) x[i] = double(s[2 * i]) + s[2 * i + 1];
    for (const Section& f : sections) {
        const double w = 2 * pi * f.hz / rate, alpha = std::sin(w) / (2 * f.q), c = std::cos(w),
                     a0 = 1 + alpha;
        const double b0 = (f.low ? 1 - c : 1 + c) / 2 / a0, b1 = (f.low ? 1 - c : -(1 + c)) / a0,
                     a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y, v = y;
        }
    }
    return x;
}

// The power of the mix through a cascade of sections over its whole power,
// in dB.
double band_db(const std::vector<int16_t>& s, std::initializer_list<Section> sections) {
    double whole = 0, part = 0;
    for (double v : filtered(s, {})) whole += v * v;
    for (double v : filtered(s, sections)) part += v * v;
    return 10 * std::log10(part / whole);
}

// The level in dB of each 2 ms of the band above 8 kHz (a fourth-order
// Butterworth high-pass), where a click stands out of a note's own sound.
std::vector<double> levels_above_8khz(const std::vector<int16_t>& s) {
    const std::vector<double> x = filtered(s, {{8000, false, 0.5412}, {8000, false, 1.3066}});
    const size_t window = size_t(0.002 * rate);
    std::vector<double> levels;
    for (size_t at = 0; at + window <= x.size(); at += window) {
        double e = 0;
        for (size_t i = at; i < at + window; ++i) e += x[i] * x[i];
        levels.push_back(10 * std::log10(e / double(window) + 1e-3));
    }
    return levels;
}

// A note begins and falls silent without a click: in the flute's section
// (bars 33 to 40, where no drum plays) at most a few stretches of 2 ms
// above 8 kHz stand 8 dB or more over that band's median level (one of the
// tune's own notes does, by 8.7 dB). Mixing a whole period at once left
// 29 such clicks there with 256-frame periods and 35 with 512, up to 15 dB
// over, at the notes' edges.
TEST(Mix, NotesBeginAndEndWithoutClicks) {
    const std::vector<int16_t>& loop = menu_loop();
    const std::vector<long> beats = beat_frames;
    ASSERT_GE(beats.size(), size_t(beats_per_bar * 40)) << "the player's beats were not followed";
    // Up to a quarter of a second before the next section, whose drums
    // sound as it begins.
    const size_t from = 2 * size_t(beats[size_t(beats_per_bar * 32)]);
    const size_t to = 2 * size_t(beats[size_t(beats_per_bar * 40)] - long(0.25 * rate));
    ASSERT_LT(to, loop.size());
    const std::vector<double> levels =
        levels_above_8khz(std::vector<int16_t>(loop.begin() + long(from), loop.begin() + long(to)));
    const double floor = median(levels);
    ASSERT_GT(floor, 0.0) << "the flute's section has nothing above 8 kHz to stand out of";
    std::vector<std::string> clicks;
    for (size_t i = 1; i + 1 < levels.size(); ++i)
        if (levels[i] - floor >= 8 && levels[i] >= levels[i - 1] && levels[i] > levels[i + 1])
            clicks.push_back(std::to_string(32 * bar_seconds + double(i) * 0.002).substr(0, 7) + " s +" +
                             std::to_string(levels[i] - floor).substr(0, 4) + " dB");
    std::string all;
    for (const std::string& c : clicks) all += "\n  " + c;
    EXPECT_LE(clicks.size(), 3u) << clicks.size() << " clicks over the band's floor:" << all;
}

// The music carries nothing below hearing: under 20 Hz (an eighth-order
// Butterworth low-pass) the menu's loop stands at least 45 dB under its
// whole, where a master's high-pass would put it, and far under its lowest
// notes (30 to 45 Hz, fourth-order each side). Before the drums were
// high-passed it stood 38.8 dB under the whole.
TEST(Mix, TheMusicCarriesNothingBelowHearing) {
    const std::vector<int16_t>& loop = menu_loop();
    ASSERT_FALSE(loop.empty()) << "no music reached the output";
    const double below =
        band_db(loop, {{20, true, 0.5098}, {20, true, 0.6013}, {20, true, 0.9000}, {20, true, 2.5629}});
    const double lowest =
        band_db(loop, {{30, false, 0.5412}, {30, false, 1.3066}, {45, true, 0.5412}, {45, true, 1.3066}});
    printf("under 20 Hz %.1f dB, 30 to 45 Hz %.1f dB of the whole\n", below, lowest);
    EXPECT_LE(below, -45.0);
    EXPECT_LE(below, lowest - 20.0);
}

// How far the game's music (sound and music at 200) is under the menu's,
// in LU: bars 9 to 16 rendered at both volumes.
double game_music_step_back() {
    static const double step = [] {
        auto bars_8_to_16 = [](int volume) {
            std::vector<int16_t> out = record(
                volume,
                [] {
                    play_midi(music(), FALSE);
                    midi_seek(section_bars * beats_per_bar);
                },
                section_bars * bar_seconds);
            stop_midi();
            return out;
        };
        const double menu = integrated(bars_8_to_16(255)), game = integrated(bars_8_to_16(200));
        printf("bars 9 to 16: menu %.1f LUFS, game %.1f LUFS\n", menu, game);
        return menu - game;
    }();
    return step;
}

// In a game, sound and music are both at 200. Allegro turns a MIDI voice
// down by both, so the game's music is (200/255)(200/256) of the menu's:
// 4.3 dB under, the music stepping back for the game without going away.
TEST(Mix, TheGamesMusicIsTheMenusStepBack) { EXPECT_NEAR(game_music_step_back(), 4.3, 0.6); }

// Each effect stands out from the music it sounds over by 3 to 8 dB of
// momentary loudness: heard at once, never shouting. The take sounds over
// the game's music at the pan the game gives it at random, which moves its
// loudness by 3 dB (Allegro pans by amplitude: at either side a sound is
// twice as strong on that side as on each side in the middle). In the
// middle and at either side it stands that far above the game's music as a
// whole; a quarter of the way across (as loud as the median of random pans)
// it does above every section of it. The start-up chime stands over the menu's music as it
// begins. The outcome sounds play alone, the music stopped, as loud as the
// menu's music within 3 dB. Nothing comes within 1 dB of full scale.
TEST(Mix, EffectsStandAboveTheMusicWithoutShouting) {
    // The game's music is the menu's turned down (the test above).
    const std::vector<int16_t>& menu = menu_loop();
    ASSERT_FALSE(menu.empty()) << "no music reached the output";
    const double step_back = game_music_step_back();
    const double game_music = integrated(menu) - step_back;
    const double centre = max_momentary(effect(item_take_sound, 200, 127));
    const double side = std::max(max_momentary(effect(item_take_sound, 200, 0)),
                                 max_momentary(effect(item_take_sound, 200, 254)));
    const double typical = max_momentary(effect(item_take_sound, 200, 64));
    printf("game music %.1f LUFS; take in the middle %.1f, at a side %.1f, a quarter of the way %.1f LUFS\n",
           game_music, centre, side, typical);
    EXPECT_GE(centre - game_music, 3.0) << "a take in the middle is drowned";
    EXPECT_LE(side - game_music, 8.0) << "a take at the side shouts";
    for (int section = 0; section < bars / section_bars; ++section) {
        const double music =
            integrated(part(menu, section * section_bars * bar_seconds, section_bars * bar_seconds)) -
            step_back;
        printf("game music, section %d: %.1f LUFS\n", section + 1, music);
        EXPECT_GE(typical - music, 3.0) << "section " << section + 1;
        EXPECT_LE(typical - music, 8.0) << "section " << section + 1;
    }

    const double chime = max_momentary(effect(item_startup_sound, 255, 127));
    const double opening = integrated(part(menu, 0, 2 * bar_seconds));
    printf("menu music's first two bars %.1f LUFS; chime %.1f LUFS\n", opening, chime);
    EXPECT_GE(chime - opening, 3.0) << "the chime " << chime << " LUFS over the music's " << opening;
    EXPECT_LE(chime - opening, 8.0) << "the chime " << chime << " LUFS over the music's " << opening;

    const double menu_music = integrated(menu);
    for (int item : {item_game_over_sound, item_finished_sound}) {
        const std::vector<int16_t> alone = effect(item, 255, 127, item == item_game_over_sound ? 7 : 6);
        printf("outcome sound %d: %.1f LUFS, %.1f dBTP; menu music %.1f LUFS\n", item, integrated(alone),
               loudness::true_peak_dbtp(alone), menu_music);
        EXPECT_NEAR(integrated(alone), menu_music, 3.0) << "outcome sound " << item;
        EXPECT_LE(loudness::true_peak_dbtp(alone), -1.0) << "outcome sound " << item;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        harness::enter_play_dir();
        capture = harness::route_audio_to_home();
        if (allegro_init() != 0 || install_timer() != 0) return 1;
        // Through the game's own output, as the game plays: it keeps the
        // capture to the clock, as a sound card at 44.1 kHz would, so that the
        // capture holds the tune as it sounds.
        const std::string settings = "[sound]\nmidi_voices = " + std::to_string(synth_voices) +
                                     "\npatches = /proc/self/cwd/patches.dat\n";
        override_config_data(settings.c_str(), int(settings.size()));
        offer_sound_output();
        if (install_sound(DIGI_AUTODETECT, MIDI_DIGMID, nullptr) != 0 || load_midi_patches() != 0) return 1;
        SoundOutputGrant grant;
        if (!sound_output_grant(grant)) {
            fprintf(stderr, "the game's own sound output did not start: %s\n", allegro_error);
            return 1;
        }
        printf("output: %u frames a period, %u in the buffer, at %u Hz\n", grant.period_frames,
               grant.buffer_frames, grant.rate);
        data = load_datafile("mrv_main.dat");
        if (!data) return 1;
    }
    return RUN_ALL_TESTS();
}
