// The sound effects, synthesised from decaying partials.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "generate.h"

namespace {

// Adds a note of decaying partials; `partials` are frequency ratios.
void tone(Samples& s, double start, double length, double freq, double amp,
          std::initializer_list<double> partials, double decay) {
    // Whole samples, rounded: a product meant to be whole must not fall to
    // the sample before it where the arithmetic is a little short.
    const int a = int(std::lround(start * sample_rate)), n = int(std::lround(length * sample_rate));
    if (s.size() < size_t(a + n)) s.resize(a + n, 0.0);
    int k = 0;
    for (double p : partials) {
        double pa = amp / (1 + k++);
        for (int i = 0; i < n; ++i) {
            double t = double(i) / sample_rate;
            double attack = std::min(1.0, t / 0.004);
            double release = std::min(1.0, (n - i) / (0.01 * sample_rate));
            s[a + i] += pa * attack * release * std::exp(-t * decay * (1 + 0.5 * k)) *
                        std::sin(2 * M_PI * freq * p * t);
        }
    }
}

double note_hz(int midi_note) { return 440.0 * std::pow(2.0, (midi_note - 69) / 12.0); }

// Fades the last `seconds` out, so that a sound heard alone ends in silence
// rather than stopping.
Samples faded(Samples s, double seconds) {
    const size_t n = std::min(s.size(), size_t(std::lround(seconds * sample_rate)));
    for (size_t i = 0; i < n; ++i) s[s.size() - 1 - i] *= double(i) / double(n);
    return s;
}

Samples normalised(Samples s, double peak) {
    double m = 0;
    for (double v : s) m = std::max(m, std::fabs(v));
    if (m > 0)
        for (double& v : s) v *= peak / m;
    return s;
}

}  // namespace

// A bright, short clink. Its top partial stays below 9 kHz, far below half
// the sample rate, so nothing folds back as a stray tone. It rings for a
// moment rather than snapping off: heard over the music as loud as a
// sharper one, with a lower peak.
Samples take_sound() {
    Samples s;
    tone(s, 0, 0.28, 2093, 0.6, {1.0, 2.76, 4.2}, 8);
    tone(s, 0.03, 0.25, 2637, 0.4, {1.0, 2.76}, 10);
    return normalised(s, 0.7);
}

// The outcome sounds stand alone (the music stops for them), so each is a
// short cadence in the tune's key, A minor, that rings out over most of its
// screen: 7.5 s for game over, 6.3 s for a finished game. They sound about
// as loud as the menu's music, which comes back after them.
constexpr double outcome_peak = 0.79;

// Falling, defeated: down the A minor triad, then iv and i, low and long.
Samples game_over_sound() {
    Samples s;
    const int falling[] = {76, 72, 69, 64};
    for (int i = 0; i < 4; ++i) tone(s, i * 0.32, 0.6, note_hz(falling[i]), 0.5, {1.0, 2.0, 3.0}, 4.0);
    for (int n : {53, 57, 62}) tone(s, 1.35, 1.0, note_hz(n), 0.32, {1.0, 2.0, 3.0}, 2.2);  // D minor over F
    // A minor, with upper partials enough to carry on small speakers.
    for (int n : {45, 52, 57, 60}) tone(s, 2.2, 5.0, note_hz(n), 0.32, {1.0, 2.0, 3.0, 4.0, 5.0}, 0.45);
    return normalised(faded(s, 0.4), outcome_peak);
}

// Rising, then a cadence (iv, V) that resolves onto A major.
Samples finished_sound() {
    Samples s;
    const int rising[] = {69, 72, 76, 81};
    for (int i = 0; i < 4; ++i) tone(s, i * 0.16, 0.45, note_hz(rising[i]), 0.5, {1.0, 2.0, 3.0, 4.0}, 5);
    for (int n : {62, 65, 69}) tone(s, 0.75, 0.6, note_hz(n), 0.34, {1.0, 2.0, 3.0}, 2.5);         // D minor
    for (int n : {64, 68, 71}) tone(s, 1.3, 0.6, note_hz(n), 0.34, {1.0, 2.0, 3.0}, 2.5);          // E major
    for (int n : {57, 64, 69, 73, 76}) tone(s, 1.85, 4.2, note_hz(n), 0.3, {1.0, 2.0, 3.0}, 0.5);  // A major
    return normalised(faded(s, 0.4), outcome_peak);
}

// The start-up chime: two bells rising a fourth, B5 to E6, high above the
// tune's first chord (A minor, A3 to E5) and of another colour (a bell's
// partials, not a harmonic instrument's), so that the game is heard to
// start and then the music to begin under it. Both notes are in the
// tune's key, on its dominant.
Samples startup_sound() {
    Samples s;
    tone(s, 0, 1.3, note_hz(83), 0.5, {1.0, 2.76, 5.4}, 2.6);
    tone(s, 0.16, 1.5, note_hz(88), 0.55, {1.0, 2.76, 5.4}, 2.2);
    return normalised(s, 0.6);
}
