#include "loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace loudness {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

void check_stereo(const std::vector<double>& s) {
    if (s.size() % 2 != 0) throw std::invalid_argument("stereo samples come in pairs");
}

double power_db(double p) { return p > 0 ? 10 * std::log10(p) : kMinusInf; }
double amplitude_db(double a) { return a > 0 ? 20 * std::log10(a) : kMinusInf; }
// Channel weights are 1.0 for left and right, so z is the sum of both mean squares.
double lufs(double z) { return z > 0 ? -0.691 + 10 * std::log10(z) : kMinusInf; }

// The K-weighted squares of both channels summed, per 100 ms hop: every
// window and gating block is a run of whole hops, 4 for 400 ms and 30 for 3 s.
struct Hops {
    std::vector<double> energy;  // sum over the hop's frames of L^2 + R^2
    size_t frames;               // frames per hop
};

Hops hop_energies(const Stereo& s, double rate) {
    const auto k = k_weighting(rate);
    Hops h{{}, static_cast<size_t>(std::lround(0.1 * rate))};
    if (h.frames == 0) throw std::invalid_argument("sample rate too low");
    h.energy.assign(s.frames() / h.frames, 0.0);
    for (int c = 0; c < 2; ++c) {
        // Transposed direct form II, state per stage.
        double z1[2] = {0, 0}, z2[2] = {0, 0};
        for (size_t i = 0; i < h.energy.size() * h.frames; ++i) {
            double x = s.samples[2 * i + c];
            for (int st = 0; st < 2; ++st) {
                const Biquad& q = k[st];
                double y = q.b0 * x + z1[st];
                z1[st] = q.b1 * x - q.a1 * y + z2[st];
                z2[st] = q.b2 * x - q.a2 * y;
                x = y;
            }
            h.energy[i / h.frames] += x * x;
        }
    }
    return h;
}

// Mean square z (both channels summed) of each window of n hops, one per hop.
std::vector<double> window_powers(const Hops& h, size_t n) {
    std::vector<double> z;
    for (size_t i = 0; i + n <= h.energy.size(); ++i) {
        double e = 0;
        for (size_t j = i; j < i + n; ++j) e += h.energy[j];
        z.push_back(e / static_cast<double>(n * h.frames));
    }
    return z;
}

std::vector<double> series(const Stereo& s, double rate, size_t hops) {
    std::vector<double> l;
    for (double z : window_powers(hop_energies(s, rate), hops)) l.push_back(lufs(z));
    return l;
}

std::optional<double> gated(const std::vector<double>& blocks) {
    // The mean of block powers (not of their loudness) over those above the gate.
    auto mean_above = [&](double gate) -> std::optional<double> {
        double sum = 0;
        size_t n = 0;
        for (double z : blocks)
            if (lufs(z) > gate) sum += z, ++n;
        if (n == 0) return std::nullopt;
        return sum / static_cast<double>(n);
    };
    std::optional<double> absolute = mean_above(-70.0);
    if (!absolute) return std::nullopt;
    std::optional<double> relative = mean_above(lufs(*absolute) - 10.0);
    return lufs(*relative);  // never empty: some block is at least the mean
}

// 4x oversampling: phase p of 4 interpolates at n + p/4 from the 48 input
// samples around it, with a Kaiser-windowed sinc cut off at the input's Nyquist.
constexpr int kPhases = 4;
constexpr int kTaps = 48;
constexpr double kKaiserBeta = 8.0;

double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// taps[p][j] weighs x[n + j - kTaps/2 + 1] for the value at n + p/4.
std::array<std::array<double, kTaps>, kPhases> interpolation_taps() {
    std::array<std::array<double, kTaps>, kPhases> taps{};
    const double half = kTaps / 2;
    for (int p = 0; p < kPhases; ++p) {
        double sum = 0;
        for (int j = 0; j < kTaps; ++j) {
            double d = static_cast<double>(p) / kPhases + (half - 1 - j);  // distance from the tap
            double sinc = d == 0 ? 1 : std::sin(kPi * d) / (kPi * d);
            double r = d / half;
            double w = bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / bessel_i0(kKaiserBeta);
            taps[p][j] = sinc * w;
            sum += taps[p][j];
        }
        for (double& t : taps[p]) t /= sum;  // unity gain at DC in every phase
    }
    return taps;
}

}  // namespace

