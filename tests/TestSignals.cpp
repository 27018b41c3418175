// SPDX-License-Identifier: GPL-2.0-or-later
#include "TestSignals.h"

#include <cmath>

namespace TestSignals {

// Generates test inputs purely from their arguments, so equal calls give equal samples and
// expected values can be worked out in advance.
std::vector<float> constant(int n, float value) { return std::vector<float>(size_t(n), value); }

std::vector<float> sine(int n, double cycles, int period, double amplitude, double phase)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = float(amplitude * std::sin(2 * M_PI * cycles * i / period + phase));
    return v;
}

std::vector<float> noise(int n, double amplitude, unsigned seed)
{
    std::vector<float> v(static_cast<size_t>(n));
    unsigned state = seed;
    for (int i = 0; i < n; ++i) {
        // The generator relies on unsigned wrap-around. The top 24 bits are then scaled to -1 up
        // to just below 1; seed 1 first gives 3967065 / 8388608 - 1, about -0.527.
        state = state * 1664525u + 1013904223u;
        v[size_t(i)] = float(amplitude * (double(state >> 8) / 8388608.0 - 1.0));
    }
    return v;
}

std::vector<float> harmonicTone(int n, double frequency, double rate, int harmonics)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int h = 1; h <= harmonics; ++h) s += std::sin(2 * M_PI * h * frequency * i / rate) / h;
        v[size_t(i)] = float(s);
    }
    return v;
}

}
