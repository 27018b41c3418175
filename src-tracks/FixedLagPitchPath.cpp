// SPDX-License-Identifier: GPL-2.0-or-later
#include "FixedLagPitchPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanta::plugins {

namespace {
// A frame in a hundred changes between voiced and unvoiced.
const double switchCost = std::log(0.01);
const double stayCost = std::log(0.99);
// Log probability lost per cent of pitch change between frames: a semitone
// costs 0.67, an octave 8 (as much as eight frames of a 1:2 likelihood).
constexpr double perCent = 1.0 / 150.0;
constexpr double leastProbability = 1e-6;
const double impossible = -std::numeric_limits<double>::infinity();
}

FixedLagPitchPath::FixedLagPitchPath(int lag) : m_lag(std::max(1, lag)) { reset(); }

void FixedLagPitchPath::reset()
{
    m_next = 0;
    m_decided = 0;
    m_frames.assign(size_t(m_lag) + 1, Frame());
    m_score.assign(states, impossible);
    m_emission.assign(states, impossible);
}

void FixedLagPitchPath::voicedScores(const std::vector<PitchCandidate> &candidates, double voicing,
                                     std::vector<double> &scores)
{
    scores.assign(candidates.size(), 0.0);
    double total = 0.0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // Salience alone favours subharmonics a little less than the true
        // fundamental; periodicity, squared, rejects the octave above.
        const double p = std::max(candidates[i].periodicity, 0.02);
        scores[i] = std::max(candidates[i].salience, 0.0) * p * p;
        total += scores[i];
    }
    const double v = std::clamp(voicing, leastProbability, 1.0 - leastProbability);
    for (double &s : scores) s = std::log(v * std::max(total > 0 ? s / total : 0.0, leastProbability));
}

void FixedLagPitchPath::push(const std::vector<PitchCandidate> &candidates, double voicing,
                             std::vector<PitchDecision> &decided)
{
    Frame &frame = frameAt(m_next);
    frame.count = int(std::min(candidates.size(), size_t(PitchCandidateFinder::maxCandidates)));
    for (int i = 0; i < frame.count; ++i) frame.hz[i] = float(candidates[size_t(i)].hz);
    std::vector<PitchCandidate> used(candidates.begin(), candidates.begin() + frame.count);
    voicedScores(used, voicing, m_emission);
    m_emission.resize(states, impossible);
    m_emission[unvoiced] = std::log(std::clamp(1.0 - voicing, leastProbability, 1.0));

    std::vector<double> next(states, impossible);
    if (m_next == 0) {
        for (int j = 0; j < frame.count; ++j) next[size_t(j)] = m_emission[size_t(j)];
        next[unvoiced] = m_emission[unvoiced];
    } else {
        const Frame &before = frameAt(m_next - 1);
        for (int j = 0; j < states; ++j) {
            if (j != unvoiced && j >= frame.count) continue;
            double best = impossible;
            int from = unvoiced;
            for (int i = 0; i < states; ++i) {
                if (i != unvoiced && i >= before.count) continue;
                if (m_score[size_t(i)] == impossible) continue;
                double move;
                if (i == unvoiced || j == unvoiced) move = (i == j) ? stayCost : switchCost;
                else move = stayCost - perCent * std::fabs(1200.0 * std::log2(double(frame.hz[j]) / before.hz[i]));
                const double s = m_score[size_t(i)] + move;
                if (s > best) {
                    best = s;
                    from = i;
                }
            }
            next[size_t(j)] = best + m_emission[size_t(j)];
            frame.from[j] = std::uint8_t(from);
        }
    }
    // Kept relative to the best state, so that hours of frames never
    // drift out of the range of a double.
    const double top = *std::max_element(next.begin(), next.end());
    for (double &s : next) s = s == impossible ? impossible : s - top;
    m_score.swap(next);
    ++m_next;
    if (m_next - m_decided > m_lag) decideThrough(m_next - 1, m_decided, decided);
}

void FixedLagPitchPath::finish(std::vector<PitchDecision> &decided)
{
    if (m_next > m_decided) decideThrough(m_next - 1, m_next - 1, decided);
}

void FixedLagPitchPath::decideThrough(long last, long through, std::vector<PitchDecision> &decided)
{
    // The path back from the newest frame's best state, frames m_decided
    // .. last, of which m_decided .. through become final.
    std::vector<int> path(size_t(last - m_decided + 1));
    int state = int(std::max_element(m_score.begin(), m_score.end()) - m_score.begin());
    for (long f = last; f >= m_decided; --f) {
        path[size_t(f - m_decided)] = state;
        if (f > m_decided) state = frameAt(f).from[state];
    }
    for (long f = m_decided; f <= through; ++f) {
        const int s = path[size_t(f - m_decided)];
        const Frame &frame = frameAt(f);
        const bool voiced = s != unvoiced && s < frame.count;
        decided.push_back({f, voiced, voiced ? double(frame.hz[s]) : 0.0});
    }
    m_decided = through + 1;
}

} // namespace orvanta::plugins