Stereo::Stereo(const std::vector<int16_t>& s) : samples(s.size()) {
    for (size_t i = 0; i < s.size(); ++i) samples[i] = s[i] / 32768.0;
    check_stereo(samples);
}

Stereo::Stereo(const std::vector<double>& s) : samples(s) { check_stereo(samples); }

std::array<Biquad, 2> k_weighting(double rate) {
    // The analogue design behind BS.1770's 48 kHz coefficients, brought to
    // this rate by the bilinear transform with the corner frequency prewarped.
    const double shelf_f0 = 1681.974450955533, shelf_gain_db = 3.999843853973347,
                 shelf_q = 0.7071752369554196;
    const double hp_f0 = 38.13547087602444, hp_q = 0.5003270373238773;

    double k = std::tan(kPi * shelf_f0 / rate);
    double vh = std::pow(10.0, shelf_gain_db / 20);
    double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / shelf_q + k * k;
    Biquad shelf{(vh + vb * k / shelf_q + k * k) / a0, 2 * (k * k - vh) / a0,
                 (vh - vb * k / shelf_q + k * k) / a0, 2 * (k * k - 1) / a0, (1 - k / shelf_q + k * k) / a0};

    // The standard keeps the high-pass numerator at 1, -2, 1 unscaled; the
    // -0.691 offset accounts for the resulting gain.
    k = std::tan(kPi * hp_f0 / rate);
    a0 = 1 + k / hp_q + k * k;
    Biquad high_pass{1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / hp_q + k * k) / a0};
    return {shelf, high_pass};
}

std::vector<double> momentary(const Stereo& s, double rate) { return series(s, rate, 4); }

std::vector<double> short_term(const Stereo& s, double rate) { return series(s, rate, 30); }

std::optional<double> integrated(const Stereo& s, double rate) {
    // Gating blocks are 400 ms with 75 % overlap: the momentary windows.
    return gated(window_powers(hop_energies(s, rate), 4));
}

double true_peak_dbtp(const Stereo& s) {
    static const auto taps = interpolation_taps();
    const long n = static_cast<long>(s.frames());
    double peak = 0;
    for (int c = 0; c < 2; ++c) {
        auto at = [&](long i) { return i < 0 || i >= n ? 0.0 : s.samples[2 * i + c]; };
        for (long i = 0; i < n; ++i) {
            for (int p = 0; p < kPhases; ++p) {
                double y = 0;
                for (int j = 0; j < kTaps; ++j) y += taps[p][j] * at(i + j - kTaps / 2 + 1);
                peak = std::max(peak, std::abs(y));
            }
        }
    }
    return amplitude_db(peak);
}

double sample_peak_dbfs(const Stereo& s) {
    double peak = 0;
    for (double x : s.samples) peak = std::max(peak, std::abs(x));
    return amplitude_db(peak);
}

std::pair<double, double> channel_rms_db(const Stereo& s) {
    double sum[2] = {0, 0};
    for (size_t i = 0; i < s.samples.size(); ++i) sum[i % 2] += s.samples[i] * s.samples[i];
    double n = std::max<double>(1, static_cast<double>(s.frames()));
    return {power_db(sum[0] / n), power_db(sum[1] / n)};
}

Report measure(const Stereo& s, double rate) {
    Hops h = hop_energies(s, rate);
    auto loudest = [](const std::vector<double>& z) {
        double m = 0;
        for (double v : z) m = std::max(m, v);
        return lufs(m);
    };
    std::vector<double> blocks = window_powers(h, 4);
    auto rms = channel_rms_db(s);
    return {gated(blocks),     loudest(blocks),     loudest(window_powers(h, 30)),
            true_peak_dbtp(s), sample_peak_dbfs(s), rms.first,
            rms.second};
}

}  // namespace loudness
