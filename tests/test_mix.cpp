// The game's sound as a listener hears it: the tune and the effects mixed by
// Allegro and played through DIGMID with the shipped patch set, captured as
// a sound card would take them, in real time, and judged as a mix is judged:
// loudness after EBU R 128, true peak, left against right, and the breaths
// at the beats. Each part (a section of the tune, the effects) is rendered
// by a process of its own, all at once.
#include <gtest/gtest.h>

#include <allegro.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "asset_items.h"
#include "calls.h"
#include "gfx.h"
#include "harness.h"
#include "loudness.h"
#include "sound_output.h"
#include "tune.h"

namespace {

constexpr double rate = 44100;
using tune::bar_seconds, tune::bars, tune::beats_per_bar, tune::section_bars;
constexpr int sections = bars / section_bars, section_beats = section_bars * beats_per_bar;
constexpr double section_seconds = section_bars * bar_seconds;
// A section is played from four bars before it (no note of the tune is held
// longer than three), so that every note sounding in it sounds, as when the
// loop plays through.
constexpr int lead_bars = 4;
// Kept on either side of a section: a filter run over it starts warm, and
// the beat after its end is known.
constexpr double margin_seconds = 2;
constexpr long most_beats = bars * beats_per_bar + 16;

// One part as the output played it: interleaved stereo samples, the part
// `frames` long from frame `from` of them, and where each beat of the tune
// began in them, by the beat's number (-1: not played).
struct Take {
    std::vector<int16_t> samples;
    size_t from = 0, frames = 0;
    std::vector<long> beats;
    std::vector<int16_t> part() const {
        return std::vector<int16_t>(samples.begin() + long(2 * from),
                                    samples.begin() + long(2 * (from + frames)));
    }
};

std::vector<int16_t> part(const std::vector<int16_t>& s, double from, double seconds) {
    const size_t a = size_t(from * rate) * 2, n = size_t(seconds * rate) * 2;
    if (a >= s.size()) return {};
    return std::vector<int16_t>(s.begin() + long(a), s.begin() + long(std::min(s.size(), a + n)));
}

bool silent(const std::vector<int16_t>& s) {
    return std::all_of(s.begin(), s.end(), [](int16_t v) { return std::abs(int(v)) <= 64; });
}

// In a render's own process: its Allegro, its output and its capture.
namespace render {

std::string capture;
DATAFILE* data = nullptr;
unsigned mix_frames = 0;
std::atomic<long> beat_frame[most_beats];
std::atomic<long> next_beat{most_beats};  // none followed

MIDI* music() { return static_cast<MIDI*>(data[item_music].dat); }
SAMPLE* sample(int item) { return static_cast<SAMPLE*>(data[item].dat); }

// On the output's thread before each call of the mixer, whose first frame
// is the capture's frame `call` * `mix_frames`: a beat the player has begun
// since the call before sounds from this call on. (Allegro's player counts
// a beat as it begins: midi_pos is 1 through the first beat.)
void follow_beats(unsigned long call) {
    const long pos = midi_pos, begun = std::min(pos, most_beats);
    for (long b = next_beat; b < begun; ++b) beat_frame[b] = long(call * mix_frames);
    if (begun > next_beat) next_beat = begun;
}

// Frames `a` to `a` + `n` of the capture, once it holds them; empty if the
// output stopped first.
std::vector<int16_t> captured(size_t a, size_t n) {
    if (!harness::wait_for_capture(capture, 4 * (a + n))) return {};
    return harness::read_capture(capture, 4 * a, 2 * n);
}

// Waits until a fifth of a second of the output is silent: what sounded
// before (a release, a tail) is over. False if it never is.
bool quiet() {
    const size_t stretch = size_t(0.2 * rate);
    for (int tries = 0; tries < 100; ++tries) {
        const size_t from = harness::capture_bytes(capture) / 4;
        const std::vector<int16_t> s = captured(from, 2 * stretch);
        if (s.empty()) return false;
        if (silent(std::vector<int16_t>(s.begin() + long(2 * stretch), s.end()))) return true;
    }
    return false;
}

// Section `section` of the tune at both volumes `volume`, played from
// `lead_bars` before it.
Take section_take(int section, int volume) {
    set_volume(volume, volume);
    for (auto& b : beat_frame) b = -1;
    next_beat = 0;
    play_midi(music(), FALSE);
    const long first = section * section_beats;
    if (section > 0) {
        midi_seek(int(first - lead_bars * beats_per_bar));
        // The player may have begun its first beat before the seek, and a
        // seek plays no note off: all notes off, on every channel.
        for (unsigned char channel = 0; channel < 16; ++channel) {
            unsigned char off[3] = {static_cast<unsigned char>(0xB0 | channel), 123, 0};
            midi_out(off, 3);
        }
    }
    while (beat_frame[first] < 0)
        if (!harness::wait_for_capture(capture, harness::capture_bytes(capture) + 4)) return {};
    const size_t start = size_t(beat_frame[first]), margin = size_t(margin_seconds * rate),
                 before = std::min(start, margin), frames = size_t(section_seconds * rate);
    Take t;
    t.samples = captured(start - before, before + frames + margin);
    stop_midi();
    if (t.samples.empty()) return {};
    t.from = before;
    t.frames = frames;
    for (long b = 0; b < most_beats; ++b)
        t.beats.push_back(beat_frame[b] < 0 || size_t(beat_frame[b]) + before < start
                              ? -1
                              : long(size_t(beat_frame[b]) + before - start));
    return t;
}

// An effect alone as the game plays it, at its volume and pan: `seconds`
// from its first sound.
Take effect_take(int item, int volume, int pan, double seconds) {
    if (!quiet()) return {};
    set_volume(volume, volume);
    const size_t from = harness::capture_bytes(capture) / 4;
    play_sample(sample(item), 255, pan, 1000, 0);
    // Before the first sound: what was mixed before the start, then silence.
    const size_t lead = size_t(0.5 * rate), wanted = size_t(seconds * rate);
    const std::vector<int16_t> out = captured(from, lead + wanted);
    const auto first = std::find_if(out.begin(), out.end(), [](int16_t v) { return std::abs(int(v)) > 64; });
    const size_t start = size_t(first - out.begin()) / 2;
    if (first == out.end() || out.size() / 2 - start < wanted) return {};
    Take t;
    t.samples.assign(out.begin() + long(2 * start), out.begin() + long(2 * (start + wanted)));
    t.frames = wanted;
    return t;
}

}  // namespace render

// The parts, each rendered by a process of its own, all at once: a render
// keeps real time and takes little of a core.
struct Job {
    std::string name;
    double seconds;  // how long it plays
    std::function<std::vector<Take>()> play;
};

constexpr int take_sides[] = {127, 0, 254, 64};  // the take's pans: middle, sides, a quarter across

std::vector<Job> jobs() {
    std::vector<Job> all;
    for (int s = 0; s < sections; ++s)
        all.push_back({"section" + std::to_string(s + 1), (s ? lead_bars * bar_seconds : 0) + section_seconds,
                       [s] { return std::vector<Take>{render::section_take(s, 255)}; }});
    all.push_back({"game-music", lead_bars * bar_seconds + section_seconds,
                   [] { return std::vector<Take>{render::section_take(1, 200)}; }});
    all.push_back({"effects", 25, [] {
                       std::vector<Take> t;
                       for (int pan : take_sides)
                           t.push_back(render::effect_take(item_take_sound, 200, pan, 1));
                       t.push_back(render::effect_take(item_startup_sound, 255, 127, 1));
                       t.push_back(render::effect_take(item_game_over_sound, 255, 127, 7));
                       t.push_back(render::effect_take(item_finished_sound, 255, 127, 6));
                       return t;
                   }});
    return all;
}

// A take's file: for each take its sizes, its beats and its samples.
bool write_takes(const std::string& path, const std::vector<Take>& takes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (const Take& t : takes) {
        const uint64_t sizes[4] = {t.samples.size(), t.from, t.frames, t.beats.size()};
        std::vector<int64_t> beats(t.beats.begin(), t.beats.end());
        ok = ok && fwrite(sizes, sizeof sizes, 1, f) == 1 &&
             fwrite(beats.data(), sizeof(int64_t), beats.size(), f) == beats.size() &&
             fwrite(t.samples.data(), sizeof(int16_t), t.samples.size(), f) == t.samples.size();
    }
    return fclose(f) == 0 && ok;
}

std::vector<Take> read_takes(const std::string& path) {
    std::vector<Take> takes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return takes;
    uint64_t sizes[4];
    // No part is longer than a minute.
    const uint64_t most_samples = uint64_t(2 * 60 * rate);
    while (fread(sizes, sizeof sizes, 1, f) == 1) {
        if (sizes[0] > most_samples || sizes[1] + sizes[2] > sizes[0] / 2 || sizes[3] > uint64_t(most_beats))
            break;
        Take t;
        std::vector<int64_t> beats(sizes[3]);
        t.samples.resize(sizes[0]);
        if (fread(beats.data(), sizeof(int64_t), beats.size(), f) != beats.size() ||
            fread(t.samples.data(), sizeof(int16_t), t.samples.size(), f) != t.samples.size())
            break;
        t.from = sizes[1];
        t.frames = sizes[2];
        t.beats.assign(beats.begin(), beats.end());
        takes.push_back(std::move(t));
    }
    fclose(f);
    return takes;
}

// In the child: an Allegro of its own through the game's own output, as the
// game plays (it keeps the capture to the clock, as a sound card at 44.1 kHz
// would), then the job's takes into `name`.takes. Its exit status says how
// it went.
int render_job(const Job& job) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    render::capture = harness::route_own_audio_to_home(job.name);
    if (allegro_init() != 0 || install_timer() != 0) return 2;
    const std::string settings =
        "[sound]\nmidi_voices = " + std::to_string(synth_voices) + "\npatches = /proc/self/cwd/patches.dat\n";
    override_config_data(settings.c_str(), int(settings.size()));
    offer_sound_output();
    if (install_sound(DIGI_AUTODETECT, MIDI_DIGMID, nullptr) != 0 || load_midi_patches() != 0) return 3;
    SoundOutputGrant grant;
    if (!sound_output_grant(grant)) {
        fprintf(stderr, "the game's own sound output did not start: %s\n", allegro_error);
        return 4;
    }
    render::mix_frames = grant.period_frames / mixes_per_period;
    render::data = load_datafile("mrv_main.dat");
    if (!render::data) return 5;
    harness::before_each_mix = render::follow_beats;
    return write_takes(job.name + ".takes", job.play()) ? 0 : 6;
}

