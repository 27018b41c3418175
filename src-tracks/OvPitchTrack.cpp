// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvPitchTrack.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "OrvantaLevels.h"
#include "OrvantaMetadata.h"
#include "OrvantaMidiNotes.h"
#include "OrvantaParameterIds.h"
#include "PitchVoicing.h"

namespace orvanta::plugins {

namespace {
// The parameter identifiers this file declares and reads.
namespace Id {
using namespace OrvantaParameterId;
constexpr char threshold[] = "threshold";
constexpr char silence[] = "silence";
}

// The longest window: the transform, at most 30000 points, holds it twice,
// so that the autocorrelation read from the power spectrum does not wrap.
constexpr int longestWindow = 15000;
constexpr int shortestWindow = 64;
// Twice the longest window, so the cap on the transform size in initialise() still leaves room for
// the window twice over.
constexpr int longestTransform = 30000;
// How long the path waits before it decides a frame.
constexpr double lagSeconds = 2.0;
// Notes shorter than this are not notes.
constexpr double shortestNoteSeconds = 0.03;
// How far back a fall in level is measured: a released note falls faster
// over it than a held one decays.
constexpr double recentSeconds = 0.07;
// How long after a rise in level a fall sets the pace of a decay.
constexpr double graceSeconds = 0.15;
// The longer span over which a change of pace finds a slow release.
constexpr double decaySeconds = 0.25;
// The spectrum's top: the harmonics that matter for the candidates.
constexpr double spectrumTopHz = 6000.0;

// Doubles p from 1 until it reaches n, so 6144 gives 8192, an exact power is kept and anything up
// to 1 gives 1. The bound on p stops the shift at 2^30, before it could overflow an int.
int nextPowerOfTwo(double n)
{
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

void setIfChanged(OrvantaPlugin &plugin, const char *identifier, float value)
{
    if (plugin.getParameter(identifier) != value) plugin.setParameter(identifier, value);
}
}

static const char pitchTrackMarker[] ORVANTA_MARKER = "@@VampPluginID@OvPitchTrack@202612210@Dec 21 2026@@";

// The zero transform size marks a plugin that is not set up: process() and getRemainingFeatures()
// return early on it. The pitch range, threshold and silence level are placeholders until
// initialise() reads the parameters.
OvPitchTrack::OvPitchTrack(float inputSampleRate)
    : OrvantaPlugin(inputSampleRate), m_spectrum(inputSampleRate), m_transformSize(0), m_lowHz(60.0), m_highHz(2000.0),
      m_threshold(0.5), m_silenceDb(-60.0), m_frames(0)
{
}

std::string OvPitchTrack::getDescription() const
{
    return "The pitch of a single line with its voicing and notes, octaves decided across frames";
}
std::string OvPitchTrack::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvPitchTrack::getCopyright() const { return OrvantaMetadata::copyright("2026"); }
int OvPitchTrack::getPluginVersion() const { return int(versionFromMarker(pitchTrackMarker)); }

size_t OvPitchTrack::getPreferredBlockSize() const { return sizeParameter(Id::windowSamples); }
size_t OvPitchTrack::getPreferredStepSize() const { return sizeParameter(Id::stepSamples); }

OvPitchTrack::ParameterList OvPitchTrack::getParameterDescriptors() const
{
    ParameterList list;
    list.push_back(
        describeParameter(Id::windowSamples, "Window size", "samples", shortestWindow, longestWindow, 3072, true));
    list.push_back(describeParameter(Id::stepSamples, "Step size", "samples", 16, 30000, 441, true));
    list.push_back(describeParameter(Id::minFreq, "Lowest pitch", "Hz", 20, 2000, 60, false));
    list.push_back(describeParameter(Id::maxFreq, "Highest pitch", "Hz", 100, 8000, 2000, false));
    list.push_back(describeParameter(Id::threshold, "Voicing threshold", "", 0.01f, 0.99f, 0.5f, false));
    list.push_back(describeParameter(Id::silence, "Silence level", "dB", -120, 0, -60, false));
    return list;
}

OvPitchTrack::OutputList OvPitchTrack::getOutputDescriptors() const
{
    // Hosts may ask for the outputs before initialise(), when no step is stored yet. The preferred
    // step, at least 1, then stands in, so the division for the frame rate below stays defined.
    const double step = getStepSize() > 0 ? getStepSize() : double(std::max<size_t>(getPreferredStepSize(), 1));
    // One value a feature; the variable-rate outputs at the frame rate.
    auto single = [&](const char *identifier, const char *name, const char *description, const char *unit,
                      OutputDescriptor::SampleType type) {
        OutputDescriptor d;
        d.identifier = identifier;
        d.name = name;
        d.description = description;
        d.unit = unit;
        d.hasFixedBinCount = true;
        d.binCount = 1;
        d.hasKnownExtents = false;
        d.isQuantized = false;
        d.sampleType = type;
        // For a variable-rate output this is the resolution of its timestamps: 44100 Hz with a
        // step of 441 gives 100 a second.
        if (type == OutputDescriptor::VariableSampleRate) d.sampleRate = float(getSrate() / step);
        return d;
    };
    OutputList list;
    // Features are keyed by an output's place in this list, so the order has to agree with
    // PitchOutput, VoicingOutput and NotesOutput. Pitches and notes come out later than the block
    // they belong to and carry their own times, hence the variable rate; the voicing is given in
    // the same call as its block.
    list.push_back(single("pitch", "Pitch",
                          "The fundamental frequency of each voiced frame; unvoiced frames have no feature", "Hz",
                          OutputDescriptor::VariableSampleRate));
    OutputDescriptor voicing = single("voicing", "Voicing probability",
                                      "How likely each block holds a pitched sound, from its level and periodicity", "",
                                      OutputDescriptor::OneSamplePerStep);
    voicing.hasKnownExtents = true;
    voicing.minValue = 0;
    voicing.maxValue = 1;
    list.push_back(voicing);
    OutputDescriptor notes = single(
        "notes", "Notes", "The notes of the track: start, duration and pitch, labelled with the nearest note name",
        "Hz", OutputDescriptor::VariableSampleRate);
    notes.hasDuration = true;
    list.push_back(notes);
    return list;
}

bool OvPitchTrack::configureSpectrum(int firstBin, int lastBin)
{
    setIfChanged(m_spectrum, OrvantaParameterId::transformSamples, float(m_transformSize));
    setIfChanged(m_spectrum, OrvantaParameterId::minBin, float(firstBin));
    setIfChanged(m_spectrum, OrvantaParameterId::maxBin, float(lastBin));
    setIfChanged(m_spectrum, OrvantaParameterId::compress, 0);
    setIfChanged(m_spectrum, OrvantaParameterId::windowType, 2); // Hann
    if (!m_spectrum.initialise(1, size_t(getStepSize()), size_t(getBlockSize()))) return false;
    // The bins are read back because the spectrum plugin may not take them as asked. The finder is
    // told that the first value belongs to firstBin, so a different range would shift each
    // frequency it reads.
    return m_spectrum.getMinBin() == firstBin && m_spectrum.getMaxBin() == lastBin;
}

bool OvPitchTrack::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    const int block = getBlockSize();
    if (block < shortestWindow || block > longestWindow) {
        std::cerr << "OvPitchTrack::initialise: block size " << block << " outside " << shortestWindow << " .. "
                  << longestWindow << std::endl;
        return false;
    }
    const double rate = getSrate();
    m_lowHz = getParameterDouble(Id::minFreq);
    m_highHz = getParameterDouble(Id::maxFreq);
    if (m_highHz < m_lowHz) std::swap(m_lowHz, m_highHz);
    // Applied after the swap, so that it is the upper limit that is kept below half the sample
    // rate. At 8000 Hz a highest pitch of 4000 becomes 3600.
    m_highHz = std::min(m_highHz, 0.45 * rate);
    // The range must span about a semitone: from 60 Hz the top has to exceed 63.6 Hz. Written as
    // negated comparisons, the test also turns away limits that are not numbers.
    if (!(m_lowHz >= 1.0) || !(m_highHz > m_lowHz * 1.06)) {
        std::cerr << "OvPitchTrack::initialise: no pitch range below half the sample rate" << std::endl;
        return false;
    }
    m_threshold = getParameterDouble(Id::threshold);
    m_silenceDb = getParameterDouble(Id::silence);

