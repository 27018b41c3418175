// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvanta {

// Computes means, deviations, standardised copies and p-norms of vectors, with fixed results for
// empty or constant input instead of a division by zero.
double OrvantaStatistics::getMean(const std::vector<double> &values, int first, int last)
{
    const int n = int(values.size());
    if (n == 0) return 0.0;
    if (first < 0) first = 0;
    // A negative last means up to the end.
    if (last < 0 || last >= n) last = n - 1;
    if (first > last) return 0.0;
    double sum = 0.0;
    for (int i = first; i <= last; ++i) sum += values[size_t(i)];
    return sum / double(last - first + 1);
}

double OrvantaStatistics::getStandardDeviation(const std::vector<double> &values, double mean)
{
    if (values.empty()) return 1.0;
    double sum = 0.0;
    for (double v : values) sum += (v - mean) * (v - mean);
    // Divides by n, not n - 1.
    return std::sqrt(sum / double(values.size()));
}

std::vector<double> OrvantaStatistics::standardise(const std::vector<double> &values, double offset, double sigma)
{
    std::vector<double> scaled(values.size(), 0.0);
    // Without spread there is nothing to scale by, so the result is all zeros.
    if (sigma == 0) return scaled;
    for (size_t i = 0; i < values.size(); ++i) scaled[i] = (values[i] - offset) / sigma;
    return scaled;
}

// Dividing by the largest magnitude keeps the powers from overflowing. For {3, 4} and p = 2 the
// sum is 0.5625 + 1, its root 1.25, and 4 * 1.25 = 5.
double OrvantaStatistics::scaledNorm(const std::vector<double> &values, int sign, double p)
{
    auto selected = [sign](double v) { return sign > 0 ? v > 0 : sign < 0 ? v < 0 : v != 0; };
    double largest = 0.0;
    for (double v : values) {
        if (selected(v)) largest = std::max(largest, std::fabs(v));
    }
    if (largest == 0) return 0.0;
    double sum = 0.0;
    for (double v : values) {
        if (selected(v)) sum += std::pow(std::fabs(v) / largest, p);
    }
    return largest * std::pow(sum, 1 / p);
}

} // namespace orvanta
