// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_AXIS_SCALE_H
#define ORVANTA_AXIS_SCALE_H

#include <string>
#include <vector>

namespace orvanta::extract {

// One axis of a picture: a span of values mapped onto 0 … 1, linearly or
// logarithmically, and the ticks that label it.
class AxisScale
{
public:
    struct Tick {
        double value;
        std::string label;
    };

    AxisScale(double low, double high, bool logarithmic = false);

    double low() const { return from; }
    double high() const { return m_to; }
    bool logarithmic() const { return m_logScale; }
    // 0 at low, 1 at high.
    double position(double value) const;
    double valueAt(double position) const;

    // Seconds, as "m:ss" (or "h:mm:ss") when the span reaches a minute.
    std::vector<Tick> timeTicks(int most) const;
    // Plain numbers at steps of 1, 2, 2.5 or 5 times a power of ten, as
    // many as fit most gaps, from near one end of the span to near the
    // other; whole numbers only when asked.
    std::vector<Tick> numberTicks(int most, bool wholeNumbers = false) const;
    // Hertz: 1, 2 and 5 times powers of ten on a logarithmic axis, "1k" for 1000.
    std::vector<Tick> hertzTicks(int most) const;
    // MIDI note names ("C4" at 261.6 Hz) at the octaves' Cs, or at every
    // note of a narrow span.
    std::vector<Tick> noteTicks(int most) const;
    // A time axis labels minutes and seconds from this long on.
    static constexpr double minuteLabels = 60;
    static std::string timeLabel(double seconds, double step, bool minutes);

private:
    double from, m_to;
    bool m_logScale;
};

} // namespace orvanta::extract

#endif
