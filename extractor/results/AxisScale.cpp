// SPDX-License-Identifier: GPL-2.0-or-later
#include "AxisScale.h"

#include <cmath>
#include <cstdio>

namespace orvanta::extract {

namespace {

const char *const noteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The smallest step of 1, 2 or 5 times a power of ten that fits most ticks.
double niceStep(double span, int most)
{
    const double rough = span / std::max(1, most);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= rough) return m * power;
    }
    return 10 * power;
}

// How many multiples of step lie in low … high.
double multiplesWithin(double low, double high, double step)
{
    return std::floor(high / step + 1e-9) - std::ceil(low / step - 1e-9) + 1;
}

// The smallest step of 1, 2, 2.5 or 5 times a power of ten that leaves at
// most gaps + 1 ticks: the ticks then reach near both ends of the span.
// These steps lie at most a factor 2 apart, so no span keeps only a tick or
// two in its middle, and ticks stay more than a (gaps + 2)th of it apart.
double coveringStep(double low, double high, int gaps, bool wholeNumbers)
{
    for (double power = std::pow(10.0, std::floor(std::log10((high - low) / (gaps + 2))));; power *= 10) {
        for (double m : {1.0, 2.0, 2.5, 5.0}) {
            if (wholeNumbers && (m * power < 1 || m * power != std::round(m * power))) continue;
            if (multiplesWithin(low, high, m * power) <= gaps + 1) return m * power;
        }
    }
}

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::fabs(v) < 1e-12 ? 0.0 : v);
    return text;
}

std::string hertz(double hz) { return hz >= 1000 ? number(hz / 1000) + "k" : number(hz); }

}

AxisScale::AxisScale(double low, double high, bool logarithmic) : from(low), m_to(high), m_logScale(logarithmic)
{
    if (m_logScale && !(from > 0)) from = 1e-3;
    if (!(m_to > from)) m_to = m_logScale ? from * 2 : from + 1;
}

double AxisScale::position(double value) const
{
    if (m_logScale) return value > 0 ? std::log(value / from) / std::log(m_to / from) : -1;
    return (value - from) / (m_to - from);
}

double AxisScale::valueAt(double p) const
{
    return m_logScale ? from * std::pow(m_to / from, p) : from + p * (m_to - from);
}

std::string AxisScale::timeLabel(double seconds, double step, bool minutes)
{
    if (!minutes) return number(std::round(seconds / step) * step);
    const long whole = std::lround(seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

std::vector<AxisScale::Tick> AxisScale::timeTicks(int most) const
{
    const bool minutes = m_to - from >= minuteLabels;
    double step = niceStep(m_to - from, most);
    if (minutes) {
        // Steps that read well on a clock: 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, hours.
        for (double s : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0}) {
            step = s;
            if ((m_to - from) / s <= most) break;
        }
    }
    std::vector<Tick> ticks;
    for (double t = std::ceil(from / step - 1e-9) * step; t <= m_to + step * 1e-9; t += step) {
        ticks.push_back({t, timeLabel(t, step, minutes)});
    }
    return ticks;
}

std::vector<AxisScale::Tick> AxisScale::numberTicks(int most, bool wholeNumbers) const
{
    std::vector<Tick> ticks;
    if (!std::isfinite(from) || !std::isfinite(m_to)) return ticks;
    const double step = coveringStep(from, m_to, std::max(1, most), wholeNumbers);
    for (long k = long(std::ceil(from / step - 1e-9)); double(k) * step <= m_to + step * 1e-9; ++k) {
        ticks.push_back({double(k) * step, number(double(k) * step)});
    }
    return ticks;
}

std::vector<AxisScale::Tick> AxisScale::hertzTicks(int most) const
{
    if (!m_logScale) {
        std::vector<Tick> ticks = numberTicks(most);
        for (Tick &t : ticks) t.label = hertz(t.value);
        return ticks;
    }
    std::vector<Tick> ticks;
    for (const double factors : {3.0, 2.0, 1.0}) {
        // 1, 2, 5 per decade where they fit, else 1 and 3 ... else decades.
        ticks.clear();
        for (double decade = std::pow(10.0, std::floor(std::log10(from))); decade <= m_to; decade *= 10) {
            const std::vector<double> within = factors == 3   ? std::vector<double>{1, 2, 5}
                                               : factors == 2 ? std::vector<double>{1, 3}
                                                              : std::vector<double>{1};
            for (double m : within) {
                const double hz = m * decade;
                if (hz >= from * (1 - 1e-9) && hz <= m_to * (1 + 1e-9)) ticks.push_back({hz, hertz(hz)});
            }
        }
        if (int(ticks.size()) <= most) break;
    }
    return ticks;
}

std::vector<AxisScale::Tick> AxisScale::noteTicks(int most) const
{
    auto note = [](int n) { return 440.0 * std::pow(2.0, (n - 69) / 12.0); };
    std::vector<Tick> ticks;
    for (int every : {1, 12, 24, 36}) {
        ticks.clear();
        for (int n = 0; n <= 127; ++n) {
            const double hz = note(n);
            if (n % every != 0 || hz < from * (1 - 1e-9) || hz > m_to * (1 + 1e-9)) continue;
            ticks.push_back({hz, std::string(noteNames[n % 12]) + std::to_string(n / 12 - 1)});
        }
        if (int(ticks.size()) <= most && (every == 1 || ticks.size() >= 2)) break;
    }
    return ticks;
}

} // namespace orvanta::extract
