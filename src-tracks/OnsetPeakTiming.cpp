// SPDX-License-Identifier: GPL-2.0-or-later
#include "OnsetPeakTiming.h"

#include <algorithm>
#include <cmath>

namespace orvanta::plugins {

namespace {
const double pi = 3.141592653589793;
}

OnsetPeakTiming::OnsetPeakTiming(int windowLength, int stepSize)
    : m_window(std::max(windowLength, 1)), m_step(std::max(stepSize, 1)),
      m_spacing(std::max(1, m_window / (8 * m_step))), m_omega(2 * pi * m_spacing * m_step / m_window), m_steadyRatio(1)
{
    const double a = pi * m_step / m_window;
    if (std::sin(a) > 0) m_steadyRatio = a / std::sin(a);
}

bool OnsetPeakTiming::fit(double before, double peak, double after, double &delta, double &shape) const
{
    delta = 0;
    shape = 0.5;
    const double cosine = std::cos(m_omega);
    const double sine = std::sin(m_omega);
    bool fitted = false;
    // Beyond half a window apart the three values cannot lie in one rise.
    if (m_omega < pi && before > 0 && after > 0 && peak >= before && peak >= after) {
        const double offset = (before + after - 2 * peak * cosine) / (2 * (1 - cosine));
        const double c = peak - offset;
        const double s = (after - before) / (2 * sine);
        const double amplitude = std::hypot(c, s);
        if (c > 0 && amplitude > 0 && std::isfinite(offset)) {
            delta = m_spacing * std::atan2(s, c) / m_omega;
            shape = std::clamp(offset / amplitude / m_steadyRatio, 0.0, 1.0);
            fitted = true;
        }
    }
    if (!fitted) {
        const double curvature = before - 2 * peak + after;
        if (curvature < 0) delta = m_spacing * 0.5 * (before - after) / curvature;
    }
    delta = std::clamp(delta, -1.0, 1.0);
    return fitted;
}

double OnsetPeakTiming::onsetBeforeEdge(double before, double peak, double after) const
{
    double delta, shape;
    fit(before, peak, after, delta, shape);
    // The peak lies delta frames after the middle value, and the sound
    // began a quarter window (a click) to half a window (a steady sound)
    // before the peak.
    return m_window * 0.25 * (1 + shape) - delta * m_step;
}

double OnsetPeakTiming::clickOnsetBeforeEdge(double before, double peak, double after) const
{
    double delta, shape;
    fit(before, peak, after, delta, shape);
    return m_window * 0.25 - delta * m_step;
}

} // namespace orvanta::plugins