// Every part, rendered at once; each render ends within its length and a
// minute, or is ended.
std::map<std::string, std::vector<Take>> render_all() {
    std::map<std::string, std::vector<Take>> takes;
    std::map<pid_t, Job> running;
    double longest = 0;
    for (const Job& job : jobs()) {
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) _exit(render_job(job));
        if (pid < 0) break;
        running[pid] = job;
        longest = std::max(longest, job.seconds);
    }
    // The wait for them is cut short by an alarm, once.
    struct sigaction woken = {};
    woken.sa_handler = [](int) {};
    sigaction(SIGALRM, &woken, nullptr);
    alarm(unsigned(longest) + 60);
    while (!running.empty()) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0 && errno == EINTR) {
            for (const auto& [p, job] : running) {
                fprintf(stderr, "render %s did not end\n", job.name.c_str());
                kill(p, SIGKILL);
            }
            while (waitpid(-1, nullptr, 0) > 0) {
            }
            break;
        }
        if (pid < 0) break;
        const auto r = running.find(pid);
        if (r == running.end()) continue;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            takes[r->second.name] = read_takes(r->second.name + ".takes");
        else
            fprintf(stderr, "render %s failed: status %d\n", r->second.name.c_str(), status);
        running.erase(r);
    }
    alarm(0);
    return takes;
}

