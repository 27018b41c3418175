#ifndef ORVANTA_PNG_PICTURE_H
#define ORVANTA_PNG_PICTURE_H

#include <cstdio>

#include "RecordingResult.h"

// A grid output as a picture: time across, bins up (the first bin at the
// bottom), coloured by a perceptual map (dark blue through green to
// yellow) over the output's own range of finite values.
namespace PngPicture {

// Outputs with a fixed count of more than one value per feature.
bool isGrid(const OutputResult &output);

// Longer or taller grids are averaged down to this many columns or rows.
const int maxColumns = 4096;
const int maxRows = 2048;

bool write(FILE *out, const OutputResult &output);

}

#endif
