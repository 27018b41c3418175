// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef TEST_SIGNALS_H
#define TEST_SIGNALS_H

#include <vector>

// Small deterministic signals for the tests.
namespace TestSignals {

std::vector<float> constant(int n, float value);
// amplitude × sin(2π k i / period) for i = 0 .. n-1 (k cycles per period).
std::vector<float> sine(int n, double cyclesPerPeriod, int period, double amplitude = 1.0, double phase = 0.0);
// Uniform noise in [-amplitude, amplitude] from a fixed seed.
std::vector<float> noise(int n, double amplitude, unsigned seed = 1);
// A harmonic tone: Σ over h = 1 .. harmonics of sin(2π h f i / rate) / h.
std::vector<float> harmonicTone(int n, double frequency, double rate, int harmonics);

}

#endif
