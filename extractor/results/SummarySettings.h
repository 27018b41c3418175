// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_SUMMARY_SETTINGS_H
#define ORVANTA_SUMMARY_SETTINGS_H

#include <string>
#include <vector>

#include "Recording.h"

namespace orvanta::extract {

// A stretch of a recording that the summary describes on its own.
struct Segment {
    double start = 0;
    double end = 0;
};

// How the corpus summary cuts and describes each recording: whole, or in
// segments between given times, every so many seconds, or as a lab file
// says; grids a row per bin or one row for all their values.
struct SummarySettings {
    bool bins = false;              // --summary-bins
    std::vector<double> boundaries; // --segments 0,10,30
    double every = 0;               // --segments-every 10s
    std::string segmentsFrom;       // --segments-from FILE (or a folder of STEM.lab files)

    bool segmented() const { return !boundaries.empty() || every > 0 || !segmentsFrom.empty(); }
    // What the completion record's fingerprint holds of these settings.
    std::string fingerprintText() const;

    // The recording's segments (the whole of it without segments); false
    // with a message naming the file and the line that cannot be read.
    bool segmentsOf(const Recording &recording, double duration, std::vector<Segment> &segments,
                    std::string &error) const;

    // "0,10,30" or "10s": false for anything else.
    static bool parseBoundaries(const std::string &text, std::vector<double> &boundaries);
    static bool parseEvery(const std::string &text, double &seconds);
    // The segments of a lab file: "start end [label]" lines, or a time a
    // line (boundaries); '#' begins a comment.
    static bool readLab(const std::string &path, double duration, std::vector<Segment> &segments, std::string &error);
};

} // namespace orvanta::extract

#endif
