// Relative luminance and contrast as WCAG defines them, for the tests that
// judge what a picture shows, with or without Allegro.
#pragma once

#include <algorithm>
#include <cmath>

// The luminance of an sRGB colour, 0 (black) to 1 (white).
inline double srgb_luminance(int r, int g, int b) {
    auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The ratio of two luminances (1 to 21).
inline double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }
