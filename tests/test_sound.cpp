// Real audio: ALSA's default device writes to a file, and what the game
// plays must arrive there as sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <dirent.h>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "calls.h"
#include "game.h"
#include "harness.h"
#include "loudness.h"
#include "sound_output.h"

extern char** environ;

namespace {

std::string capture;

// Allegro mixes in stereo at this rate, and the capture holds what it mixed.
constexpr double output_rate = 44100;
constexpr size_t spectrum_frame = 4096;
double bin_hz(size_t i) { return double(i) * output_rate / double(spectrum_frame); }
// Bytes of captured output in `seconds`: two channels of 16 bits.
size_t output_bytes(double seconds) { return size_t(seconds * output_rate) * 4; }

std::vector<int16_t> samples_from(size_t offset) { return harness::read_capture(capture, offset); }

// The capture's size, without reading it.
size_t captured_bytes() { return harness::capture_bytes(capture); }

bool loud_after(size_t offset) {
    for (int16_t v : samples_from(offset))
        if (v > 2000 || v < -2000) return true;
    return false;
}

// True once a stretch of silence has been written after `offset`.
bool quiet_after(size_t offset, size_t stretch) {
    size_t run = 0;
    for (int16_t v : samples_from(offset)) {
        run = (v > 30 || v < -30) ? 0 : run + 1;
        if (run >= stretch) return true;
    }
    return false;
}

// Waits until something loud is captured in `path` (20 s at most).
bool heard_in(const std::string& path) {
    const auto loud = [&] {
        for (int16_t v : harness::read_capture(path, 0))
            if (v > 2000 || v < -2000) return true;
        return false;
    };
    return harness::wait_for(loud, std::chrono::seconds(20));
}

// Waits for `seconds` more of output after `from`.
bool output_grows(size_t from, double seconds) {
    return harness::wait_for([&] { return captured_bytes() > from + output_bytes(seconds); },
                             std::chrono::seconds(20));
}

// Stops the start-up chime and waits until the output is quiet: what was
// mixed before the stop still reaches it.
bool start_up_sound_stopped(GFX& gfx) {
    stop_sample(static_cast<SAMPLE*>(gfx.main_data[item_startup_sound].dat));
    const size_t from = captured_bytes();
    return harness::wait_for([&] { return quiet_after(from, 8000); }, std::chrono::seconds(20));
}

// A piece played once from the start of `bar`: three seconds of output
// (the file device runs ahead of the player's clock, so this spans at least
// a beat or two of the tune).
std::vector<int16_t> render_piece(MIDI* midi, int bar) {
    play_midi(midi, FALSE);
    midi_seek(bar * 4);  // four beats a bar
    const size_t from = captured_bytes();
    const bool done = output_grows(from, 3);
    stop_midi();
    return done ? samples_from(from) : std::vector<int16_t>{};
}

TEST(Sound, StartUpSoundReachesTheOutput) {
    harness::make_game();
    EXPECT_TRUE(harness::wait_for([] { return loud_after(0); }, std::chrono::seconds(20)));
}

// The game feeds the device itself, in three periods of 256 frames (about
// 17 ms in all), and holds a device that takes everything at once (the
// capture) to the clock: a sound card's pace, give or take the buffer.
TEST(Sound, TheGameFeedsTheDeviceInShortPeriodsAtTheClocksPace) {
    harness::make_game();
    SoundOutputGrant grant;
    ASSERT_TRUE(sound_output_grant(grant)) << "the game's sound does not go through its own output";
    ASSERT_NE(midi_driver, nullptr);
    EXPECT_EQ(midi_driver->voices, 40) << "DIGMID's voices, as the game sets them";
    EXPECT_EQ(grant.rate, 44100u);
    EXPECT_EQ(grant.period_frames, 256u);
    EXPECT_EQ(grant.buffer_frames, 768u);
    ASSERT_TRUE(output_grows(captured_bytes(), 0.1));
    const auto began = std::chrono::steady_clock::now();
    const size_t from = captured_bytes();
    ASSERT_TRUE(output_grows(from, 2.0));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double frames = double(captured_bytes() - from) / 4;
    // A buffer and a period ahead at most; behind, no more than a loaded
    // machine's scheduler may hold the thread back.
    EXPECT_LE(frames, seconds * output_rate + 1024 + 0.02 * output_rate)
        << frames << " frames written in " << seconds << " s";
    EXPECT_GE(frames, 0.8 * seconds * output_rate) << frames << " frames written in " << seconds << " s";
}

// Where the game's output opens the device but cannot start its thread,
// Allegro's own driver plays instead, music and all: the sound still
// reaches the output. It plays as the game sets it (as Allegro read the
// settings): periods of 512 frames, four of them, and DIGMID's 40 voices.
TEST(Sound, AllegroPlaysWhereTheGamesOutputCannotStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string own = std::string(getenv("HOME")) + "/fallback.raw";
            harness::route_audio_to_file(own);
            setenv("MRV_TEST_SOUND_START_WITHOUT_THREADS", "1", 1);
            harness::make_game();
            const bool allegros =
                digi_driver && digi_driver->id == DIGI_ALSA && midi_driver && midi_driver->id == MIDI_DIGMID;
            const int period = allegros && digi_driver->buffer_size ? digi_driver->buffer_size() : 0;
            const int periods = get_config_int("sound", "alsa_numfrags", 0);
            const int voices = allegros ? midi_driver->voices : 0;
            const bool heard = heard_in(own);
            fprintf(stderr, "drivers %s and %s, %d periods of %d frames, %d MIDI voices, %s\n",
                    digi_driver ? digi_driver->ascii_name : "none",
                    midi_driver ? midi_driver->ascii_name : "none", periods, period, voices,
                    heard ? "heard" : "nothing heard");
            fflush(nullptr);
            exit(allegros && period == 512 && periods == 4 && voices == 40 && heard ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// At the end the output's thread stops before Allegro tears its mixer
// down: no mix is under way then, and none comes after (the recorder ends
// the game with status 3 if one does).
TEST(Sound, TheOutputStopsBeforeAllegroTearsItsMixerDown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string own = std::string(getenv("HOME")) + "/end.raw";
            harness::route_audio_to_file(own);
            harness::make_game();
            SoundOutputGrant grant;
            if (!sound_output_grant(grant)) exit(1);
            // The output is well under way: the start-up chime is heard.
            if (!heard_in(own)) exit(2);
            exit(0);  // Allegro's teardown runs among the exit handlers
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Sound, MusicReachesTheOutput) {
    GFX& gfx = *harness::make_game().gfx;
    ASSERT_TRUE(start_up_sound_stopped(gfx)) << "nothing should sound once the start-up sound is stopped";
    const size_t silent_until = captured_bytes();
    gfx.midi_play(item_music);
    EXPECT_TRUE(harness::wait_for([&] { return loud_after(silent_until); }, std::chrono::seconds(20)))
        << "no music reached the output: is the patch set found?";
    gfx.midi_stop();
}

// However the volumes moved just before (the game sets them as it stops the
// music for an outcome), the music's notes fall silent, below -70 dBFS,
// within 0.3 s of every stop; caught at several moments of the tune.
TEST(Sound, NoNoteOutlivesItsMusic) {
    GFX& gfx = *harness::make_game().gfx;
    ASSERT_TRUE(start_up_sound_stopped(gfx));
    const int quiet = int(32768 * std::pow(10.0, -70.0 / 20));
    for (int stop = 0; stop < 6; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        set_volume(200, 200);
        gfx.midi_play(item_music);
        ASSERT_TRUE(output_grows(captured_bytes(), 1.0 + 0.43 * stop));
        set_volume(255, 255);
        gfx.midi_stop();
        const size_t stopped = captured_bytes();
        ASSERT_TRUE(output_grows(stopped, 1.0));
        int loudest = 0;
        for (int16_t v :
             harness::read_capture(capture, stopped + output_bytes(0.3), size_t(0.7 * output_rate) * 2))
            loudest = std::max(loudest, std::abs(int(v)));
        EXPECT_LE(loudest, quiet) << "sound " << 20 * std::log10(loudest / 32768.0) << " dBFS after the stop";
    }
    set_volume(255, 255);
}

// The loudest the game gets stays under -1 dBTP: the start-up chime as the
// menu's music starts (both at 255), and in a game (both at 200) two takes
// as close as a hand can press them, a tenth of a second apart, over the
// music. The takes are panned as the game pans them, at random (seeded, so
// each run hears the same twenty pairs). The outcome sounds play with the
// music stopped.
TEST(Sound, EffectsOverTheMusicDoNotClip) {
    GFX& gfx = *harness::make_game().gfx;
    gfx.midi_play(item_music);
    const size_t from = captured_bytes();
    ASSERT_TRUE(harness::wait_for([&] { return loud_after(from); }, std::chrono::seconds(20)));
    auto play_for = [&](double seconds) { ASSERT_TRUE(output_grows(captured_bytes(), seconds)); };
    gfx.play_sound(item_startup_sound);
    play_for(2);
    set_volume(200, 200);
    srand(7);
    for (int pair = 0; pair < 20; ++pair) {
        gfx.play_sound(item_take_sound);
        play_for(0.1);
        gfx.play_sound(item_take_sound);
        play_for(0.3);
    }
    set_volume(255, 255);
    EXPECT_LE(loudness::true_peak_dbtp(samples_from(from)), -1.0) << "the mix comes too close to full scale";
    gfx.midi_stop();
}

// The tune with every note muted but one voice's: note-ons of other
// channels (or, on the drum channel, other notes) get velocity 0, which MIDI
// reads as a note-off. Timing, programs and controllers stay as they are.
struct OneVoice {
    MIDI midi{};
    std::vector<std::vector<unsigned char>> tracks;
    OneVoice(const MIDI& tune, int channel, int key) : midi(tune), tracks(MIDI_TRACKS) {
        for (int t = 0; t < MIDI_TRACKS; ++t) {
            tracks[t].assign(tune.track[t].data, tune.track[t].data + tune.track[t].len);
            mute_others(tracks[t], channel, key);
            midi.track[t].data = tracks[t].data();
        }
    }
    static unsigned long var_len(const std::vector<unsigned char>& b, size_t& at) {
        unsigned long v = 0;
        while (at < b.size()) {
            const unsigned char c = b[at++];
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) break;
        }
        return v;
    }
    static void mute_others(std::vector<unsigned char>& b, int channel, int key) {
        size_t at = 0;
        unsigned char status = 0;
        while (at < b.size()) {
            var_len(b, at);  // delta time
            if (at >= b.size()) break;
            if (b[at] & 0x80) status = b[at++];
            if (status == 0xFF) {
                ++at;
                at += var_len(b, at);
            } else if (status == 0xF0 || status == 0xF7) {
                at += var_len(b, at);
            } else if ((status & 0xE0) == 0xC0) {
                at += 1;  // program, channel pressure
            } else {
                const bool note_on = (status & 0xF0) == 0x90;
                const bool kept = (status & 0x0F) == channel && (key < 0 || b[at] == key);
                if (note_on && !kept && at + 1 < b.size()) b[at + 1] = 0;
                at += 2;
            }
        }
    }
};

// Power spectrum of the left channel of interleaved stereo samples, in
// frames of spectrum_frame, summed; bin i lies at bin_hz(i).
std::vector<double> spectrum(const std::vector<int16_t>& stereo) {
    const size_t n = spectrum_frame;
    std::vector<double> power(n / 2, 0.0);
    for (size_t start = 0; start + 2 * n <= stereo.size(); start += 2 * n) {
        std::vector<std::complex<double>> x(n);
        for (size_t i = 0; i < n; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
            x[i] = stereo[start + 2 * i] * window;
        }
        for (size_t i = 1, j = 0; i < n; ++i) {  // bit reversal
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(x[i], x[j]);
        }
        for (size_t len = 2; len <= n; len <<= 1) {
            const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
            for (size_t i = 0; i < n; i += len) {
                std::complex<double> wk = 1;
                for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                    const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * wk;
                    x[i + k] = u + v;
                    x[i + k + len / 2] = u - v;
                }
            }
        }
        for (size_t i = 0; i < n / 2; ++i) power[i] += std::norm(x[i]);
    }
    return power;
}

double band_fraction(const std::vector<double>& power, double low_hz, double high_hz) {
    double in = 0, all = 0;
    for (size_t i = 1; i < power.size(); ++i) {
        all += power[i];
        if (bin_hz(i) >= low_hz && bin_hz(i) < high_hz) in += power[i];
    }
    return all > 0 ? in / all : 0;
}

// The loudest stretch's RMS (half a second unless told), in dB below full
// scale.
double loudest_level(const std::vector<int16_t>& stereo, double seconds = 0.5) {
    const size_t window = size_t(2 * seconds * output_rate);  // two samples a frame
    double best = 0;
    for (size_t start = 0; start + window <= stereo.size(); start += window / 4) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i) sum += double(stereo[i]) * stereo[i];
        best = std::max(best, sum / double(window));
    }
    return best > 0 ? 10 * std::log10(best / (32768.0 * 32768.0)) : -200;
}

