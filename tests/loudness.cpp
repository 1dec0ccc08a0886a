/*
 * Measures interleaved stereo samples with libebur128 state objects, each made for one call and
 * freed when it ends. Integrated loudness and true peak feed a whole capture at once, while the
 * momentary and short-term readings share one loop that feeds 100 ms steps and reads the meter
 * between them. Channel balance is plain arithmetic on the samples and needs no meter.
 */
#include "loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace loudness {

namespace {

constexpr unsigned rate = 44100;

struct Free {
    // ebur128_destroy takes the address of the pointer and nulls it; here that is only the local
    // copy.
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Meter = std::unique_ptr<ebur128_state, Free>;

Meter meter(int mode) { return Meter(ebur128_init(2, rate, mode)); }

void add(ebur128_state* st, const int16_t* s, size_t frames) {
    // An empty vector's data() may be null, so nothing is passed on for zero frames.
    if (frames > 0) ebur128_add_frames_short(st, s, frames);
}

// Feeds `s` 100 ms at a time, reading `read` after each complete window of
// `window_frames`.
template <typename Read>
void each_window(const std::vector<int16_t>& s, int mode, size_t window_frames, Read read) {
    const Meter m = meter(mode);
    const size_t step = rate / 10, frames = s.size() / 2;
    for (size_t at = 0; at + step <= frames; at += step) {
        add(m.get(), s.data() + 2 * at, step);
        // Holds back readings until the window is full: with 17640 frames and steps of 4410, the
        // first comes after the fourth step, so one second gives 7. A tail shorter than a step is
        // never fed.
        if (at + step >= window_frames) read(m.get());
    }
}

}  // namespace

std::optional<double> integrated_as_one(const std::vector<const std::vector<int16_t>*>& parts) {
    std::vector<Meter> meters;
    std::vector<ebur128_state*> states;
    for (const std::vector<int16_t>* s : parts) {
        meters.push_back(meter(EBUR128_MODE_I));
        if (!meters.back()) return std::nullopt;
        add(meters.back().get(), s->data(), s->size() / 2);
        // The raw pointers stay good when `meters` grows, since only the owning pointers move.
        states.push_back(meters.back().get());
    }
    double lufs = -HUGE_VAL;
    if (states.empty() ||
        ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS ||
        !std::isfinite(lufs))
        return std::nullopt;
    return lufs;
}

std::optional<double> integrated(const std::vector<int16_t>& s) { return integrated_as_one({&s}); }

std::vector<double> momentary(const std::vector<int16_t>& s) {
    std::vector<double> m;
    each_window(s, EBUR128_MODE_M, rate * 4 / 10, [&](ebur128_state* st) {
        double v = -HUGE_VAL;
        ebur128_loudness_momentary(st, &v);
        m.push_back(v);
    });
    return m;
}

double max_short_term(const std::vector<int16_t>& s) {
    double most = -HUGE_VAL;
    // Sound shorter than 3 s gets no reading and returns -infinity.
    each_window(s, EBUR128_MODE_S, rate * 3, [&](ebur128_state* st) {
        double v = -HUGE_VAL;
        if (ebur128_loudness_shortterm(st, &v) == EBUR128_SUCCESS) most = std::max(most, v);
    });
    return most;
}

double true_peak_dbtp(const std::vector<int16_t>& s) {
    const Meter m = meter(EBUR128_MODE_TRUE_PEAK);
    // +infinity, so that a failed meter can't pass for a quiet peak.
    if (!m) return HUGE_VAL;
    add(m.get(), s.data(), s.size() / 2);
    double most = 0;
    for (unsigned ch = 0; ch < 2; ++ch) {
        double peak = 0;
        if (ebur128_true_peak(m.get(), ch, &peak) == EBUR128_SUCCESS) most = std::max(most, peak);
    }
    return 20 * std::log10(most);
}

std::pair<double, double> channel_rms_db(const std::vector<int16_t>& s) {
    double e[2] = {0, 0};
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        for (int ch = 0; ch < 2; ++ch) e[ch] += double(s[i + size_t(ch)]) * s[i + size_t(ch)];
    // At least one frame, so empty input gives -infinity rather than 0/0. A steady 16384 gives a
    // ratio of 0.25, about -6.02 dB.
    const double frames = double(std::max<size_t>(1, s.size() / 2)), full = 32768.0 * 32768.0;
    return {10 * std::log10(e[0] / frames / full), 10 * std::log10(e[1] / frames / full)};
}

}  // namespace loudness
