// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_FORMAT_TABLE_H
#define ORVANTA_FORMAT_TABLE_H

#include <string>
#include <vector>

#include "FormatSet.h"
#include "ResultFormat.h"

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
    static bool parse(const std::string &text, FormatSet &set, std::string &error);
};

} // namespace orvanta::extract

#endif