std::map<std::string, std::vector<Take>> rendered;

// A job's `i`th take; an empty one where it failed.
const Take& take(const std::string& name, size_t i = 0) {
    static const Take none;
    const auto t = rendered.find(name);
    return t == rendered.end() || i >= t->second.size() ? none : t->second[i];
}
const Take& section(int s) { return take("section" + std::to_string(s + 1)); }

// The menu's music (sound and music at 255): the whole loop, section by
// section; empty where any is missing.
std::vector<const std::vector<int16_t>*> menu_loop() {
    static std::vector<std::vector<int16_t>> parts;
    if (parts.empty())
        for (int s = 0; s < sections; ++s) parts.push_back(section(s).part());
    std::vector<const std::vector<int16_t>*> loop;
    for (const auto& p : parts) {
        if (p.empty()) return {};
        loop.push_back(&p);
    }
    return loop;
}

double integrated(const std::vector<int16_t>& s) { return loudness::integrated(s).value_or(-200); }

double max_momentary(const std::vector<int16_t>& s) {
    const std::vector<double> m = loudness::momentary(s);
    return m.empty() ? -200 : *std::max_element(m.begin(), m.end());
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// How far the mix dips at each beat of a bar, over every bar of the loop:
// the power of the bars, each from where its first beat fell, folded onto
// one bar in 5 ms steps; a beat's dip is the level through the beat before
// it (its edges left out) less the least level in the 50 ms before the
// beat and just after it.
std::vector<double> beat_dips() {
    const size_t step = size_t(0.005 * rate), steps = size_t(bar_seconds * rate) / step;
    std::vector<double> power(steps, 0.0);
    for (int b = 0; b < bars; ++b) {
        const Take& t = section(b / section_bars);
        const long at_bar = t.beats.empty() ? -1 : t.beats[size_t(beats_per_bar * b)];
        if (at_bar < 0) return {};
        for (size_t i = 0; i < steps * step; ++i) {
            const size_t at = 2 * (size_t(at_bar) + i);
            if (at + 1 >= t.samples.size()) return {};
            power[i / step] +=
                double(t.samples[at]) * t.samples[at] + double(t.samples[at + 1]) * t.samples[at + 1];
        }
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
    const std::vector<const std::vector<int16_t>*> loop = menu_loop();
    ASSERT_FALSE(loop.empty()) << "no music reached the output";
    const double whole = loudness::integrated_as_one(loop).value_or(-200);
    double peak = -200;
    for (const auto* s : loop) peak = std::max(peak, loudness::true_peak_dbtp(*s));
    printf("menu music %.1f LUFS, %.1f dBTP\n", whole, peak);
    EXPECT_GE(whole, -23.0) << "the music is too quiet";
    EXPECT_LE(whole, -18.0) << "the music is too loud";
    EXPECT_LE(peak, -1.0);
    for (int s = 0; s < sections; ++s) {
        SCOPED_TRACE("section " + std::to_string(s + 1));
        const std::vector<int16_t>& part = *loop[size_t(s)];
        const auto [left, right] = loudness::channel_rms_db(part);
        printf("section %d: %.1f LUFS, left %+.2f dB of right\n", s + 1, integrated(part), left - right);
        EXPECT_NEAR(left, right, 1.5) << "the section leans to one side";
    }
    // A bar line breathes no deeper than the beats inside the bar do, over
    // the whole loop (a bar line's dip is short: in one section's eight bars
    // it moves by about half a dB from run to run; a breath before each bar
    // line makes it 1.1 to 8 dB deeper).
    const std::vector<double> dips = beat_dips();
    ASSERT_EQ(dips.size(), size_t(beats_per_bar)) << "the player's beats were not followed";
    const double bar_line = dips[0], beat = median(std::vector<double>(dips.begin() + 1, dips.end()));
    printf("dip %.1f dB at the bar line, %.1f at a beat\n", bar_line, beat);
    EXPECT_LE(bar_line, beat + 1.5) << "the mix dips at the bar line";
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

// The power of the whole loop through a cascade of sections over its whole
// power, in dB: each section filtered from its take's start, so that the
// filters are warm where the section begins.
double band_db(std::initializer_list<Section> filter) {
    double whole = 0, part = 0;
    for (int s = 0; s < sections; ++s) {
        const Take& t = section(s);
        const std::vector<double> all = filtered(t.samples, {}), band = filtered(t.samples, filter);
        for (size_t i = t.from; i < t.from + t.frames; ++i)
            whole += all[i] * all[i], part += band[i] * band[i];
    }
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
    const Take& t = section(4);
    ASSERT_FALSE(t.samples.empty()) << "no music reached the output";
    // Up to a quarter of a second before the next section, whose drums
    // sound as it begins.
    const std::vector<int16_t> flute = part(t.part(), 0, section_seconds - 0.25);
    const std::vector<double> levels = levels_above_8khz(flute);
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
    ASSERT_FALSE(menu_loop().empty()) << "no music reached the output";
    const double below =
        band_db({{20, true, 0.5098}, {20, true, 0.6013}, {20, true, 0.9000}, {20, true, 2.5629}});
    const double lowest =
        band_db({{30, false, 0.5412}, {30, false, 1.3066}, {45, true, 0.5412}, {45, true, 1.3066}});
    printf("under 20 Hz %.1f dB, 30 to 45 Hz %.1f dB of the whole\n", below, lowest);
    EXPECT_LE(below, -45.0);
    EXPECT_LE(below, lowest - 20.0);
}

// How far the game's music (sound and music at 200) is under the menu's,
// in LU: bars 9 to 16 rendered at both volumes.
double game_music_step_back() {
    const double menu = integrated(section(1).part()), game = integrated(take("game-music").part());
    printf("bars 9 to 16: menu %.1f LUFS, game %.1f LUFS\n", menu, game);
    return menu - game;
}

// In a game, sound and music are both at 200. Allegro turns a MIDI voice
// down by both, so the game's music is (200/255)(200/256) of the menu's:
// 4.3 dB under, the music stepping back for the game without going away.
TEST(Mix, TheGamesMusicIsTheMenusStepBack) {
    ASSERT_FALSE(take("game-music").samples.empty()) << "no music reached the output";
    EXPECT_NEAR(game_music_step_back(), 4.3, 0.6);
}

// Each effect stands out from the music it sounds over by 3 to 8 dB of
// momentary loudness: heard at once, never shouting. The take sounds over
// the game's music at the pan the game gives it at random, which moves its
// loudness by 3 dB (Allegro pans by amplitude: at either side a sound is
// twice as strong on that side as on each side in the middle). In the
// middle and at either side it stands that far above the game's music as a
// whole; a quarter of the way across (as loud as the median of random pans)
// it does above every section of it. The start-up chime stands over the
// menu's music as it begins. The outcome sounds play alone, the music
// stopped, as loud as the menu's music within 3 dB. Nothing comes within
// 1 dB of full scale.
TEST(Mix, EffectsStandAboveTheMusicWithoutShouting) {
    // The game's music is the menu's turned down (the test above).
    const std::vector<const std::vector<int16_t>*> menu = menu_loop();
    ASSERT_FALSE(menu.empty()) << "no music reached the output";
    for (size_t i = 0; i < 7; ++i)
        ASSERT_FALSE(take("effects", i).samples.empty()) << "effect " << i << " unheard";
    const double step_back = game_music_step_back();
    const double menu_music = loudness::integrated_as_one(menu).value_or(-200),
                 game_music = menu_music - step_back;
    const double centre = max_momentary(take("effects", 0).samples);
    const double side =
        std::max(max_momentary(take("effects", 1).samples), max_momentary(take("effects", 2).samples));
    const double typical = max_momentary(take("effects", 3).samples);
    printf("game music %.1f LUFS; take in the middle %.1f, at a side %.1f, a quarter of the way %.1f LUFS\n",
           game_music, centre, side, typical);
    EXPECT_GE(centre - game_music, 3.0) << "a take in the middle is drowned";
    EXPECT_LE(side - game_music, 8.0) << "a take at the side shouts";
    for (int s = 0; s < sections; ++s) {
        const double music = integrated(*menu[size_t(s)]) - step_back;
        printf("game music, section %d: %.1f LUFS\n", s + 1, music);
        EXPECT_GE(typical - music, 3.0) << "section " << s + 1;
        EXPECT_LE(typical - music, 8.0) << "section " << s + 1;
    }

    const double chime = max_momentary(take("effects", 4).samples);
    const double opening = integrated(part(*menu[0], 0, 2 * bar_seconds));
    printf("menu music's first two bars %.1f LUFS; chime %.1f LUFS\n", opening, chime);
    EXPECT_GE(chime - opening, 3.0) << "the chime " << chime << " LUFS over the music's " << opening;
    EXPECT_LE(chime - opening, 8.0) << "the chime " << chime << " LUFS over the music's " << opening;

    for (size_t i : {5, 6}) {
        const std::vector<int16_t>& alone = take("effects", i).samples;
        printf("outcome sound %zu: %.1f LUFS, %.1f dBTP; menu music %.1f LUFS\n", i - 4, integrated(alone),
               loudness::true_peak_dbtp(alone), menu_music);
        EXPECT_NEAR(integrated(alone), menu_music, 3.0) << "outcome sound " << i - 4;
        EXPECT_LE(loudness::true_peak_dbtp(alone), -1.0) << "outcome sound " << i - 4;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        harness::enter_play_dir();
        rendered = render_all();
    }
    return RUN_ALL_TESTS();
}
