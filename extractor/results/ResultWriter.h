// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RESULT_WRITER_H
#define ORVANTA_RESULT_WRITER_H

#include <cstdio>
#include <string>

#include "RecordingResult.h"
#include "ResultContext.h"

namespace orvanta::extract {

// What every format's writer is: it writes one file into out, of the
// output given for per-output formats, of the whole recording otherwise
// (output is then null). False with the reason. What it wrote when the
// context is abandoned is not kept.
using ResultWriter = bool (*)(FILE *out, const ResultContext &context, const OutputResult *output, std::string &error);

} // namespace orvanta::extract

#endif
