// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_CLICK_REPAIR_H
#define ORVANTA_CLICK_REPAIR_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanta::extract {

// Repairs the clicks of a disc transfer (dust and scratches: a sample far
// above what a short linear predictor expects, the disturbance over within
// a millisecond or two, the music around it going on as before) on their
// way to a transform, so that onset detectors do not take them for notes.
// Each click's span is filled in from the samples around it by the
// predictor's least-squares interpolation; every other sample passes
// through untouched. Time is kept: output frame i is input frame i, the
// frames held back for look-ahead coming out on drain.
class ClickRepair
{
public:
    void start(int channels, int rate);

    // Takes frames, interleaved, and returns the repaired frames
    // (interleaved) that are ready.
    const std::vector<float> &convert(const float *interleaved, long frames);
    // The same from one array per channel.
    const std::vector<float> &convertPlanar(const float *const *channelData, long frames);
    // The frames held back, once the input has ended.
    const std::vector<float> &drain();

    // The spans repaired so far, over all channels, and the frame the
    // earliest starts at (-1 when there is none).
    int64_t spansRepaired() const { return m_spans; }
    int64_t firstSpanFrame() const { return m_firstSpan; }

private:
    struct Candidate {
        int64_t start = 0;
        int64_t end = 0; // one past the span's last frame
    };

    // One block of one channel: its own predictor (fitted over it and the
    // order before it), that predictor's residual over it, and the
    // residual's robust level.
    struct BlockAnalysis {
        int64_t block = -1;
        int64_t residualStart = 0;
        std::vector<double> predictor; // a[1..order]: x[n] ~ sum a[k] x[n-k]
        std::vector<double> residual;
        double level = 0;
    };

    void processReadyBlocks(bool ending);
    void analyse(int c, int64_t block, int64_t available);
    void computeResidual(const std::vector<float> &x, BlockAnalysis &a, int64_t end) const;
    BlockAnalysis &analysisOf(int c, int64_t block) { return m_analyses[size_t(c) * 3 + size_t(block % 3)]; }
    // The residual at a frame of the blocks analysed around it (0 where none is).
    double residualAt(int c, int64_t frame) const;
    void repairBlock(int c, int64_t block, int64_t available);
    // The predictor that fills in a span of the block, the frames up to
    // frame to held.
    const std::vector<double> &interpolatingPredictor(int c, int64_t block, const Candidate &span, int64_t to);
    // The runs of the residual above the threshold, each a gap apart.
    int outbreaks(int c, int64_t from, int64_t to, double threshold) const;
    // The span of the click whose first outlier is at frame first, if it
    // is one: short, with the music around it at one level.
    bool clickAt(int c, int64_t first, int64_t limit, double threshold, int64_t available, Candidate &span) const;
    bool sameLevelAround(const std::vector<float> &x, const Candidate &span) const;
    void interpolate(std::vector<float> &x, const Candidate &span, const std::vector<double> &predictor) const;
    void emitUpTo(int64_t frame);

    float &at(std::vector<float> &x, int64_t frame) const { return x[std::size_t(frame - m_bufferStart)]; }
    float at(const std::vector<float> &x, int64_t frame) const { return x[std::size_t(frame - m_bufferStart)]; }

    int m_channels = 0;
    int m_rate = 0;
    int64_t m_blockFrames = 1;
    int m_order = 0;
    int64_t m_minSpan = 1;
    int64_t m_maxSpan = 1;
    int64_t m_gap = 1;
    int64_t m_contextFrames = 1;
    std::vector<std::vector<float>> m_signal; // each channel from m_bufferStart on
    int64_t m_bufferStart = 0;
    int64_t m_received = 0;
    int64_t m_emitted = 0;
    int64_t m_nextBlock = 0;
    int64_t m_nextAnalysis = 0;
    std::vector<int64_t> m_repairedUntil;  // per channel: no click starts before it
    std::vector<BlockAnalysis> m_analyses; // per channel, the last three blocks
    std::vector<double> m_interpolator;    // the last span's own predictor
    std::vector<float> m_ready;
    int64_t m_spans = 0;
    int64_t m_firstSpan = -1;
};

} // namespace orvanta::extract

#endif
