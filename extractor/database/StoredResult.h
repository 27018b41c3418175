// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_STORED_RESULT_H
#define ORVANTA_STORED_RESULT_H

#include <deque>
#include <string>
#include <vector>

#include "CompletionRecord.h"
#include "RecordingResult.h"
#include "Transform.h"

namespace orvanta::extract {

// A recording's result as its files hold it: the features from the HDF5
// file, what describes them from the completion record. Summaries and
// further formats are made from it without running a plugin again; the
// corpus database imports it.
class StoredResult
{
public:
    StoredResult() = default;
    StoredResult(const StoredResult &) = delete;
    StoredResult &operator=(const StoredResult &) = delete;

    // Reads the result; the outputs refer to the current transforms of the
    // same name when given, else to transforms as the file describes them
    // (their library, plugin, version and library path). False with a
    // reason when the files do not hold the whole result. Without an HDF5
    // file (""), only the record's description of the recording is read.
    bool load(const std::string &hdf5Path, const CompletionRecord &record, const std::vector<Transform> *current,
              std::string &error);

    const RecordingResult &result() const { return m_result; }
    RecordingResult &result() { return m_result; }
    // Every transform the result names, in the result's order.
    std::vector<const Transform *> transforms() const;

    // The lines a completion record holds of a result, for load.
    static std::string recordingLine(const RecordingResult &result);
    static std::string outputLine(const OutputResult &output);

private:
    std::deque<Transform> m_described;
    RecordingResult m_result;
};

} // namespace orvanta::extract

#endif