// Each of the tune's voices, played alone through DIGMID with the shipped
// patch set from a bar where it plays, reaches the output at a level a
// listener hears, with its energy where the instrument lies.
struct Voice {
    const char* name;
    int channel, key, bar;  // key -1: every note of the channel
    double low_hz, high_hz, fraction;
};
const Voice voices[] = {
    {"electric piano", 0, -1, 8, 150, 2000, 0.6}, {"bass", 1, -1, 8, 0, 250, 0.6},
    {"strings", 2, -1, 8, 100, 2000, 0.6},        {"glockenspiel", 3, -1, 16, 1000, 22050, 0.5},
    {"flute", 4, -1, 32, 250, 3000, 0.6},         {"kick", 9, 36, 8, 30, 250, 0.5},
    {"side stick", 9, 37, 8, 250, 22050, 0.5},    {"closed hi-hat", 9, 42, 8, 3000, 22050, 0.5},
    {"crash", 9, 49, 8, 3000, 22050, 0.5},
};

void PrintTo(const Voice& v, std::ostream* os) { *os << v.name; }

class EachVoice : public ::testing::TestWithParam<Voice> {};

// What one voice alone puts out from the start of `bar`.
std::vector<int16_t> render(int channel, int key, int bar) {
    GFX& gfx = *harness::make_game().gfx;
    OneVoice alone(*static_cast<MIDI*>(gfx.main_data[item_music].dat), channel, key);
    return render_piece(&alone.midi, bar);
}

