// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_LOGISTIC_H
#define ORVANTA_LOGISTIC_H

namespace orvanta {

// The logistic curve that squashes levels into 0 .. 1, for a value or a
// whole array of levels at once.
class OrvantaLogistic
{
public:
    // 1 / (1 + exp(-x / slope)): 0.5 at x = 0.
    static double value(double x, double slope);

    // 1 / (1 + 2.718281828^-x): the curve of slope 1 with e cut to ten
    // digits and raised by pow, as the power curve's loudness weight has
    // always been computed. Its values differ from value(x, 1) in the last
    // digits, so this form stays for that weight's values to stay the same.
    static double valueWithTenDigitE(double x);

    // The level at one of count positions against a threshold that falls
    // from 0 dB at the first position towards -40 dB at the last.
    static double alongRange(double level, int position, int count, double slope);

    // levels[i] = value(levels[i] + shift, slope), the shift added in single
    // precision, the exponentials in vectors (within 1 ulp of the scalar).
    static void compress(float *levels, int n, float shift, double slope);
};

} // namespace orvanta

#endif
