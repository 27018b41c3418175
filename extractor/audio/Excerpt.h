// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_EXCERPT_H
#define ORVANTA_EXCERPT_H

#include <cstdint>
#include <string>

namespace orvanta::extract {

// The part of each recording to analyse (--start, --duration): all of it
// unless a start or a duration is given. Times in the results stay those
// of the whole recording.
struct Excerpt {
    double start = 0;    // seconds
    double duration = 0; // seconds, 0: to the end

    bool whole() const { return start == 0 && duration == 0; }
    int64_t firstFrame(int rate) const;
    // One past the last frame; -1 for the end of the recording.
    int64_t endFrame(int rate) const;
    std::string fingerprintText() const;

    // "90", "90s", "500ms", "1:30" or "1:02:03.5": false for anything else.
    static bool parseTime(const std::string &text, double &seconds);
};

} // namespace orvanta::extract

#endif