// The strongest frequency of a spectrum.
double strongest_hz(const std::vector<double>& power) {
    return bin_hz(size_t(std::max_element(power.begin() + 1, power.end()) - power.begin()));
}

TEST_P(EachVoice, SoundsWhereTheInstrumentLies) {
    const Voice& v = GetParam();
    GFX& gfx = *harness::make_game().gfx;
    ASSERT_TRUE(start_up_sound_stopped(gfx));
    ASSERT_STREQ(midi_driver->name, "DIGMID");
    const std::vector<int16_t> out = render(v.channel, v.key, v.bar);
    ASSERT_FALSE(out.empty()) << "no output";
    // Silence measures -200 dB.
    const double level = loudest_level(out);
    EXPECT_GT(level, -66.0) << v.name << " is not heard";
    const std::vector<double> power = spectrum(out);
    const double fraction = band_fraction(power, v.low_hz, v.high_hz);
    EXPECT_GE(fraction, v.fraction) << v.name << ": " << fraction << " of its energy in " << v.low_hz << "–"
                                    << v.high_hz << " Hz";
    // Every voice, whatever the synthesiser's own placing of its channel,
    // stands in the middle.
    const auto [left, right] = loudness::channel_rms_db(out);
    EXPECT_NEAR(left, right, 1.5) << v.name << " leans to one side";
    if (v.channel == 9 && v.key == 36) {
        // A kick sounds where a kick does, not as a rumble under what
        // speakers play: its fundamental in 40-100 Hz, next to nothing
        // below 30 Hz.
        EXPECT_GE(strongest_hz(power), 40.0) << "the kick sounds too low";
        EXPECT_LE(strongest_hz(power), 100.0) << "the kick sounds too high";
        EXPECT_LT(band_fraction(power, 0, 30), 0.05) << "the kick rumbles below 30 Hz";
    }
    // Each accompanying voice sits under the melody it plays under (the
    // flute in bars 33 to 48, the electric piano elsewhere), and is still
    // heard in the mix: within 15 dB of it, the glockenspiel that doubles
    // it within 10.
    const int melody = v.bar >= 32 && v.bar < 48 ? 4 : 0;
    if (v.channel != 0 && v.channel != 4) {
        const double lead = loudest_level(render(melody, -1, v.bar));
        EXPECT_LT(level, lead) << v.name << " is louder than the melody";
        EXPECT_GT(level, lead - (v.channel == 3 ? 10.0 : 15.0))
            << v.name << " is lost under the melody: " << level << " against " << lead << " dBFS";
    }
}

