// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaLevels.h"

#include <cmath>

namespace orvanta {

// Converts power and amplitude to decibels, with a floor where the logarithm would not be finite,
// and sums squared samples into block energy or mean power.
double OrvantaLevels::powerToDecibels(double power)
{
    return power > 0 ? powerToDecibelsUnfloored(power) : floorDecibels;
}

double OrvantaLevels::powerToDecibelsUnfloored(double power) { return 10.0 * std::log10(power); }

double OrvantaLevels::amplitudeToDecibels(double amplitude)
{
    // Amplitude 0.1 gives -20 dB, the same as its power 0.01 in powerToDecibels.
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : floorDecibels;
}

double OrvantaLevels::blockEnergy(const float *x, int n)
{
    double sum = 0.0;
    // Widened before multiplying, so large floats cannot overflow.
    for (int i = 0; i < n; ++i) sum += double(x[i]) * double(x[i]);
    return sum;
}

double OrvantaLevels::blockEnergy(const float *x, const double *weights, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += double(x[i]) * double(x[i]) * weights[i];
    return sum;
}

double OrvantaLevels::blockPower(const float *x, int n) { return n > 0 ? blockEnergy(x, n) / n : 0.0; }

} // namespace orvanta
