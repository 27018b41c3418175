// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_HDF5_FORMAT_H
#define ORVANTA_HDF5_FORMAT_H

#include <cstdio>
#include <mutex>
#include <string>

#include "ResultContext.h"

namespace orvanta::extract {

// A recording's results as one HDF5 file, compact for grids and read by
// h5py, MATLAB, R and Julia: a group per transform (its plugin, version,
// parameters and sizes as attributes), in it a group per output with
// "times" (float64 seconds), "durations" where the output has them,
// "values" (float32, features × bins; for outputs whose features differ in
// their count, all values in a row with "value_counts"), "labels", and the
// bins' names where the output gives them. The file's attributes describe
// the audio and the extractor.
namespace Hdf5Format {

// The recording's file (a ResultWriter); false with a reason when the
// library fails.
bool write(FILE *out, const ResultContext &context, const OutputResult *output, std::string &error);

// The HDF5 library as Debian builds it is not safe from several threads:
// whatever calls it, reading or writing, holds this.
std::mutex &libraryMutex();

}

} // namespace orvanta::extract

#endif