INSTANTIATE_TEST_SUITE_P(Music, EachVoice, ::testing::ValuesIn(voices), [](const auto& info) {
    std::string name = info.param.name;
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
});

// What reaches the speakers of the clink, the effect with the highest
// partials (8.79 kHz at the top): Allegro mixes at 44.1 kHz, and a sample
// at another rate is resampled on the way, which adds mirror images of
// the partials above 11 kHz. None may come within 20 dB of the top partial.
TEST(Sound, ClinkReachesTheOutputWithoutMirrorTones) {
    GFX& gfx = *harness::make_game().gfx;
    ASSERT_TRUE(start_up_sound_stopped(gfx));
    const size_t from = captured_bytes();
    gfx.play_sound(item_take_sound);
    ASSERT_TRUE(output_grows(from, 0.5));
    const std::vector<double> power = spectrum(samples_from(from));
    auto strongest = [&](double low_hz, double high_hz) {
        double best = 0;
        for (size_t i = 1; i < power.size(); ++i)
            if (bin_hz(i) >= low_hz && bin_hz(i) < high_hz) best = std::max(best, power[i]);
        return best;
    };
    const double top_partial = strongest(8700, 8900), images = strongest(11000, 20000);
    ASSERT_GT(top_partial, 0) << "no clink reached the output";
    EXPECT_LT(10 * std::log10(images / top_partial), -20.0) << "a mirror tone above 11 kHz";
}

