// The loudness meter against known cases of BS.1770-4 and EBU Tech 3341:
// the signals are made here, the expected readings are the standards' own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "loudness.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100;

// A stretch of sine in both channels: peak level in dBFS, length in seconds.
struct Tone {
    double dbfs, seconds;
};

// Stereo 16-bit sine, the phase carried on across tones so the joins do not click.
std::vector<int16_t> sine(double hz, const std::vector<Tone>& tones, double rate = kRate,
                          double right_offset_db = 0) {
    std::vector<int16_t> s;
    long n = 0;
    for (const Tone& t : tones) {
        long frames = std::lround(t.seconds * rate);
        double a = 32768 * std::pow(10.0, t.dbfs / 20);
        double b = a * std::pow(10.0, right_offset_db / 20);
        for (long i = 0; i < frames; ++i, ++n) {
            double v = std::sin(2 * kPi * hz * n / rate);
            s.push_back(static_cast<int16_t>(std::lround(a * v)));
            s.push_back(static_cast<int16_t>(std::lround(b * v)));
        }
    }
    return s;
}

std::vector<Tone> repeat(const std::vector<Tone>& pattern, int times) {
    std::vector<Tone> all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), pattern.begin(), pattern.end());
    return all;
}

TEST(Loudness, KWeightingAt48kHzIsTheStandardsFilter) {
    // BS.1770-4, tables 1 and 2.
    const auto k = loudness::k_weighting(48000);
    const struct {
        const char* what;
        double got, published;
    } coefficients[] = {
        {"shelf b0", k[0].b0, 1.53512485958697},
        {"shelf b1", k[0].b1, -2.69169618940638},
        {"shelf b2", k[0].b2, 1.19839281085285},
        {"shelf a1", k[0].a1, -1.69065929318241},
        {"shelf a2", k[0].a2, 0.73248077421585},
        {"high-pass b0", k[1].b0, 1.0},
        {"high-pass b1", k[1].b1, -2.0},
        {"high-pass b2", k[1].b2, 1.0},
        {"high-pass a1", k[1].a1, -1.99004745483398},
        {"high-pass a2", k[1].a2, 0.99007225036621},
    };
    for (const auto& c : coefficients) EXPECT_NEAR(c.got, c.published, 1e-6) << c.what;
}

TEST(Loudness, IntegratedGatesOutQuietParts) {
    // EBU Tech 3341's integrated cases, 1 kHz in both channels; the tolerance is its ±0.1 LU.
    const struct {
        const char* what;
        std::vector<Tone> tones;
        double lufs;
    } cases[] = {
        {"steady -23 dBFS", {{-23, 20}}, -23.0},
        {"steady -33 dBFS", {{-33, 20}}, -33.0},
        {"-36 dBFS either side of 60 s at -23 (relative gate)", {{-36, 20}, {-23, 60}, {-36, 20}}, -23.0},
        {"-72 and -36 around -23 (both gates)",
         {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}},
         -23.0},
        {"-26, -20 for 20.1 s, -26", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0},
    };
    for (const auto& c : cases) {
        std::optional<double> l = loudness::integrated(sine(1000, c.tones));
        ASSERT_TRUE(l.has_value()) << c.what;
        EXPECT_NEAR(*l, c.lufs, 0.1) << c.what;
    }
    // All blocks under the absolute gate of -70 LUFS: nothing to integrate.
    EXPECT_FALSE(loudness::integrated(sine(1000, {{-72, 20}})).has_value());
    EXPECT_FALSE(loudness::integrated(std::vector<int16_t>(2 * 44100, 0)).has_value());
}

TEST(Loudness, MomentaryAndShortTermFollowTheirWindows) {
    // Every complete window reads the level; the bursts repeat exactly once per
    // window, so a window of the wrong length sees an uneven share of loud and quiet.
    const struct {
        const char* what;
        std::vector<Tone> tones;
        bool momentary, short_term;
        double lufs;
    } cases[] = {
        {"steady -23 dBFS", {{-23, 20}}, true, true, -23.0},
        {"steady -33 dBFS", {{-33, 20}}, true, true, -33.0},
        {"0.18 s at -20, 0.22 s at -30", repeat({{-20, 0.18}, {-30, 0.22}}, 50), true, false, -23.0},
        {"1.34 s at -20, 1.66 s at -30", repeat({{-20, 1.34}, {-30, 1.66}}, 5), false, true, -23.0},
    };
    for (const auto& c : cases) {
        loudness::Stereo s = sine(1000, c.tones);
        if (c.momentary) {
            std::vector<double> m = loudness::momentary(s);
            EXPECT_EQ(m.size(), s.frames() / 4410 - 3) << c.what;
            for (size_t i = 0; i < m.size(); ++i)
                EXPECT_NEAR(m[i], c.lufs, 0.1) << c.what << ", window " << i;
        }
        if (c.short_term) {
            std::vector<double> st = loudness::short_term(s);
            EXPECT_EQ(st.size(), s.frames() / 4410 - 29) << c.what;
            for (size_t i = 0; i < st.size(); ++i)
                EXPECT_NEAR(st[i], c.lufs, 0.1) << c.what << ", window " << i;
        }
    }
}

TEST(Loudness, KWeightingShapesTheFrequencyResponse) {
    // Readings relative to 1 kHz at the same level: the response of BS.1770's
    // published 48 kHz filter at these frequencies (+4 dB shelf at the top,
    // high-pass at the bottom). The analogue design gives the same at 44.1 kHz.
    struct Tone {
        double hz, relative_db;
    };
    const Tone tones[] = {{25, -11.090}, {100, -1.831}, {10000, 3.344}};
    for (double rate : {44100.0, 48000.0}) {
        double reference = *loudness::integrated(sine(1000, {{-23, 5}}, rate), rate);
        for (const auto& t : tones) {
            double l = *loudness::integrated(sine(t.hz, {{-23, 5}}, rate), rate);
            EXPECT_NEAR(l - reference, t.relative_db, 0.1) << t.hz << " Hz at " << rate << " Hz";
        }
    }
}

TEST(Loudness, PeaksAndBalance) {
    // A sine at fs/4 is sampled at 4 points a cycle; 45 degrees off, every sample
    // misses the crest by sin 45 = -3.01 dB, and 4x oversampling lands on it.
    const struct {
        const char* what;
        double phase_deg, right_offset_db;
        double sample_peak, true_peak, rms_left, rms_right;
    } cases[] = {
        {"samples on the crests", 0, 0, -6.02, -6.02, -9.03, -9.03},
        {"samples 45 degrees off the crests", 45, 0, -9.03, -6.02, -9.03, -9.03},
        {"right 6 dB down", 45, -6.02, -9.03, -6.02, -9.03, -15.05},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> s;
        double a = 16384, b = a * std::pow(10.0, c.right_offset_db / 20);  // -6.02 dBFS
        for (int i = 0; i < 4410; ++i) {
            double v = std::sin(kPi / 2 * i + c.phase_deg * kPi / 180);
            s.push_back(static_cast<int16_t>(std::lround(a * v)));
            s.push_back(static_cast<int16_t>(std::lround(b * v)));
        }
        EXPECT_NEAR(loudness::sample_peak_dbfs(s), c.sample_peak, 0.01) << c.what;
        EXPECT_NEAR(loudness::true_peak_dbtp(s), c.true_peak, 0.1) << c.what;
        auto [left, right] = loudness::channel_rms_db(s);
        EXPECT_NEAR(left, c.rms_left, 0.01) << c.what;
        EXPECT_NEAR(right, c.rms_right, 0.01) << c.what;
    }
}

}  // namespace
