// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_TRANSFORM_H
#define ORVANTA_TRANSFORM_H

#include <map>
#include <string>
#include <vector>

#include <vamp-hostsdk/Plugin.h>

namespace orvanta::extract {

// A transform checked against its plugin: everything a run needs to make
// instances, and everything a result needs to be reproduced.
struct Transform {
    std::string key; // "library:plugin", as the plugin loader names it
    std::string library;
    std::string plugin;
    std::string name; // the plugin part of result file names
    std::string pluginName;
    int pluginVersion = 0;
    std::string libraryPath;
    std::vector<int> outputIndices;
    std::vector<Vamp::Plugin::OutputDescriptor> outputs; // as described before initialise
    std::map<std::string, float> parameters;             // every parameter, given or default
    std::vector<std::string> given;                      // the parameters the user set
    size_t block = 0;                                    // 0: the plugin's preference at the recording's rate
    size_t step = 0;
    // Sizes and sample-count parameters given as durations, in seconds:
    // converted at each recording's own rate.
    double blockSeconds = 0;
    double stepSeconds = 0;
    std::map<std::string, double> sampleSeconds;
    // Recordings at a higher rate are converted to this one before the
    // transform (0: every recording runs at its own rate).
    int workingRate = 0;
    // Clicks are repaired before the transform (and before the working rate).
    bool declick = false;
    // The window of the frames a plugin that takes spectra is given, by
    // WindowShape's name (empty: Hann, as hosts use by default).
    std::string window;
    // The part of each recording the transform analyses, in seconds of the
    // recording (duration 0: to the end); times stay the recording's.
    double start = 0;
    double duration = 0;
    std::string program; // selected before the parameters are set (empty: none)
    // The given parameters that set the plugin's block or step size, if any
    // (the chronogram's period sets both).
    std::vector<std::string> blockParameters;
    std::vector<std::string> stepParameters;

    // A duration in samples at a rate, rounded once: seconds × rate + 0.5,
    // truncated (1 to 2^30). Steps keep the time grid asked for this way.
    static size_t samplesAt(double seconds, double rate);
    // A transform size from a duration: samplesAt, then the nearest fast
    // transform size.
    static size_t fastSamplesAt(double seconds, double rate);
    // The size nearest to samples whose only prime factors are 2, 3 and 5,
    // which FFTW transforms fast; of two equally near, the larger.
    static size_t nearestFastSize(size_t samples);

    // The block and step the user gave, in samples at a rate (0: none): a
    // block given as a duration becomes a fast transform size, a step keeps
    // its duration.
    size_t givenBlockAt(double rate) const;
    size_t givenStepAt(double rate) const;
    // A parameter counted in samples and given as a duration, in samples at
    // a rate (before any clamp into its range): kept as a duration when it
    // sets the step, a fast transform size when it sets only the block.
    size_t durationParameterAt(const std::string &id, double rate) const;
    bool setsStep(const std::string &id) const;
    bool setsBlock(const std::string &id) const;
    bool isTransformSize(const std::string &id) const { return setsBlock(id) && !setsStep(id); }

    // The canonical description used to tell whether a result is current.
    std::string fingerprintText() const;
};

} // namespace orvanta::extract

#endif