// A take is mixed into the first period after it is played, not a period
// later: its sound reaches the capture within one period (256 frames) of
// the buffer (768) queued ahead of it. The capture holds what the device
// has played, so where it stood when the take was played, the buffer was
// still to come. A period mixed ahead and held for the device would put
// the take a whole period later. The least of ten takes, so that a period
// written just as the take is played does not count.
TEST(Sound, ATakeIsMixedIntoTheNextPeriod) {
    GFX& gfx = *harness::make_game().gfx;
    ASSERT_TRUE(start_up_sound_stopped(gfx));
    long least = LONG_MAX;
    for (int take = 0; take < 10; ++take) {
        const size_t stood = captured_bytes();
        gfx.play_sound(item_take_sound);
        ASSERT_TRUE(output_grows(stood, 0.3));
        const std::vector<int16_t> after = samples_from(stood);
        const auto onset =
            std::find_if(after.begin(), after.end(), [](int16_t v) { return std::abs(int(v)) > 300; });
        ASSERT_NE(onset, after.end()) << "take " << take << " was not heard";
        least = std::min(least, long(onset - after.begin()) / 2);
        ASSERT_TRUE(start_up_sound_stopped(gfx));  // quiet again
    }
    EXPECT_GE(least, 768);
    EXPECT_LT(least, 768 + 256) << "the take starts " << least << " frames after where the capture stood";
}

