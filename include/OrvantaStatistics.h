// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_STATISTICS_H
#define ORVANTA_STATISTICS_H

#include <vector>

namespace orvanta {

// Statistics of whole sequences shared by the whole-signal plugins.
class OrvantaStatistics
{
public:
    // Mean of values[first .. last]; a negative first means 0, a negative or
    // too large last means the last index. An empty range gives 0.
    static double getMean(const std::vector<double> &values, int first = -1, int last = -1);

    // Population standard deviation about mean; 1 for no values.
    static double getStandardDeviation(const std::vector<double> &values, double mean);

    // (v - offset) / sigma for every value; all 0 when sigma is 0, since a
    // function without spread has nothing to scale.
    static std::vector<double> standardise(const std::vector<double> &values, double offset, double sigma);

    // The p-norm (Σ |v|^p)^(1/p) of the positive values (sign > 0), the
    // negative ones (sign < 0) or all of them (sign 0), evaluated scaled by
    // the largest magnitude, m·(Σ (|v|/m)^p)^(1/p), so that it stays inside
    // the double range where the plain sum of powers does not. 0 when no
    // value is selected.
    static double scaledNorm(const std::vector<double> &values, int sign, double p);
};

} // namespace orvanta

#endif
