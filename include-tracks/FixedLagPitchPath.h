// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FIXED_LAG_PITCH_PATH_H
#define FIXED_LAG_PITCH_PATH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PitchCandidateFinder.h"

namespace orvanta::plugins {

// The decision of one frame: voiced at a frequency, or unvoiced.
struct PitchDecision {
    long frame;
    bool voiced;
    double hz;
};

// The likeliest path through each frame's candidates and an unvoiced
// state (a hidden Markov model decoded by Viterbi): a voiced candidate is
// as likely as the frame's voicing probability times its share of the
// frame's scores; moving between pitches costs in proportion to the
// interval in cents, so that an octave jump must be borne out by many
// frames; switching between voiced and unvoiced has a fixed small
// probability. Decoding is fixed-lag: a frame is decided once `lag` later
// frames are in, by tracing back from the best state of the newest frame,
// so memory stays bounded however long the input.
class FixedLagPitchPath
{
public:
    explicit FixedLagPitchPath(int lag = 200);

    void reset();

    // Adds the next frame; appends the decisions that become final.
    void push(const std::vector<PitchCandidate> &candidates, double voicing, std::vector<PitchDecision> &decided);

    // Decides every frame still open, after the last.
    void finish(std::vector<PitchDecision> &decided);

    int lag() const { return m_lag; }

    // The log probability a candidate of the frame gets, given its
    // voicing: log(voicing × share of the frame's scores).
    static void voicedScores(const std::vector<PitchCandidate> &candidates, double voicing,
                             std::vector<double> &scores);

private:
    static constexpr int states = PitchCandidateFinder::maxCandidates + 1;
    static constexpr int unvoiced = states - 1;

    struct Frame {
        int count = 0; // voiced states in use
        float hz[PitchCandidateFinder::maxCandidates] = {};
        std::uint8_t from[states] = {}; // best predecessor of each state
    };

    Frame &frameAt(long frame) { return m_frames[std::size_t(frame % long(m_frames.size()))]; }
    void decideThrough(long last, long first, std::vector<PitchDecision> &decided);

    int m_lag;
    long m_next;                 // frames pushed so far
    long m_decided;              // frames decided so far
    std::vector<Frame> m_frames; // a ring of the last lag + 1 frames
    std::vector<double> m_score; // the best log probability of each state of the newest frame
    std::vector<double> m_emission;
};

} // namespace orvanta::plugins

#endif
