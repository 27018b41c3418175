// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_COMPLETION_RECORD_H
#define ORVANTA_COMPLETION_RECORD_H

#include <string>
#include <vector>

namespace orvanta::extract {

// The hidden record that a recording's results are complete, a line per
// item: the fingerprint of the analysis (transforms, their settings, the
// excerpt, the extractor), the audio it was made from (size, modification
// time, checksum of the samples), what the HDF5 file does not hold of the
// result (one JSON line for the recording, one for each output in order),
// the formats written, the files, and the summary rows with the settings
// they were made with. With the HDF5 file it is the stored result from
// which summaries and further formats are made without the plugins.
struct CompletionRecord {
    std::string fingerprint;
    std::string audio;                // "SIZE MTIME CRC"
    std::string result;               // JSON
    std::vector<std::string> outputs; // JSON, one per output
    std::string formats;              // "csv,json,h5"
    std::vector<std::string> files;   // plain names in the record's folder
    bool hasRows = false;
    std::string rowSettings; // what the rows were made with
    std::vector<std::string> rows;

    // False when the file cannot be read or holds no fingerprint.
    static bool read(const std::string &path, CompletionRecord &record);
    std::string text() const;

    // The audio line of a file as it is now ("" when it cannot be read),
    // with the checksum given.
    static std::string audioOf(const std::string &path, const std::string &checksum);
    // Whether two audio lines name the same size and modification time.
    static bool sameFileStamp(const std::string &a, const std::string &b);
    // The checksum an audio line holds.
    static std::string checksumIn(const std::string &audio);
};

} // namespace orvanta::extract

#endif
