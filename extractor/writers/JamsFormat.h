// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_JAMS_FORMAT_H
#define ORVANTA_JAMS_FORMAT_H

#include <cstdio>

#include "ResultContext.h"

namespace orvanta::extract {

// A recording's results as one JAMS document (the JSON format for music
// annotations, 0.3 layout) that mir_eval, mirdata and the jams library
// read: its file metadata, and an annotation per output in the namespace
// that fits it (onsets as "onset", a pitch curve in Hz as
// "pitch_contour", segments as "segment_open", other events as
// "tag_open", curves and values as "vector"), each naming the plugin,
// its version, parameters and sizes. Grid outputs are named in the
// sandbox with the file that holds them.
namespace JamsFormat {

// The recording's file (a ResultWriter).
bool write(FILE *out, const ResultContext &context, const OutputResult *output, std::string &error);

}

} // namespace orvanta::extract

#endif
