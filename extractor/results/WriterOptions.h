// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_WRITER_OPTIONS_H
#define ORVANTA_WRITER_OPTIONS_H

namespace orvanta::extract {

// Choices about how the chosen formats write, which are no formats of
// their own (--csv-grids, --linear-axis).
struct WriterOptions {
    // Grids go to CSV files even when the HDF5 file holds them.
    bool csvGrids = false;
    // Pictures place evenly spaced frequency bins on a linear axis.
    bool linearAxis = false;
};

} // namespace orvanta::extract

#endif
