// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_FORMAT_TABLE_H
#define ORVANTA_FORMAT_TABLE_H

#include <string>
#include <vector>

#include "FormatSet.h"
#include "ResultFormat.h"
#include "WriterOptions.h"

namespace orvanta::extract {

// Every result format a run can write, each with its writer: adding a
// format is adding an entry to the table in FormatTable.cpp.
class FormatTable
{
public:
    // Every format, in the order their files are written.
    static const std::vector<ResultFormat> &all();
    static const ResultFormat *named(const std::string &name);

    // The formats a run writes when none are named.
    static FormatSet defaults();
    // "csv,png": false with a message naming the known formats otherwise.
    // The options that were formats once ("csv-grids", "linear-axis") are
    // taken too and set in options (an option not named is left as it is).
    static bool parse(const std::string &text, FormatSet &set, WriterOptions &options, std::string &error);

    // The formats and the options that --formats can name, as it would
    // name them: what a cluster's task description and the completion
    // record's fingerprint hold ("csv csv-grids json png" as text).
    static std::vector<std::string> names(const FormatSet &set, const WriterOptions &options);
    static std::string text(const FormatSet &set, const WriterOptions &options);
};

} // namespace orvanta::extract

#endif
