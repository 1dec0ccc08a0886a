// A loudness meter after ITU-R BS.1770-4 and EBU R 128, for checking the
// game's captured sound: K-weighted loudness (momentary, short-term,
// integrated), true peak, and plain sample peak and RMS.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace loudness {

constexpr double kCaptureRate = 44100;  // the game's output is captured at this rate

// Interleaved stereo (L, R, L, R, ...) as doubles where full scale is 1.0;
// 16-bit samples are taken with full scale 32768.
struct Stereo {
    std::vector<double> samples;
    Stereo(const std::vector<int16_t>& s);
    Stereo(const std::vector<double>& s);
    size_t frames() const { return samples.size() / 2; }
};

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct Biquad {
    double b0, b1, b2, a1, a2;
};
// The K-weighting's two stages for this rate: the high shelf, then the high-pass.
std::array<Biquad, 2> k_weighting(double rate);

// LUFS of each 400 ms window, one every 100 ms (complete windows only;
// digital silence reads -infinity).
std::vector<double> momentary(const Stereo& s, double rate = kCaptureRate);
// LUFS of each 3 s window, one every 100 ms.
std::vector<double> short_term(const Stereo& s, double rate = kCaptureRate);
// Gated loudness in LUFS; none when no 400 ms block is above the absolute
// gate of -70 LUFS (silence, very quiet, or shorter than 400 ms).
std::optional<double> integrated(const Stereo& s, double rate = kCaptureRate);

// dBTP: the largest magnitude of either channel oversampled 4 times.
double true_peak_dbtp(const Stereo& s);
// dBFS: the largest sample magnitude of either channel.
double sample_peak_dbfs(const Stereo& s);
// The RMS of left and right in dB relative to full scale (a full-scale sine
// reads -3.01); the difference is the balance.
std::pair<double, double> channel_rms_db(const Stereo& s);

struct Report {
    std::optional<double> integrated;
    double max_momentary, max_short_term;  // -infinity when too short for one window
    double true_peak, sample_peak;
    double rms_left, rms_right;
};
Report measure(const Stereo& s, double rate = kCaptureRate);

}  // namespace loudness
