// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RECORDING_RESULT_H
#define ORVANTA_RECORDING_RESULT_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vamp-hostsdk/Plugin.h>

#include "GridDigest.h"
#include "Transform.h"
#include "Waveform.h"

namespace orvanta::extract {

// The features of one output of one transform, every one placed in time.
struct OutputResult {
    const Transform *transform = nullptr;
    Vamp::Plugin::OutputDescriptor descriptor; // as described after initialise
    std::vector<Vamp::Plugin::Feature> features;
    // A grid's features reduced as they came, for its pictures (null when
    // the run made none: not a grid, or a recording of unknown length).
    std::shared_ptr<const GridDigest> digest;
};

// Everything one recording gave, with what makes it reproducible.
struct RecordingResult {
    std::string path;
    std::string source; // the file read, by a path that opens from anywhere (empty: samples in memory)
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;           // analysed
    int64_t startFrame = 0;       // where the analysed part starts
    uint32_t checksum = 0;        // CRC-32 of the decoded samples as 32-bit floats
    uint64_t nonFiniteZeroed = 0; // NaN or infinite samples read as 0
    int64_t firstNonFinite = -1;  // the frame of the first of them
    std::vector<size_t> blocks;   // block and step size each transform ran with
    std::vector<size_t> steps;
    std::vector<std::map<std::string, float>> parameters; // as each transform set them
    std::vector<std::vector<std::string>> adjustments;    // per transform, its duration parameters' sizes
    std::vector<OutputResult> outputs;
    Waveform waveform; // of the analysed part, as it was read (Waveform::finest columns at most)

    bool excerpt = false; // only part of the recording was analysed

    double seconds() const { return rate > 0 ? double(frames) / rate : 0.0; }
    // Where the analysed part ends, in the recording's time.
    double endSeconds() const { return rate > 0 ? double(startFrame + frames) / rate : 0.0; }
};

} // namespace orvanta::extract

#endif
