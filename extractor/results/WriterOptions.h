// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_WRITER_OPTIONS_H
#define ORVANTA_WRITER_OPTIONS_H

#include <string>

namespace orvanta::extract {

// Choices about how the chosen formats write, which are no formats of
// their own (--csv-grids, --linear-axis).
struct WriterOptions {
    // Grids go to CSV files even when the HDF5 file holds them.
    bool csvGrids = false;
    // Pictures place evenly spaced frequency bins on a linear axis.
    bool linearAxis = false;

    // CSV fields apart (--csv-separator).
    char csvSeparator = ',';
    // Significant digits of CSV values; 0: as few as give the value back.
    int csvDigits = 0;
    // CSV times (and durations) in sample frames at the recording's rate.
    bool csvSampleTiming = false;
    // An end time after each CSV start time, in place of a duration.
    bool csvEndTimes = false;
    // A feature without a duration lasts until the next (the last one
    // until the recording's end), in CSV.
    bool csvFillEnds = false;
    // Lab lines of every feature with its values (and label).
    bool labValues = false;

    // What of these the results' fingerprint holds: empty for the defaults,
    // so that results made before them stay current.
    std::string fingerprintText() const;
};

} // namespace orvanta::extract

#endif
