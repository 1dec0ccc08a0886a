// The game's digital sound output: a DIGI_DRIVER whose voices are Allegro's
// own mixer, fed to ALSA by a thread that mixes a period only once the
// device has room for it. Allegro's ALSA driver mixes a period ahead and
// writes on a 10 ms beat, which makes a clink wait 50 ms or more.
#include "sound_output.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <alsa/asoundlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "process.h"

namespace {

constexpr int output_id = AL_ID('M', 'R', 'V', 'O');
constexpr unsigned wanted_rate = 44100;  // the rate the effects are made at
// A device that grants more than this per period is not one to play a
// game's answers through; Allegro's drivers may do better with it.
constexpr snd_pcm_uframes_t largest_period = 8192;
// How often at most the thread looks at whether it is to stop, whatever the
// device does: the end waits no longer than this for it.
constexpr int longest_wait_ms = 100;

struct Output {
    snd_pcm_t* pcm = nullptr;
    SoundOutputGrant grant;
    unsigned mix_frames = 0;    // one call of Allegro's mixer
    int16_t* period = nullptr;  // one period, both channels
    pthread_t thread{};
    std::atomic<bool> feeding{false};
    std::atomic<bool> stop{false};
    std::atomic<unsigned long> underruns{0};
    bool stepped_aside = false;
};
Output out;

void say(const char* call, int error) {
    uszprintf(allegro_error, ALLEGRO_ERROR_SIZE, "ALSA: %s: %s", call, snd_strerror(error));
}

// Opens ALSA's default device and asks it for the periods above; the
// device may grant others.
bool open_device() {
    snd_pcm_t* pcm = nullptr;
    int e = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (e < 0) {
        say("snd_pcm_open", e);
        return false;
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    unsigned rate = wanted_rate;
    snd_pcm_uframes_t period = output_period_frames;
    unsigned periods = output_periods;
    snd_pcm_uframes_t buffer = 0;
    const char* call = "snd_pcm_hw_params_any";
    if ((e = snd_pcm_hw_params_any(pcm, hw)) >= 0 &&
        (call = "snd_pcm_hw_params_set_access",
         (e = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED))) >= 0 &&
        (call = "snd_pcm_hw_params_set_format",
         (e = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16))) >= 0 &&
        (call = "snd_pcm_hw_params_set_channels", (e = snd_pcm_hw_params_set_channels(pcm, hw, 2))) >= 0 &&
        (call = "snd_pcm_hw_params_set_rate_near",
         (e = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr))) >= 0 &&
        (call = "snd_pcm_hw_params_set_period_size_near",
         (e = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr))) >= 0 &&
        (call = "snd_pcm_hw_params_set_periods_near",
         (e = snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr))) >= 0 &&
        (call = "snd_pcm_hw_params", (e = snd_pcm_hw_params(pcm, hw))) >= 0 &&
        (call = "snd_pcm_hw_params_get_period_size",
         (e = snd_pcm_hw_params_get_period_size(hw, &period, nullptr))) >= 0 &&
        (call = "snd_pcm_hw_params_get_buffer_size", (e = snd_pcm_hw_params_get_buffer_size(hw, &buffer))) >=
            0 &&
        (call = "snd_pcm_sw_params_current", (e = snd_pcm_sw_params_current(pcm, sw))) >= 0 &&
        // Playing starts with the first period, and the thread is woken
        // for each period of room.
        (call = "snd_pcm_sw_params_set_start_threshold",
         (e = snd_pcm_sw_params_set_start_threshold(pcm, sw, period))) >= 0 &&
        (call = "snd_pcm_sw_params_set_avail_min", (e = snd_pcm_sw_params_set_avail_min(pcm, sw, period))) >=
            0 &&
        (call = "snd_pcm_sw_params", (e = snd_pcm_sw_params(pcm, sw))) >= 0 &&
        (call = "snd_pcm_prepare", (e = snd_pcm_prepare(pcm))) >= 0) {
        if (period == 0 || period > largest_period || buffer < period || rate == 0) {
            uszprintf(allegro_error, ALLEGRO_ERROR_SIZE, "ALSA granted periods of %lu frames in %lu",
                      (unsigned long)period, (unsigned long)buffer);
            snd_pcm_close(pcm);
            return false;
        }
        out.pcm = pcm;
        out.grant.rate = rate;
        out.grant.period_frames = unsigned(period);
        out.grant.buffer_frames = unsigned(buffer);
        return true;
    }
    say(call, e);
    snd_pcm_close(pcm);
    return false;
}

