// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_GRID_PICTURE_H
#define ORVANTA_GRID_PICTURE_H

#include <cstdio>
#include <string>

#include "Canvas.h"
#include "ResultContext.h"

namespace orvanta::extract {

// A grid output as a picture: time across in seconds (minutes and seconds
// for long recordings), bins up on an axis in Hz, note names, bin names or
// bin numbers, a colour bar with the unit, and a title naming the
// recording, the output and the settings given. Frequencies are on a
// logarithmic axis unless --linear-axis asks. Long grids are
// averaged down to maxColumns columns; short ones are drawn at least
// minColumns wide.
namespace GridPicture {

const int maxColumns = 4096;
const int minColumns = 800;

// Outputs with a fixed count of more than one value per feature.
bool isGrid(const OutputResult &output);

// The output's picture as PNG or SVG (ResultWriters); false with the
// reason when it cannot be encoded or written.
bool writePng(FILE *out, const ResultContext &context, const OutputResult *output, std::string &error);
bool writeSvg(FILE *out, const ResultContext &context, const OutputResult *output, std::string &error);

// Where the picture draws its plot, for a grid of this output (tests find
// the axes there).
struct Layout {
    int plotX, plotY, plotWidth, plotHeight, width, height;
};
Layout layoutOf(const ResultContext &context, const OutputResult &output);

}

} // namespace orvanta::extract

#endif
