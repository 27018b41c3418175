// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RESULT_FORMAT_H
#define ORVANTA_RESULT_FORMAT_H

#include <string>

#include "RecordingResult.h"
#include "ResultContext.h"
#include "ResultWriter.h"

namespace orvanta::extract {

// One kind of result file. Per output: a file for each output it takes,
// named after the recording, the transform and the output; per recording:
// one file named after the recording. FormatTable lists them all.
struct ResultFormat {
    enum class Scope { Output, Recording };

    std::string name;   // as --formats names it
    std::string suffix; // what follows the file's stem: ".csv", "_overview.png"
    Scope scope;
    bool byDefault; // written when no formats are named
    // Per output: whether this output gets a file, given the formats and
    // options of the run.
    bool (*takes)(const OutputResult &, const ResultContext &);
    ResultWriter write;
};

} // namespace orvanta::extract

#endif