void close_device() {
    if (!out.pcm) return;
    snd_pcm_drop(out.pcm);
    snd_pcm_close(out.pcm);
    out.pcm = nullptr;
    out.grant = SoundOutputGrant{};
}

// A device that writes whatever it is given at once (ALSA's null and file
// devices) must not be handed the music faster than it plays: the writes
// are held to the system's clock, at most a buffer and a period ahead of
// it. A real device holds them back itself; as its clock drifts from the
// system's, the reckoning follows it.
class Pace {
public:
    explicit Pace(const SoundOutputGrant& g)
        : rate(g.rate), allowed(g.buffer_frames + g.period_frames), kept(g.buffer_frames) {
        clock_gettime(CLOCK_MONOTONIC, &start);
    }
    void wrote(unsigned frames) {
        written += frames;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double elapsed = double(now.tv_sec - start.tv_sec) + 1e-9 * double(now.tv_nsec - start.tv_nsec);
        const double ahead = double(written) - elapsed * rate;
        if (ahead < 0) {
            // Behind (the device ran dry, or plays faster): from here on.
            start = now;
            written = 0;
            return;
        }
        if (ahead <= allowed) return;
        double seconds = (ahead - kept) / rate;
        if (seconds > longest_wait_ms / 1000.0) seconds = longest_wait_ms / 1000.0;
        const timespec nap{0, long(seconds * 1e9)};
        nanosleep(&nap, nullptr);
    }

private:
    double rate, allowed, kept;
    timespec start{};
    unsigned long long written = 0;
};

// The master's high-pass: fourth-order Butterworth at 20 Hz, each channel.
// Nothing a speaker plays as a note lies below it, and what does (a
// patch's offset from zero, a thump) is travel a small speaker wastes.
class HighPass {
public:
    explicit HighPass(double rate) {
        const double qs[2] = {0.5412, 1.3066};
        for (int i = 0; i < 2; ++i) {
            const double w = 2 * M_PI * 20 / rate, alpha = std::sin(w) / (2 * qs[i]), c = std::cos(w),
                         a0 = 1 + alpha;
            stage[i] = {(1 + c) / 2 / a0, -(1 + c) / a0, -2 * c / a0, (1 - alpha) / a0};
        }
    }
    void run(int16_t* frames, unsigned count) {
        for (unsigned f = 0; f < count; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                double v = frames[2 * f + ch];
                for (int i = 0; i < 2; ++i) {
                    const Stage& k = stage[i];
                    State& z = state[ch][i];
                    const double y = k.b0 * v + k.b1 * z.x1 + k.b0 * z.x2 - k.a1 * z.y1 - k.a2 * z.y2;
                    z.x2 = z.x1, z.x1 = v, z.y2 = z.y1, z.y1 = y;
                    v = y;
                }
                frames[2 * f + ch] = int16_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
            }
    }

private:
    struct Stage {
        double b0, b1, a1, a2;
    } stage[2];
    struct State {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    } state[2][2];
};

void mix_period(HighPass& master) {
    const unsigned frames = out.grant.period_frames;
    for (unsigned at = 0; at < frames; at += out.mix_frames)
        _mix_some_samples(reinterpret_cast<uintptr_t>(out.period + 2 * at), 0, TRUE);
    master.run(out.period, frames);
}

// After a failed call: true where the device can go on.
bool recovered(long error) {
    if (error == -EAGAIN) return true;
    if (error == -EPIPE) out.underruns++;
    return snd_pcm_recover(out.pcm, int(error), 1) >= 0;
}

// Writes the mixed period whole, waiting for room where the device takes
// less at once.
bool write_period() {
    const snd_pcm_uframes_t frames = out.grant.period_frames;
    snd_pcm_uframes_t done = 0;
    while (done < frames && !out.stop) {
        const snd_pcm_sframes_t n = snd_pcm_writei(out.pcm, out.period + 2 * done, frames - done);
        if (n >= 0)
            done += snd_pcm_uframes_t(n);
        else if (n == -EAGAIN)
            snd_pcm_wait(out.pcm, longest_wait_ms);
        else if (!recovered(n))
            return false;
    }
    return true;
}

