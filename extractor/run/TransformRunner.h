// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_TRANSFORM_RUNNER_H
#define ORVANTA_TRANSFORM_RUNNER_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ClickRepair.h"
#include "PluginCatalog.h"
#include "RecordingResult.h"
#include "Transform.h"
#include "WorkingRate.h"

namespace orvanta::extract {

// One transform's plugin instance over one recording: frames the incoming
// samples into its own blocks and collects the features of its outputs,
// each with its time made explicit.
class TransformRunner
{
public:
    // recording: how the plugin's messages name the recording in the log.
    TransformRunner(PluginCatalog &catalog, const Transform &transform, std::string recording);

    // Makes and initialises the instance; false with a reason on refusal,
    // the plugin's own where it gives one. What the plugin prints goes to
    // the standard error a whole line at a time, each line prefixed with
    // the recording and the transform.
    bool start(int rate, int channels, std::string &error);

    // The analysed part (for an excerpt): its first frame and one past its
    // last (-1: to the end), and the recording's frame that the first frame
    // fed is; times are counted from the recording's start. Frames fed
    // around the part fill the edge frames (see contextFrames).
    void startAt(int64_t first, int64_t end, int64_t fedFrom);
    // How many of the recording's frames before and after the part this
    // transform takes, to fill its edge frames with the recording's own
    // samples rather than zeros.
    int64_t contextFrames() const;

    // Reduces each grid output, as its features come, to a GridDigest over
    // the span time of the recording's analysed frames, in columns of each
    // of widths.
    void digestGrids(const AxisScale &time, int64_t frames, const std::vector<int> &widths);

    // Takes the next frames, interleaved, and runs every block they complete.
    void feed(const float *interleaved, long frames);
    // The same from one array per channel.
    void feedPlanar(const float *const *channelData, long frames);

    // Runs the blocks that remain (zero-padded past the end) and collects
    // the remaining features; total is the number of frames fed (of which
    // the transform analyses its own part, when it names one).
    void finish(int64_t total);

    size_t blockSize() const { return m_block; }
    // Every parameter's value as this run set it (durations converted).
    const std::map<std::string, float> &parameterValues() const { return m_values; }
    size_t stepSize() const { return m_step; }
    // What became of each duration parameter at this rate: its size, and a
    // clamp into the parameter's range.
    const std::vector<std::string> &sizeAdjustments() const { return m_sizeNotes; }
    std::vector<OutputResult> &results() { return m_outputs; }

private:
    bool setParameters(std::string &error);
    // Whether this recording is converted to the transform's working rate
    // first, and the rate the plugin then runs at.
    bool chooseRate(int recordingRate, std::string &error);
    // The block and step this recording runs with.
    bool chooseSizes(std::string &error);
    // Why initialise refused: the plugin's words, else what it was offered
    // and what it prefers.
    std::string refusal(const std::string &pluginSaid) const;
    void notePreferenceReplaced(const char *size, size_t given, size_t preferred);
    // Appends frames of channel c, stride floats apart.
    void append(int c, const float *first, long frames, size_t stride);
    // Appends interleaved frames, as the conversion to the working rate gives them.
    void appendInterleaved(const std::vector<float> &samples);
    // Passes repaired frames on, through the working rate when converting.
    void appendRepaired(const std::vector<float> &samples);
    // What the click repair found, for the adjustments.
    std::string repairNote() const;
    // Of the next frames fed, the ones within the transform's part: false
    // when there are none.
    bool withinPart(long frames, long &skip, long &count);
    void runCompleteBlocks();
    void processBlock();
    void collect(Vamp::Plugin::FeatureSet features, Vamp::RealTime blockTime);

    PluginCatalog &m_catalog;
    const Transform &m_transform;
    std::string m_recordingName;
    PluginCatalog::Instance m_plugin;
    int m_rate = 0;
    int m_channels = 0;
    size_t m_block = 0;
    size_t m_step = 0;
    std::map<std::string, float> m_values;
    std::vector<std::string> m_sizeNotes;
    WorkingRate m_converter;
    ClickRepair m_declicker;
    int m_recordingRate = 0;
    bool m_converting = false;
    int64_t m_lead = 0;    // a frame's first sample this far before its centre
    int64_t m_context = 0; // the recording's frames taken around the part
    Vamp::RealTime frameTime(int64_t frame) const;
    // Whether the frame that starts there belongs to a part of total frames.
    bool wanted(int64_t start, int64_t total) const;
    std::vector<std::vector<float>> m_pending; // samples from frame pendingStart on
    int64_t m_origin = 0;
    int64_t m_feedPosition = 0; // the recording's frame that the next frame fed is
    int64_t m_partFirst = 0;    // the transform's part, in the recording's frames (end -1: to the end)
    int64_t m_partEnd = -1;
    int64_t m_first = 0; // the part analysed, within the excerpt (end -1: to the end)
    int64_t m_end = -1;
    int64_t m_passed = 0; // frames of the part passed on
    bool m_pendingStarted = false;
    int64_t m_pendingStart = 0;
    int64_t m_nextBlockStart = 0;
    std::vector<std::vector<float>> m_blockBuffers;
    std::vector<const float *> m_blockPointers;
    std::vector<OutputResult> m_outputs;
    std::vector<std::shared_ptr<GridDigest>> m_digests; // per slot, null for none
    std::vector<int> m_outputSlot;                      // plugin output index to slot, -1 unused
    std::vector<bool> m_seenFeature;
    std::vector<Vamp::RealTime> m_lastTime;
};

} // namespace orvanta::extract

#endif
