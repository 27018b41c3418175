// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaBinProbe.h"

#include <cmath>

void OrvantaBinProbe::prepare(const std::vector<int> &binList, int n, int count, const double *window)
{
    bins = binList;
    // A block longer than the transform contributes its centre samples,
    // the centre at index 0, as the windower places it.
    first = count > n ? (count - n) / 2 : 0;
    used = count > n ? n : count;
    const int high = int(used / 2.0 + 0.6);
    const int low = used - high;
    weights.assign(bins.size() * size_t(used) * 2, 0.0);
    for (size_t b = 0; b < bins.size(); ++b) {
        const long long k = bins[b];
        if (k < 0 || k >= n || n <= 0) continue;
        double *w = &weights[b * size_t(used) * 2];
        for (int m = 0; m < used; ++m) {
            // Sample m sits at time m - low; the phase k·t/n is reduced
            // exactly in integers before it becomes an angle.
            long long p = (k * (m - low)) % n;
            if (p < 0) p += n;
            const double angle = 2 * M_PI * double(p) / double(n);
            w[2 * m] = window[first + m] * std::cos(angle);
            w[2 * m + 1] = window[first + m] * std::sin(angle);
        }
    }
}

void OrvantaBinProbe::magnitudes(const float *block, std::vector<double> &out) const
{
    out.assign(bins.size(), 0.0);
    const float *x = block + first;
    for (size_t b = 0; b < bins.size(); ++b) {
        const double *w = &weights[b * size_t(used) * 2];
        double re = 0.0, im = 0.0;
        for (int m = 0; m < used; ++m) {
            re += double(x[m]) * w[2 * m];
            im += double(x[m]) * w[2 * m + 1];
        }
        out[b] = std::sqrt(re * re + im * im);
    }
}
