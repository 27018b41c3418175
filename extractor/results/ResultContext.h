// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RESULT_CONTEXT_H
#define ORVANTA_RESULT_CONTEXT_H

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "FormatSet.h"
#include "RecordingResult.h"
#include "Transform.h"
#include "WriterOptions.h"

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
    WriterOptions options{};

    // Whether the run was interrupted: a writer then stops where it is,
    // and its file is thrown away, so that an interrupt need not wait for
    // the results of a long recording.
    bool abandoned() const { return stop && stop->load(std::memory_order_relaxed); }
    // The index of the output's transform among the transforms.
    size_t transformIndex(const OutputResult &output) const
    {
        size_t index = 0;
        while (index < transforms.size() && &transforms[index] != output.transform) ++index;
        return index;
    }
    // The transform's parameters as the run set them (as it asked for them
    // when the result does not tell).
    const std::map<std::string, float> &parameters(size_t transform) const
    {
        static const std::map<std::string, float> none;
        if (transform < result.parameters.size()) return result.parameters[transform];
        return transform < transforms.size() ? transforms[transform].parameters : none;
    }
    size_t blockOf(size_t transform) const { return transform < result.blocks.size() ? result.blocks[transform] : 0; }
    // Whether grid outputs go to the HDF5 file alone, not to CSV files.
    bool gridsInHdf5() const { return formats.has("h5") && !options.csvGrids; }
};

} // namespace orvanta::extract

#endif
