// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_TRANSFORM_REQUEST_H
#define ORVANTA_TRANSFORM_REQUEST_H

#include <map>
#include <string>
#include <vector>

namespace orvanta::extract {

// What the user asked to run: a plugin, which of its outputs (all when
// none is named), parameter values, and block and step sizes (0: the
// plugin's preference).
struct TransformRequest {
    std::string library; // empty: any library that has the plugin
    std::string plugin;
    std::vector<std::string> outputs;
    std::map<std::string, std::string> parameters; // identifier to value as written
    std::string block;                             // as written, empty for the plugin's choice
    std::string step;
    int workingRate = 0;  // recordings above it are converted to it first (0: none)
    bool declick = false; // clicks are repaired first
    std::string window;   // the shape of the frames a plugin that takes spectra sees, empty for Hann
    double start = 0;     // the part of each recording the transform analyses, in seconds
    double duration = 0;  // 0: to the end
    std::string program;  // the plugin's program to select first, empty for none

    // Parses "[LIBRARY:]PLUGIN[:OUTPUT]"; false with a message on a bad form.
    static bool parseTarget(const std::string &text, TransformRequest &request, std::string &error);

    // Transforms that differ only in their outputs become one that has them
    // all, where the first stood: files that give each output a transform
    // of its own (as other Vamp hosts write them) run each plugin once.
    static void mergeOutputs(std::vector<TransformRequest> &requests);

    // Reads "ID=VALUE" into the parameters; false with a message on a bad form.
    bool addParameter(const std::string &assignment, std::string &error);
};

} // namespace orvanta::extract

#endif