    // About 2.7 Hz between bins whatever the rate, and room for the window
    // twice over.
    m_transformSize = std::min(nextPowerOfTwo(std::max(2.0 * block, 16384.0 * rate / 44100.0)), longestTransform);
    const double binHz = rate / m_transformSize;
    const double topHz = std::min(0.48 * rate, std::max(spectrumTopHz, 1.5 * m_highHz));
    const int lastBin = std::min(int(topHz / binHz), m_transformSize / 2 - 1);
    // Starts an octave below the lowest pitch and leaves out bin 0, the constant part of the
    // signal. With the defaults at 44100 Hz the range is bins 11 to 2229.
    const int firstBin = std::clamp(int(0.5 * m_lowHz / binHz), 1, lastBin);
    if (!configureSpectrum(firstBin, lastBin)) {
        std::cerr << "OvPitchTrack::initialise: the spectrum could not be set up" << std::endl;
        return false;
    }
    // The first bin and the count must describe the spectrum exactly as configured above, since
    // process() hands the finder a bare pointer with no length.
    m_finder.configure({rate, m_transformSize, block, firstBin, lastBin - firstBin + 1, m_lowHz, m_highHz});
    const double framesPerSecond = rate / getStepSize();
    // The times become frame counts here, so they hold for any step size. At 100 frames a second
    // the path waits 200 frames, the shortest note is 3, and the release detector gets 7, 15 and
    // 25. The limits keep the counts usable when the step is very long or very short.
    m_path = FixedLagPitchPath(int(std::clamp(std::lround(lagSeconds * framesPerSecond), 8L, 2000L)));
    m_segmenter = PitchNoteSegmenter(std::max(2L, std::lround(shortestNoteSeconds * framesPerSecond)));
    m_frames = 0;
    m_release = NoteReleaseDetector(int(std::max(1L, std::lround(recentSeconds * framesPerSecond))),
                                    int(std::lround(graceSeconds * framesPerSecond)),
                                    int(std::max(2L, std::lround(decaySeconds * framesPerSecond))));
    return true;
}

// Clears what was gathered from the signal but keeps the configuration. With the frame count at
// zero, the next block's timestamp becomes the new origin of all frame times.
void OvPitchTrack::reset()
{
    m_release.reset();
    m_spectrum.reset();
    m_path.reset();
    m_segmenter.reset();
    m_frames = 0;
}

double OvPitchTrack::centreLevel(const float *block) const
{
    // A quarter step either side of the centre keeps each edge of a sound
    // to the frames whose centres it covers; a period of the lowest pitch
    // at least, so that the level of a steady low tone does not move with
    // the phase of its waveform.
    const int period = int(std::ceil(getSrate() / m_lowHz));
    // The block size is applied last, because a period of the lowest pitch can be longer than a
    // short block. With the defaults at 44100 Hz, half a step is 220 samples and a period of 60 Hz
    // is 735, so 735 samples are measured, from sample 1168 of 3072.
    const int n = std::max(1, std::min(std::max(getStepSize() / 2, period), getBlockSize()));
    const int start = (getBlockSize() - n) / 2;
    return OrvantaLevels::powerToDecibels(OrvantaLevels::blockPower(block + start, n));
}

Vamp::RealTime OvPitchTrack::timeOfFrame(long frame) const
{
    // Each frame at the centre of its block.
    return m_firstTime + Vamp::RealTime::frame2RealTime(frame * getStepSize() + getBlockSize() / 2, getSrate());
}

Vamp::RealTime OvPitchTrack::frameSpan(long frames) const
{
    return Vamp::RealTime::frame2RealTime(frames * getStepSize(), getSrate());
}

// Refills m_notes with just the notes that this batch of decisions completes, so the caller must
// send them out before the next batch. Unvoiced frames give no pitch feature but still go to the
// segmenter, which needs them to see where a note stops.
void OvPitchTrack::emit(const std::vector<PitchDecision> &decisions, FeatureSet &result)
{
    m_notes.clear();
    for (const PitchDecision &d : decisions) {
        if (d.voiced) result[PitchOutput].push_back(timedFeature(timeOfFrame(d.frame), d.hz));
        m_segmenter.add(d.frame, d.voiced, d.hz, m_notes);
    }
}

void OvPitchTrack::emit(const std::vector<PitchNote> &notes, FeatureSet &result) const
{
    std::vector<std::string> names;
    OrvantaMidiNotes::generateMidiNoteList(names, 0, 127);
    for (const PitchNote &n : notes) {
        Feature f = timedFeature(timeOfFrame(n.firstFrame), n.hz);
        f.hasDuration = true;
        f.duration = frameSpan(n.frames);
        const long note = std::lround(OrvantaMidiNotes::noteOfFrequency(n.hz));
        // A pitch outside the MIDI range still gives a note, only without a label; the test keeps
        // the index inside the list of 128 names.
        if (note >= 0 && note <= 127) f.label = names[size_t(note)];
        result[NotesOutput].push_back(f);
    }
}

OvPitchTrack::FeatureSet OvPitchTrack::process(const float *const *inputBuffers, Vamp::RealTime timestamp)
{
    if (getStepSize() < 1 || m_transformSize == 0) {
        reportNotInitialised("OvPitchTrack");
        return FeatureSet();
    }
    // Taken once, at frame 0, as the origin that timeOfFrame() counts from.
    if (m_frames == 0) m_firstTime = timestamp;
    FeatureSet spectrum = m_spectrum.process(inputBuffers, timestamp);
    const auto found = spectrum.find(0);
    if (found == spectrum.end() || found->second.empty()) return FeatureSet();
    m_finder.find(found->second[0].values.data(), m_candidates);

    // The frame's periodicity: that of the candidate the path favours most.
    double periodicity = 0.0;
    std::vector<double> scores;
    FixedLagPitchPath::voicedScores(m_candidates, 1.0, scores);
    // Scores and candidates share their indices, so the best score's place picks the candidate. A
    // frame without candidates keeps a periodicity of 0.
    if (!scores.empty())
        periodicity = m_candidates[size_t(std::max_element(scores.begin(), scores.end()) - scores.begin())].periodicity;
    const double level = centreLevel(inputBuffers[0]);
    // The release detector stores a level and advances its count at each call, so held() must run
    // exactly once a frame, silent and unpitched frames included.
    const double voicing = PitchVoicing::probability(level, periodicity, m_silenceDb) * m_release.held(level);

    FeatureSet result;
    result[VoicingOutput].push_back(singleValue(voicing));
    m_decisions.clear();
    // The voicing output shows the plain probability, while the path gets it set against the
    // user's threshold. What comes back concerns earlier frames, and may be nothing while the path
    // is still waiting.
    m_path.push(m_candidates, PitchVoicing::relativeTo(voicing, m_threshold), m_decisions);
    ++m_frames;
    // The decisions must go first: that call fills the m_notes which the next one sends out.
    emit(m_decisions, result);
    emit(m_notes, result);
    return result;
}

OvPitchTrack::FeatureSet OvPitchTrack::getRemainingFeatures()
{
    FeatureSet result;
    if (m_transformSize == 0) return result;
    m_decisions.clear();
    // Settles the frames still held back by the lag. They have to pass through the segmenter
    // before it is finished, or the last note would lose its end. Since emitting decisions clears
    // m_notes first, finishing the segmenter earlier would also drop its closing note.
    m_path.finish(m_decisions);
    emit(m_decisions, result);
    m_segmenter.finish(m_notes);
    emit(m_notes, result);
    m_notes.clear();
    return result;
}

} // namespace orvanta::plugins
