// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RESULT_FORMAT_H
#define ORVANTA_RESULT_FORMAT_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ResultContext.h"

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
    // Per output: whether this output gets a file, given the formats chosen.
    std::function<bool(const OutputResult &, const FormatSet &)> takes;
    // Writes the file: the output's for per-output formats (output is then
    // set), the recording's otherwise. False with a reason. What it wrote
    // when the context is abandoned is not kept.
    std::function<bool(FILE *, const ResultContext &, const OutputResult *, std::string &)> write;
};

} // namespace orvanta::extract

#endif
