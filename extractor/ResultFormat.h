// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RESULT_FORMAT_H
#define ORVANTA_RESULT_FORMAT_H

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "FormatSet.h"
#include "RecordingResult.h"
#include "Transform.h"

namespace orvanta::extract {

// What a writer knows of the recording whose files it writes.
struct ResultContext {
    const RecordingResult &result;
    const std::vector<Transform> &transforms;
    const std::string &extractorVersion;
    const FormatSet &formats;
    const std::string &stem;                 // the recording's result name
    const std::string &folder;               // where its files go
    const std::string &outputFolder;         // the top of the results, which the folder lies in
    const std::atomic<bool> *stop = nullptr; // set when the run is interrupted

    // Whether the run was interrupted: a writer then stops where it is,
    // and its file is thrown away, so that an interrupt need not wait for
    // the results of a long recording.
    bool abandoned() const { return stop && stop->load(std::memory_order_relaxed); }
};

// One kind of result file. Per output: a file for each output it takes,
// named after the recording, the transform and the output; per recording:
// one file named after the recording. Adding a format is adding an entry
// to the table in ResultFormat.cpp.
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

    // Every format, in the order their files are written.
    static const std::vector<ResultFormat> &all();
    static const ResultFormat *named(const std::string &name);
};

} // namespace orvanta::extract

#endif
