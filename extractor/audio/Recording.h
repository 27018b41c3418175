// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RECORDING_H
#define ORVANTA_RECORDING_H

#include <string>

namespace orvanta::extract {

// A recording to analyse and where its results go below the output folder.
struct Recording {
    std::string path;     // as it is read
    std::string relative; // folder below the output folder, "" for the top
    std::string stem;     // result name, unique within its folder
    std::string source;   // the path to read, when not path (one that reads from any folder)
};

} // namespace orvanta::extract

#endif
