// The meter as the sound tests call it, against readings EBU Tech 3341
// gives for signals made here: the wrapper's frames, channels and rate are
// what libebur128 is told.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "loudness.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Seconds of a 1 kHz sine at `dbfs` (peak) in the channels asked, after `s`.
void tone(std::vector<int16_t>& s, double dbfs, double seconds, bool left = true, bool right = true,
          double hz = 1000, double phase = 0) {
    const double a = 32768 * std::pow(10.0, dbfs / 20);
    const long frames = std::lround(seconds * 44100);
    for (long i = 0; i < frames; ++i) {
        const double v = a * std::sin(2 * pi * hz * double(i) / 44100 + phase);
        s.push_back(left ? int16_t(std::lround(v)) : 0);
        s.push_back(right ? int16_t(std::lround(v)) : 0);
    }
}

TEST(Loudness, ReadsTheStandardsCases) {
    std::vector<int16_t> steady, one_side, gated;
    tone(steady, -23, 20);
    tone(one_side, -20, 20, true, false);  // one channel of two: 3 dB under
    tone(gated, -36, 10);
    tone(gated, -23, 60);
    tone(gated, -36, 10);  // under the relative gate
    const struct {
        const char* what;
        const std::vector<int16_t>& s;
        double lufs;
    } cases[] = {{"steady", steady, -23}, {"one channel", one_side, -23.01}, {"gated", gated, -23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(loudness::integrated(c.s).value_or(0), c.lufs, 0.1);
    }
    const std::vector<double> m = loudness::momentary(steady);
    ASSERT_EQ(m.size(), 197u);  // a window each 100 ms once the first 400 ms are in
    EXPECT_NEAR(m.front(), -23, 0.1);
    EXPECT_NEAR(m.back(), -23, 0.1);
    EXPECT_NEAR(loudness::max_short_term(steady), -23, 0.1);

    // Parts taken as one programme gate as one: the quiet part falls under
    // the gate of the whole, not of its own.
    std::vector<int16_t> loud, quiet;
    tone(loud, -23, 20);
    tone(quiet, -36, 5);
    EXPECT_NEAR(loudness::integrated_as_one({&loud, &quiet}).value_or(0), -23, 0.1);

    EXPECT_FALSE(loudness::integrated(std::vector<int16_t>(2 * 44100 * 3, 0)).has_value());
}

// A sine at a quarter of the rate sampled 45 degrees off its crests: the
// samples stand 3 dB under the wave's true peak.
TEST(Loudness, TruePeakReadsBetweenTheSamples) {
    std::vector<int16_t> s;
    tone(s, -1, 2, true, true, 44100 / 4.0, pi / 4);
    EXPECT_NEAR(loudness::true_peak_dbtp(s), -1.0, 0.3);
    const auto [left, right] = loudness::channel_rms_db(s);
    EXPECT_NEAR(left, -4.01, 0.05);  // a sine's RMS is 3.01 dB under its peak
    EXPECT_NEAR(right, -4.01, 0.05);
}

}  // namespace
