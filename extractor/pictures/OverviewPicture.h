// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_OVERVIEW_PICTURE_H
#define ORVANTA_OVERVIEW_PICTURE_H

#include <cstdio>
#include <string>

#include <vector>

#include "PictureAxes.h"
#include "ResultContext.h"

namespace orvanta::extract {

// A recording at a glance, as a PNG: the bands of OverviewBands stacked
// over one time axis, each with its own value axis.
namespace OverviewPicture {

const int width = 1600;
// The width of its plots, in pixels (one column of a grid each).
extern const int plotWidth;

// The recording's picture (a ResultWriter); false with the reason when it
// cannot be encoded or written.
bool write(FILE *out, const ResultContext &context, const OutputResult *output, std::string &error);

// Where the picture draws each band's plot, in the order of OverviewBands
// (tests look there), and the picture's height.
struct Layout {
    std::vector<PictureAxes::Box> bands;
    int height = 0;
};
Layout layoutOf(const ResultContext &context);

}

} // namespace orvanta::extract

#endif
