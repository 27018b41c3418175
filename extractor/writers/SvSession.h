// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_SV_SESSION_H
#define ORVANTA_SV_SESSION_H

#include <cstdio>
#include <string>

#include "ResultContext.h"

namespace orvanta::extract {

// A recording's results as a Sonic Visualiser session (.sv: the session
// XML compressed with bzip2, as the program saves it): the recording read
// from its file, and every output as the layer that fits it: onsets and
// other events as time instants, curves and pitch as time values with
// their unit, notes (segments with a value) as a note layer, grids as a
// colour 3D plot (decibels on a linear colour scale over the 100 dB below
// the loudest value, other non-negative values on a log scale). One pane
// holds the waveform, one each kind of output, one each grid.
namespace SvSession {

// False with a reason: a result without a recording file to name, or a
// failed write.
bool write(FILE *out, const ResultContext &context, const OutputResult *output, std::string &error);

}

} // namespace orvanta::extract

#endif
