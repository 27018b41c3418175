// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_LEVELS_H
#define ORVANTA_LEVELS_H

namespace orvanta {

// Levels in decibels and the power of a block of samples, for every
// plugin that reports a level.
class OrvantaLevels
{
public:
    // The level given to silence and to anything without a level: far
    // below what single-precision audio can reach.
    static constexpr float floorDecibels = -120.0f;

    // 10·log10(power); the floor for a power that is not positive.
    static double powerToDecibels(double power);

    // 10·log10(power) with no floor: -inf for silence, NaN for a negative
    // power (which smoothing with a negative gain can make).
    static double powerToDecibelsUnfloored(double power);

    // 20·log10(amplitude); the floor for an amplitude that is not positive.
    static double amplitudeToDecibels(double amplitude);

    // The sum of the squared samples x[0 .. n-1], in double precision, and
    // the same sum with every square weighted by weights[i].
    static double blockEnergy(const float *x, int n);
    static double blockEnergy(const float *x, const double *weights, int n);

    // The mean square of x[0 .. n-1]: its energy over n.
    static double blockPower(const float *x, int n);
};

} // namespace orvanta

#endif
