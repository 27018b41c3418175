// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaBinProbe.h"

#include <cmath>

namespace orvanta {

void OrvantaBinProbe::prepare(const std::vector<int> &binList, int n, int count, const double *window)
{
    m_bins = binList;
    // A block longer than the transform contributes its centre samples,
    // the centre at index 0, as the windower places it.
    m_first = count > n ? (count - n) / 2 : 0;
    m_used = count > n ? n : count;
    const int high = int(m_used / 2.0 + 0.6);
    const int low = m_used - high;
    m_weights.assign(m_bins.size() * size_t(m_used) * 2, 0.0);
    for (size_t b = 0; b < m_bins.size(); ++b) {
        const long long k = m_bins[b];
        if (k < 0 || k >= n || n <= 0) continue;
        double *w = &m_weights[b * size_t(m_used) * 2];
        for (int m = 0; m < m_used; ++m) {
            // Sample m sits at time m - low; the phase k·t/n is reduced
            // exactly in integers before it becomes an angle.
            long long p = (k * (m - low)) % n;
            if (p < 0) p += n;
            const double angle = 2 * M_PI * double(p) / double(n);
            w[2 * m] = window[m_first + m] * std::cos(angle);
            w[2 * m + 1] = window[m_first + m] * std::sin(angle);
        }
    }
}

void OrvantaBinProbe::magnitudes(const float *block, std::vector<double> &out) const
{
    out.assign(m_bins.size(), 0.0);
    const float *x = block + m_first;
    for (size_t b = 0; b < m_bins.size(); ++b) {
        const double *w = &m_weights[b * size_t(m_used) * 2];
        double re = 0.0, im = 0.0;
        for (int m = 0; m < m_used; ++m) {
            re += double(x[m]) * w[2 * m];
            im += double(x[m]) * w[2 * m + 1];
        }
        out[b] = std::sqrt(re * re + im * im);
    }
}

} // namespace orvanta
