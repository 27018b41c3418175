// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_STREAMING_ONSET_PICKER_H
#define ORVANTA_STREAMING_ONSET_PICKER_H

#include <cstddef>
#include <vector>

#include "OnsetPeakTiming.h"

namespace orvanta::plugins {

// Picks onsets from a detection function frame by frame, with a fixed
// look-ahead and a fixed history, so that memory does not grow with the
// recording. A frame is an onset when its value
//  - is the largest within halfWidth frames (the first of equal values),
//  - clears the moving median of the history and the look-ahead by a
//    number of robust deviations (1.4826 times the median absolute
//    deviation: the standard deviation of Gaussian noise), so that the
//    threshold follows the noise floor,
//  - is at least minimumRise of the rise of a sound entering from silence
//    (2H/N of the level of the spectrum that rose, for a window of N and a
//    step of H), so that the ripple of a steady sound never counts,
//  - comes from a block above a power gate (the quiet tail of a recording
//    has no onsets),
//  - comes from a frame whose spectrum grew (its level above the frame
//    before: a sound entering adds more than the others lose, while a
//    fading sound whose spectrum spreads as it decays loses more than its
//    spreading adds) and whose block is at least as loud as one of the
//    blocks of the window before it (a release, a reverberant tail, a
//    fading pad leave every block quieter than those before it, whatever
//    their spectra's ripple),
// and its time, the peak's latency removed, lies at least minimumGap after
// the onset before.
//
// The latency, by what the function's rise looks like:
//  - a flux of linear magnitudes whose frames lie an eighth of a window
//    apart or closer traces its rise's shape, and the peak's shape gives
//    it (OnsetPeakTiming: a quarter window for a click, half a window for
//    a steady sound);
//  - the reflux keeps, through its noise suppressor, only the broadband
//    rise of a sound's entry into the window (the later rises, as the
//    sound's spectrum narrows, are rises of few bins): a click's shape,
//    whose peak lies a quarter window after the sound began;
//  - a flux at coarser steps shows no shape: the sound began within the
//    newest step of the first frame of the rise, whose centre is taken.
class StreamingOnsetPicker
{
public:
    struct Settings {
        int windowLength = 1024; // samples
        int stepSize = 256;      // samples
        double sampleRate = 44100;
        int historyFrames = 100;
        int halfWidth = 1;
        double deviations = 4;
        double minimumRise = 0.07;
        double minimumGap = 0.03; // seconds
        // How the onset is placed (see above).
        enum class Latency { FittedShape, ClickShape, RiseStart };
        Latency latency = Latency::FittedShape;
        // Blocks below this power (dB of the mean square) are never onsets.
        double powerGate = -55;
    };

    explicit StreamingOnsetPicker(const Settings &settings);

    // The frames a decision waits for.
    int lookAhead() const { return m_lookAhead; }

    // Adds the next frame, whose block begins at blockStart samples; the
    // onset times (in samples) decided by it are appended to onsets.
    void push(double rise, double level, double power, double blockStart, std::vector<double> &onsets);
    // Decides the frames still waiting, at the end of the input (once).
    void finish(std::vector<double> &onsets);
    void reset();

private:
    struct Frame {
        double rise = 0;
        double level = 0;
        double start = 0;
        double power = 0;
    };
    const Frame &at(long index) const { return m_ring[std::size_t(index % long(m_ring.size()))]; }
    void decide(long index, long end, std::vector<double> &onsets);
    bool isPeak(long index, long first, long end) const;
    double threshold(long first, long end, double &median);
    long riseStart(long index, long first, double floor) const;
    bool louderThanAWindowAgo(long index, long first) const;
    double edgeOf(const Frame &f) const;

    Settings m_settings;
    OnsetPeakTiming m_timing;
    int m_lookAhead;
    std::vector<Frame> m_ring;
    std::vector<double> m_scratch;
    double m_minimumRise = 0;
    long m_count = 0;
    double m_origin = 0; // the first block's start
    double m_lastOnset = 0;
    bool m_haveOnset = false;
    bool m_finished = false;
};

} // namespace orvanta::plugins

#endif
