// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_PITCH_TRACK_H
#define OV_PITCH_TRACK_H

#include <string>
#include <vector>

#include "FixedLagPitchPath.h"
#include "NoteReleaseDetector.h"
#include "OrvantaPlugin.h"
#include "OvPowerSpectrogram.h"
#include "PitchCandidateFinder.h"
#include "PitchNoteSegmenter.h"

namespace orvanta::plugins {

// The pitch of a single line, decided across frames: per block, a few
// candidate fundamentals from the power spectrum (the library's power
// spectrogram over a zero-padded Hann window) and a voicing probability
// from the level at the block's centre, its fall (a released note, or the
// reverberant tail of a sustained one, is no longer voiced) and the
// periodicity; then the
// likeliest path through candidates and an unvoiced state (fixed-lag
// Viterbi, about two seconds), which settles octaves and voicing from the
// frames around each one. Outputs the pitch of voiced frames, the voicing
// probability of every block and the notes of the track.
class OvPitchTrack : public OrvantaPlugin
{
public:
    explicit OvPitchTrack(float inputSampleRate);

    std::string getIdentifier() const override { return "ovpitchtrack"; }
    std::string getName() const override { return "Pitch Track"; }
    std::string getDescription() const override;
    std::string getMaker() const override;
    std::string getCopyright() const override;
    int getPluginVersion() const override;

    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getPreferredBlockSize() const override;
    size_t getPreferredStepSize() const override;

    ParameterList getParameterDescriptors() const override;
    OutputList getOutputDescriptors() const override;

    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    void reset() override;
    FeatureSet process(const float *const *inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override;

    int getTransformSize() const { return m_transformSize; }
    int getLagFrames() const { return m_path.lag(); }

    enum Output { PitchOutput = 0, VoicingOutput = 1, NotesOutput = 2 };

private:
    bool configureSpectrum(int firstBin, int lastBin);
    // The level in dB of the stretch at the block's centre (half a step, or
    // a period of the lowest pitch if longer), so that voicing starts and
    // stops where the sound does, not half a window early.
    double centreLevel(const float *block) const;
    Vamp::RealTime timeOfFrame(long frame) const;
    Vamp::RealTime frameSpan(long frames) const;
    void emit(const std::vector<PitchDecision> &decisions, FeatureSet &result);
    void emit(const std::vector<PitchNote> &notes, FeatureSet &result) const;

    OvPowerSpectrogram m_spectrum;
    PitchCandidateFinder m_finder;
    FixedLagPitchPath m_path;
    PitchNoteSegmenter m_segmenter;
    NoteReleaseDetector m_release;
    int m_transformSize;
    double m_lowHz;
    double m_highHz;
    double m_threshold;
    double m_silenceDb;
    long m_frames;
    Vamp::RealTime m_firstTime;
    std::vector<PitchCandidate> m_candidates;
    std::vector<PitchDecision> m_decisions;
    std::vector<PitchNote> m_notes;
};

} // namespace orvanta::plugins

#endif
