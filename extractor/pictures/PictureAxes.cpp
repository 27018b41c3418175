// SPDX-License-Identifier: GPL-2.0-or-later
#include "PictureAxes.h"

#include <algorithm>
#include <cmath>

#include "ColourMap.h"

namespace orvanta::extract {

namespace PictureAxes {

namespace {

// Turns value scales into ticks, titles and lines beside a plot, and chooses the scales of curves.
// The drawing functions place a value by its scale's position, 0 to 1, times the length of a Box;
// vertical axes flip it because canvas y grows downwards. The functions that return ticks and
// scales draw nothing, so the overview picture and the HTML report can show the same axes from
// them. Nothing is kept between calls but the canvas's own state, such as its current colour.
const double labelSize = 12;
const double titleSize = 13;
const double tickLength = 5;

}

// Rounds down, with 2 as the least: 1384 pixels at a spacing of 90 give 15, a bar of 40 pixels at
// 50 still gives 2.
int ticksFor(double pixels, double spacing) { return std::max(2, int(pixels / spacing)); }

void frame(Canvas &canvas, const Box &p)
{
    cairo_t *cr = canvas.context();
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1);
    // The line's centre runs half a pixel outside the plot, so for a box on whole pixels it fills
    // exactly the pixels around it and hides no data: with x = 96 the left side covers 95 to 96.
    cairo_rectangle(cr, p.x - 0.5, p.y - 0.5, p.width + 1, p.height + 1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Takes from the box its left edge, width and bottom; the labels and title go below it, in space
// that the caller must leave.
void timeAxis(Canvas &canvas, const AxisScale &time, const Box &p)
{
    const double bottom = p.y + p.height;
    for (const auto &tick : time.timeTicks(ticksFor(p.width, 90))) {
        const double x = p.x + time.position(tick.value) * p.width;
        canvas.line(x, bottom, x, bottom + tickLength, 1, 0.2);
        canvas.colour(0, 0, 0);
        canvas.text(x, bottom + tickLength + 10, tick.label, labelSize, 0.5);
    }
    // The title has to name the format of the tick labels, so it follows the scale's own limit for
    // minutes.
    const bool minutes = time.high() - time.low() >= AxisScale::minuteLabels;
    canvas.text(p.x + p.width / 2, bottom + tickLength + 30, minutes ? "time (m:ss)" : "time (s)", titleSize, 0.5);
}

void timeGrid(Canvas &canvas, const AxisScale &time, const Box &p)
{
    // The same tick request as in timeAxis. For plots of equal left edge and width the lines
    // therefore meet the ticks under the last band.
    for (const auto &tick : time.timeTicks(ticksFor(p.width, 90))) {
        const double x = std::round(p.x + time.position(tick.value) * p.width) + 0.5;
        canvas.line(x, p.y, x, p.y + p.height, 1, 0.88);
    }
}

void leftAxis(Canvas &canvas, const std::vector<AxisScale::Tick> &ticks, const AxisScale &scale, const Box &p,
              const std::string &title)
{
    double widest = 0;
    for (const auto &tick : ticks) {
        const double y = p.y + (1 - scale.position(tick.value)) * p.height;
        // Ticks may lie outside the plot. Half a pixel of tolerance keeps those at the very ends
        // despite rounding.
        if (y < p.y - 0.5 || y > p.y + p.height + 0.5) continue;
        canvas.line(p.x - tickLength, y, p.x, y, 1, 0.2);
        canvas.colour(0, 0, 0);
        canvas.text(p.x - tickLength - 3, y, tick.label, labelSize, 1);
        // Only labels that were drawn count, so a skipped long one does not push the title further
        // left.
        widest = std::max(widest, canvas.textWidth(tick.label, labelSize));
    }
    canvas.colour(0, 0, 0);
    // Turned a quarter and centred on the plot's height, 16 pixels left of the widest label. With
    // p.x = 96 and labels 30 wide it stands at 96 - 5 - 30 - 16 = 45.
    canvas.text(p.x - tickLength - widest - 16, p.y + p.height / 2, title, titleSize, 0.5, false, -M_PI / 2);
}

// Must agree with binTitle, which switches on the same labelling: a new kind of label needs a case
// in both.
std::vector<AxisScale::Tick> binTicks(const BinAxis &bins, const AxisScale &scale, int most)
{
    switch (bins.labelling()) {
    case BinAxis::Labels::Hertz:
        return scale.hertzTicks(most);
    case BinAxis::Labels::Notes:
        return scale.noteTicks(most);
    case BinAxis::Labels::Names: {
        std::vector<AxisScale::Tick> ticks;
        for (const auto &t : scale.numberTicks(most, true)) {
            const double b = std::round(t.value);
            // A tick can fall beside the list of names, and the index must be checked before the
            // cast to size_t: with 12 names, bins 0 to 11 are kept.
            if (b >= 0 && b < double(bins.names().size())) ticks.push_back({b, bins.names()[size_t(b)]});
        }
        return ticks;
    }
    case BinAxis::Labels::Numbers:
        break;
    }
    return scale.numberTicks(most, true);
}

std::string binTitle(const BinAxis &bins, const AxisScale &scale)
{
    switch (bins.labelling()) {
    case BinAxis::Labels::Hertz:
        return scale.logarithmic() ? "frequency (Hz, log)" : "frequency (Hz)";
    case BinAxis::Labels::Notes:
        return "pitch (MIDI note)";
    case BinAxis::Labels::Names:
        return "bin";
    case BinAxis::Labels::Numbers:
        break;
    }
    return "bin number";
}

std::vector<AxisScale::Tick> colourTicks(const ValueRange &range, double pixels)
{
    return AxisScale(range.low, range.high).numberTicks(ticksFor(pixels, 50));
}

std::optional<AxisScale> curveScale(const OutputResult &o, bool pitch)
{
    std::vector<float> values;
    for (const auto &f : o.features) {
        // drawCurve skips values by the same test; the two have to change together.
        if (f.values.empty() || !std::isfinite(f.values[0]) || (pitch && !(f.values[0] > 0))) continue;
        values.push_back(f.values[0]);
    }
    if (values.empty()) return std::nullopt;
    const std::string &unit = o.descriptor.unit;
    const bool decibels = unit == "dB" || unit == "db" || unit == "decibels";
    ValueRange range = ValueRange::of(values, decibels);
    // ValueRange::of puts low 100 dB below the greatest value, and this raises it to the lowest
    // one if that is higher. Values from -30 to -2 dB give -102 to -2, then -30 to -2; with a
    // lowest of -400 it stays at -102.
    if (decibels) range.low = std::max(range.low, double(*std::min_element(values.begin(), values.end())));
    // Equal decibel values leave no range after the raise. Without decibels, of widens them by
    // half a unit either way: all at -20 give -20.5 to -19.5.
    if (!(range.high > range.low)) range = ValueRange::of(values, false);
    // A factor instead of a sum, as the axis is logarithmic: 100 to 400 Hz becomes about 92.6 to
    // 432 Hz.
    if (pitch) return AxisScale(range.low / 1.08, range.high * 1.08, true);
    const double pad = (range.high - range.low) * 0.06;
    return AxisScale(range.low - pad, range.high + pad);
}

std::vector<AxisScale::Tick> curveTicks(const AxisScale &scale, double pixels)
{
    return scale.logarithmic() ? scale.hertzTicks(ticksFor(pixels, 30)) : scale.numberTicks(ticksFor(pixels, 30));
}

void colourBar(Canvas &canvas, const ValueRange &range, const Box &bar, const std::string &unit)
{
    cairo_t *cr = canvas.context();
    const int steps = std::max(2, int(bar.height));
    for (int i = 0; i < steps; ++i) {
        // The first strip is the top one and takes nearly the highest colour, sampled at its
        // middle: of 266 strips, 1 - 0.5 / 266, about 0.998.
        const ColourMap::Rgb c = ColourMap::at(1.0 - (i + 0.5) / steps);
        cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
        // Strips overlap the next by 0.6 pixels, which hides the seams that antialiasing would
        // leave between them; the next strip covers the excess.
        cairo_rectangle(cr, bar.x, bar.y + bar.height * i / steps, bar.width, bar.height / steps + 0.6);
        cairo_fill(cr);
    }
    frame(canvas, bar);
    // Linear even for power values, as low and high are then decibels already.
    const AxisScale scale(range.low, range.high);
    for (const auto &tick : colourTicks(range, bar.height)) {
        const double y = bar.y + (1 - scale.position(tick.value)) * bar.height;
        canvas.line(bar.x + bar.width, y, bar.x + bar.width + tickLength, y, 1, 0.2);
        canvas.colour(0, 0, 0);
        canvas.text(bar.x + bar.width + tickLength + 3, y, tick.label, labelSize);
    }
    // From the bar's left edge on: a long unit runs into the margin, not
    // into the plot.
    canvas.colour(0, 0, 0);
    canvas.text(bar.x, bar.y - 12, range.unit(unit), labelSize);
}

}

} // namespace orvanta::extract