void* feed(void*) {
    pthread_setname_np(pthread_self(), "morvath-sound");  // for top -H and the benchmark
    Pace pace(out.grant);
    HighPass master(out.grant.rate);
    // A device that fails for good (a sound server that quit) is let go; the
    // voices go on in silence at the clock's pace, so that the game's
    // sounds and music still end when they would.
    bool lost = false;
    while (!out.stop) {
        if (!lost) {
            const snd_pcm_sframes_t room = snd_pcm_avail_update(out.pcm);
            if (room < 0) {
                lost = !recovered(room);
                continue;
            }
            if (snd_pcm_uframes_t(room) < out.grant.period_frames) {
                const int woken = snd_pcm_wait(out.pcm, longest_wait_ms);
                if (woken < 0) lost = !recovered(woken);
                continue;
            }
        }
        mix_period(master);
        if (!lost) lost = !write_period();
        pace.wrote(out.grant.period_frames);
    }
    return nullptr;
}

int output_detect(int input) {
    if (input || out.stepped_aside) return FALSE;
    return out.pcm || open_device();
}

int output_init(int input, int voices) {
    if (input) return -1;
    // The mixer's call a fraction of the period, dividing it evenly.
    unsigned calls = mixes_per_period;
    while (calls > 1 && out.grant.period_frames % calls != 0) --calls;
    out.mix_frames = out.grant.period_frames / calls;
    out.period = static_cast<int16_t*>(calloc(out.grant.period_frames, 2 * sizeof(int16_t)));
    if (!out.period || _mixer_init(int(out.mix_frames) * 2, int(out.grant.rate), TRUE, TRUE, &voices) != 0) {
        free(out.period);
        out.period = nullptr;
        ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "not enough memory for the sound's mixer");
        out.stepped_aside = true;
        close_device();
        return -1;
    }
    digi_driver->voices = voices;
    out.stop = false;
    const int failed = start_thread(feed, nullptr, 0, &out.thread);
    if (failed) {
        _mixer_exit();
        free(out.period);
        out.period = nullptr;
        ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, why_no_thread(failed));
        out.stepped_aside = true;
        close_device();
        return -1;
    }
    out.feeding = true;
    return 0;
}

// Allegro tears its mixer down after this: the thread has ended by then.
void output_exit(int input) {
    if (input) return;
    if (out.feeding) {
        out.stop = true;
        pthread_join(out.thread, nullptr);
        out.feeding = false;
        _mixer_exit();
    }
    free(out.period);
    out.period = nullptr;
    close_device();
}

int no_mixer_volume(int) { return -1; }
int no_mixer_volume_read() { return -1; }
int output_buffer_size() { return int(out.grant.buffer_frames); }

DIGI_DRIVER output = {
    output_id,
    empty_string,
    empty_string,
    "ALSA (the game's own)",
    0,
    0,
    MIXER_MAX_SFX,
    MIXER_DEF_SFX,
    output_detect,
    output_init,
    output_exit,
    no_mixer_volume,
    no_mixer_volume_read,
    nullptr,
    nullptr,
    output_buffer_size,
    _mixer_init_voice,
    _mixer_release_voice,
    _mixer_start_voice,
    _mixer_stop_voice,
    _mixer_loop_voice,
    _mixer_get_position,
    _mixer_set_position,
    _mixer_get_volume,
    _mixer_set_volume,
    _mixer_ramp_volume,
    _mixer_stop_volume_ramp,
    _mixer_get_frequency,
    _mixer_set_frequency,
    _mixer_sweep_frequency,
    _mixer_stop_frequency_sweep,
    _mixer_get_pan,
    _mixer_set_pan,
    _mixer_sweep_pan,
    _mixer_stop_pan_sweep,
    _mixer_set_echo,
    _mixer_set_tremolo,
    _mixer_set_vibrato,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

void offer_sound_output() {
    for (const _DRIVER_INFO* d = _unix_digi_driver_list; d && d->driver; ++d)
        if (d->id == output_id) return;
    _unix_register_digi_driver(output_id, &output, TRUE, TRUE);
}

bool sound_output_stepped_aside() { return out.stepped_aside; }

bool sound_output_grant(SoundOutputGrant& grant) {
    if (!out.feeding || !digi_driver || digi_driver->id != output_id) return false;
    grant = out.grant;
    return true;
}

unsigned long sound_output_underruns() { return out.underruns; }
