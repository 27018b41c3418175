// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaLogistic.h"

#include <cmath>

#include "OrvantaVectorMath.h"

namespace orvanta {

// Squashes levels into the range 0 to 1 along a logistic curve, one at a time or in place over an
// array, where a smaller positive slope makes the step sharper.
double OrvantaLogistic::value(double x, double slope) { return 1 / (1 + std::exp(-x / slope)); }

double OrvantaLogistic::valueWithTenDigitE(double x) { return 1.0 / (1.0 + std::pow(2.718281828, -x)); }

double OrvantaLogistic::alongRange(double level, int position, int count, double slope)
{
    // The midpoint falls from 0 towards -40 with position: 3 of 4 gives -30. The floating constant
    // prevents integer division.
    const double threshold = -40.0 * position / count;
    return value(level - threshold, slope);
}

ORVANTA_VECTOR_CLONES void OrvantaLogistic::compress(float *levels, int n, float shift, double slope)
{
    // Exponentials in blocks that stay in the cache.
    constexpr int chunk = 256;
    double e[chunk];
    for (int start = 0; start < n; start += chunk) {
        const int count = n - start < chunk ? n - start : chunk;
        float *v = levels + start;
        for (int i = 0; i < count; ++i) e[i] = -double(v[i] + shift) / slope;
        // The same buffer is input and output.
        OrvantaVectorMath::exponentials(e, e, count);
        for (int i = 0; i < count; ++i) v[i] = float(1.0 / (1.0 + e[i]));
    }
}

} // namespace orvanta