int open_files() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

// Every game ends by starting the music again; hundreds of games in one run
// must not use up file descriptors (as DIGMID's patch loading once did).
TEST(Sound, RestartingTheMusicKeepsNoFilesOpen) {
    GFX& gfx = *harness::make_game().gfx;
    ASSERT_STREQ(midi_driver->name, "DIGMID");
    gfx.midi_play(item_music);
    const int before = open_files();
    for (int game = 0; game < 50; ++game) {
        gfx.midi_stop();
        gfx.midi_play(item_music);
    }
    EXPECT_EQ(open_files(), before);
    gfx.midi_stop();
}

// The real program, started in `dir` with standard error to `err`; ended
// with SIGTERM (as the close button) when the object goes.
struct GameIn {
    pid_t pid = -1;
    GameIn(const std::string& dir, const std::string& err) : pid(harness::start_game_in(dir, err)) {}
    ~GameIn() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        if (!harness::wait_for([&] { return waitpid(pid, nullptr, WNOHANG) == pid; })) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The game's folder may have any name a player's file system allows: the
// music plays from it all the same (what sounds after the start-up chime's
// first two and a half seconds is the tune), and nothing says it is missing.
TEST(Sound, MusicPlaysFromAFolderOfAnyName) {
    const std::string long_part(240, 'x');
    const struct {
        const char* what;
        std::vector<std::string> path;  // folders, outermost first
    } cases[] = {
        {"a '#'", {"saves#1"}},
        {"a line break", {"two\nlines"}},
        {"bytes that are not UTF-8", {"caf\xe9 \xff\xfe"}},
        {"quotes, '=' and brackets", {"[sound] patches = \"x\"; 'y'"}},
        {"over 1000 bytes", {long_part, long_part, long_part, long_part, "data"}},
    };
    const std::string err = harness::log_root() + "/music.err";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = harness::fresh_dir("names");
        for (const std::string& part : c.path) {
            dir += "/" + part;
            mkdir(dir.c_str(), 0755);
        }
        rmdir(dir.c_str());
        ASSERT_EQ(rename(harness::copy_data_dir().c_str(), dir.c_str()), 0) << strerror(errno);
        harness::write_file(capture, "");
        GameIn game(dir, err);
        ASSERT_GT(game.pid, 0);
        EXPECT_TRUE(harness::wait_for([] { return loud_after(output_bytes(2.5)); }, std::chrono::seconds(30)))
            << "no music after the chime";
        EXPECT_EQ(harness::read_file(err).find("without music"), std::string::npos)
            << harness::read_file(err);
    }
}

// Where there can be no music, standard error says so and why.
TEST(Sound, WithoutMusicStandardErrorSaysWhy) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> damage;
        const char* message;
    } cases[] = {
        {"no patch set", [](const std::string& d) { unlink((d + "/patches.dat").c_str()); },
         "Morvath plays without music: patches.dat is missing.\n"},
        {"a patch set cut short",
         [](const std::string& d) { ASSERT_EQ(truncate((d + "/patches.dat").c_str(), 1000), 0); },
         "Morvath plays without music: patches.dat is not a patch set the game can use.\n"},
    };
    const std::string err = harness::log_root() + "/nomusic.err";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = harness::copy_data_dir();
        c.damage(dir);
        GameIn game(dir, err);
        ASSERT_GT(game.pid, 0);
        EXPECT_TRUE(harness::wait_for([&] {
            return harness::read_file(err).find(c.message) != std::string::npos;
        })) << harness::read_file(err);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        harness::enter_play_dir();
        capture = harness::route_audio_to_home();
    }
    return RUN_ALL_TESTS();
}
