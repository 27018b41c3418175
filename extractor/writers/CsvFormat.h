// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_CSV_FORMAT_H
#define ORVANTA_CSV_FORMAT_H

#include <cstdio>
#include <string>

#include "RecordingResult.h"
#include "ResultContext.h"

namespace orvanta::extract {

// One output's features as CSV, in the layout Vamp batch tools write: the
// time in seconds, the duration where the output has durations, the
// values, then the label. No header line. The writer options choose
// another separator, digits, times in frames, end times or filled-in
// durations.
namespace CsvFormat {

// The output's file (a ResultWriter); stops early when the context is
// abandoned.
bool write(FILE *out, const ResultContext &context, const OutputResult *output, std::string &error);

// A field, quoted where CSV needs it.
std::string field(const std::string &text, char separator = ',');

}

} // namespace orvanta::extract

#endif
