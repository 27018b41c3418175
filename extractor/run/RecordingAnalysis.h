// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RECORDING_ANALYSIS_H
#define ORVANTA_RECORDING_ANALYSIS_H

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Excerpt.h"
#include "NonFiniteSamples.h"
#include "PluginCatalog.h"
#include "RecordingResult.h"
#include "Transform.h"

namespace orvanta::extract {

// Runs every transform over one recording, which is decoded once and fed
// to all of them block by block, each at its own block and step size.
class RecordingAnalysis
{
public:
    RecordingAnalysis(PluginCatalog &catalog, const std::vector<Transform> &transforms,
                      NonFiniteSamples::Policy nonFinite = NonFiniteSamples::Policy::Refuse, Excerpt excerpt = {});

    // Divides each recording by its peak before the plugins see it (a pass
    // of its own over the file first): every recording at full scale.
    void normaliseToFullScale(bool on) { m_normalise = on; }
    // Reduces every grid, as it comes, to the columns its pictures draw
    // (see GridDigest): for runs that draw them.
    void digestGridsForPictures(bool on) { m_digestGrids = on; }

    // Told the seconds of the file read and analysed so far, after each
    // part of it.
    using Progress = std::function<void(double secondsRead)>;

    // Analyses the file; false with a reason when it cannot be read, holds
    // non-finite samples that are not to be read as 0, or a plugin refuses
    // it. A set stop flag ends the analysis early (false).
    // The results and messages name the recording shownAs, when given.
    bool run(const std::string &path, RecordingResult &result, std::string &error,
             const std::atomic<bool> *stop = nullptr, const std::string &shownAs = "", const Progress &progress = {});

    // The same over samples in memory: one array of frames per channel;
    // name stands for the recording in the plugins' messages.
    bool runSamples(const float *const *channels, int channelCount, int64_t frames, int rate, RecordingResult &result,
                    std::string &error, const std::string &name = "samples");

    // Reads the analysed part of a file again without any plugin: the
    // checksum of its samples and, when given, its waveform (frames: as
    // many as the analysis read). False with a reason when it cannot be read.
    bool reread(const std::string &path, int64_t frames, uint32_t &checksum, Waveform *waveform,
                std::string &error) const;

private:
    class Runner;
    PluginCatalog &m_catalog;
    const std::vector<Transform> &m_transforms;
    NonFiniteSamples::Policy m_nonFinite;
    Excerpt m_excerpt;
    bool m_normalise = false;
    bool m_digestGrids = false;
};

} // namespace orvanta::extract

#endif
