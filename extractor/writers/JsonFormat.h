// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_JSON_FORMAT_H
#define ORVANTA_JSON_FORMAT_H

#include <cstdio>
#include <string>
#include <vector>

#include "ResultContext.h"
#include "Transform.h"

namespace orvanta::extract {

// One recording's document: every output's features and what makes the
// result reproducible (the audio, each plugin and its settings, the
// extractor's version).
namespace JsonFormat {

// The recording's file (a ResultWriter). With the HDF5 file chosen (and
// not --csv-grids), a grid output's features are left to it and the output
// names its file and group instead.
bool write(FILE *out, const ResultContext &context, const OutputResult *output, std::string &error);

// A JSON string literal.
std::string quoted(const std::string &text);

}

} // namespace orvanta::extract

#endif
