// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PICTURE_AXES_H
#define ORVANTA_PICTURE_AXES_H

#include <optional>
#include <string>
#include <vector>

#include "AxisScale.h"
#include "BinAxis.h"
#include "Canvas.h"
#include "RecordingResult.h"
#include "ValueRange.h"

namespace orvanta::extract {

// The axes, ticks and colour bars that the pictures share. Plots are
// rectangles in canvas pixels: x, y at the top left.
namespace PictureAxes {

struct Box {
    double x, y, width, height;
};

// The time axis under a plot: ticks, labels and the axis title.
void timeAxis(Canvas &canvas, const AxisScale &time, const Box &plot);
// Light vertical lines at the time ticks across a plot.
void timeGrid(Canvas &canvas, const AxisScale &time, const Box &plot);
// Ticks and labels left of a plot, values rising upwards, and a title.
void leftAxis(Canvas &canvas, const std::vector<AxisScale::Tick> &ticks, const AxisScale &scale, const Box &plot,
              const std::string &title);
// A grid's bin ticks: Hz, note names, bin names or bin numbers.
std::vector<AxisScale::Tick> binTicks(const BinAxis &bins, const AxisScale &scale, int most);
std::string binTitle(const BinAxis &bins, const AxisScale &scale);
// The colour bar right of a plot, labelled with the range and the unit
// (decibels, when the range is in decibels of the values).
void colourBar(Canvas &canvas, const ValueRange &range, const Box &bar, const std::string &unit);
void frame(Canvas &canvas, const Box &plot);

// A curve's value axis, as the overview and the page draw it: pitches (the
// values above 0) on a logarithmic axis 8% beyond their lowest and
// highest, other values 6% beyond their range (decibels from their lowest,
// but no further than 100 dB below the greatest, so that silence at -400 dB
// cannot squash the curve). None when no value can be drawn.
std::optional<AxisScale> curveScale(const OutputResult &output, bool pitch);
// Its ticks, for an axis this many pixels long: Hz on a logarithmic one.
std::vector<AxisScale::Tick> curveTicks(const AxisScale &scale, double pixels);
// The ticks of a colour bar this many pixels tall.
std::vector<AxisScale::Tick> colourTicks(const ValueRange &range, double pixels);

// How many ticks fit a length in pixels.
int ticksFor(double pixels, double spacing);

}

} // namespace orvanta::extract

#endif
