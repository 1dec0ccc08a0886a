// The sound effects, synthesised from decaying partials.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "generate.h"

namespace {

// Adds a note of decaying partials; `partials` are frequency ratios.
void tone(Samples& s, double start, double length, double freq, double amp,
          std::initializer_list<double> partials, double decay) {
    const int a = int(start * sample_rate), n = int(length * sample_rate);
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

Samples normalised(Samples s, double peak) {
    double m = 0;
    for (double v : s) m = std::max(m, std::fabs(v));
    if (m > 0)
        for (double& v : s) v *= peak / m;
    return s;
}

}  // namespace

// A bright, short clink.
Samples take_sound() {
    Samples s;
    tone(s, 0, 0.22, 2093, 0.6, {1.0, 2.76, 5.4}, 18);
    tone(s, 0.03, 0.19, 2637, 0.4, {1.0, 2.76}, 20);
    return normalised(s, 0.4);
}

// Falling, defeated.
Samples game_over_sound() {
    Samples s;
    const int falling[] = {67, 63, 60, 55};
    for (int i = 0; i < 4; ++i)
        tone(s, i * 0.32, i == 3 ? 1.4 : 0.5, note_hz(falling[i]), 0.5, {1.0, 2.0, 3.0}, i == 3 ? 2.0 : 4.0);
    return normalised(s, 0.6);
}

// A rising triad and a held chord.
Samples finished_sound() {
    Samples s;
    const int rising[] = {60, 64, 67, 72};
    for (int i = 0; i < 4; ++i) tone(s, i * 0.16, 0.4, note_hz(rising[i]), 0.5, {1.0, 2.0, 3.0, 4.0}, 5);
    for (int n : {72, 76, 79}) tone(s, 0.7, 1.5, note_hz(n), 0.4, {1.0, 2.0, 3.0}, 1.8);
    return normalised(s, 0.6);
}

// A warm start-up chime.
Samples startup_sound() {
    Samples s;
    const int chord[] = {57, 64, 69, 73, 76};
    for (int i = 0; i < 5; ++i)
        tone(s, i * 0.09, 1.6 - i * 0.09, note_hz(chord[i]), 0.4, {1.0, 2.0, 4.0}, 2.2);
    return normalised(s, 0.45);
}
