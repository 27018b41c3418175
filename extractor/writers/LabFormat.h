// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_LAB_FORMAT_H
#define ORVANTA_LAB_FORMAT_H

#include <cstdio>

#include "RecordingResult.h"
#include "ResultContext.h"

namespace orvanta::extract {

// Outputs without bins as the lab files MIR tools read: onsets and other
// plain events a time a line (mir_eval.io.load_events); segments and
// labelled events "start<TAB>end<TAB>label" (load_labeled_events), the
// label's white space joined by "_" and "-" for none.
namespace LabFormat {

bool takes(const OutputResult &output);
// The output's file (a ResultWriter); stops early when the context is
// abandoned.
bool write(FILE *out, const ResultContext &context, const OutputResult *output, std::string &error);

}

} // namespace orvanta::extract

#endif
