// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvSpectralReflux.h"

#include <algorithm>
#include <cmath>

#include "OrvantaHarmonicProduct.h"
#include "OrvantaLevels.h"
#include "OrvantaLogistic.h"
#include "OrvantaMetadata.h"
#include "OrvantaMidiNotes.h"
#include "OrvantaOnsetPicker.h"
#include "OrvantaParameterIds.h"

namespace orvanta::plugins {

namespace {
// The parameter identifiers this file declares and reads.
namespace Id {
using namespace OrvantaParameterId;
constexpr char alpha2[] = "alpha2";
constexpr char recordingType[] = "recordingtype";
}
}

namespace {
// pitchBinRange and the transform set up in initialise must share this length, or the bin numbers
// would point at other frequencies. It is separate from the block size, which the host chooses.
const int transformLength = OrvantaMidiNotes::pitchTransformLength;
// The harmonics of the product spectrum, over the pitch range C2 .. C6,
// and the slope of its logistic compression.
const int harmonicCount = 5;
const int lowestNote = 36;
const int highestNote = 84;
const double compressionSlope = 10.0;
// The noise suppressor's window of bins and the share of them that must
// rise for a bin to stay.
const int noiseWindow = 20;
const double noiseThreshold = 0.6;
// Onset picking: the threshold's decay, the loudness gate in dB, the
// half-width of the peak test, and how much earlier a slow rise starts.
const double thresholdDecay = 0.55;
const double loudnessGate = -55.0;
const int peakHalfWidth = 1;
// A fixed time, not a number of frames: it equals one step only when the step is 0.01 s, such as
// 441 samples at 44100 Hz.
const double earlyShift = 0.01;
// The power of a silent block in dB.
const double silentBlockPower = -100.0;
}

static const char spectralRefluxMarker[] ORVANTA_MARKER = "@@VampPluginID@OvSpectralReflux@200701110@Apr 11 2016@@";

// The members start at the defaults that getParameterDescriptors declares; initialise replaces
// them with the host's settings.
OvSpectralReflux::OvSpectralReflux(float inputSampleRate)
    : OrvantaPlugin(inputSampleRate), m_delta(0.2), m_alpha2(0.9), m_recordingType(0)
{
}

std::string OvSpectralReflux::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvSpectralReflux::getCopyright() const { return OrvantaMetadata::copyright("2006"); }
int OvSpectralReflux::getPluginVersion() const { return int(versionFromMarker(spectralRefluxMarker)); }

size_t OvSpectralReflux::getPreferredBlockSize() const { return sizeParameter(Id::windowSamples); }

size_t OvSpectralReflux::getPreferredStepSize() const { return sizeParameter(Id::stepSamples); }

OvSpectralReflux::ParameterList OvSpectralReflux::getParameterDescriptors() const
{
    ParameterList list;
    list.push_back(describeParameter(Id::windowSamples, "Window Size", "samples", 2, 10000, 2048, true));
    list.push_back(describeParameter(Id::stepSamples, "Step Size", "samples", 2, 30000, 441, true));
    list.push_back(describeParameter(Id::recordingType, "Historic\nRecording", "", 0, 1, 0, true));
    list.push_back(describeParameter(Id::delta, "Local Mean\nThreshold", "", 0, 100, 0.2f, false));
    list.push_back(describeParameter(Id::alpha2, "Exponential\nDecay Factor", "", 0, 0.999f, 0.9f, false));

    return list;
}

// The order of the list fixes the output numbers: getRemainingFeatures writes the flux to
// result[0] and the onsets to result[1]. The descriptor is reused, so the second output inherits
// every field not set again.
OvSpectralReflux::OutputList OvSpectralReflux::getOutputDescriptors() const
{
    OutputList list;
    OutputDescriptor d;
    d.hasFixedBinCount = true;
    d.hasKnownExtents = false;
    d.isQuantized = false;
    d.sampleType = OutputDescriptor::VariableSampleRate;
    d.sampleRate = 0;
    d.identifier = "scaledspectralflux";
    d.name = "Scaled Spectral Flux Function";
    d.unit = "scaled";
    d.binCount = 1;
    list.push_back(d);
    d.identifier = "spectralrefluxonsets";
    d.name = "Onset Times";
    d.unit = "";
    d.binCount = 0;
    list.push_back(d);
    return list;
}

// Shared by initialise and createRefluxSpectrum, so the range that is checked is the range that is
// later analysed.
void OvSpectralReflux::pitchBinRange(double srate, int &minBin, int &maxBin)
{
    OrvantaMidiNotes::binRange(lowestNote, highestNote, srate, transformLength, minBin, maxBin);
}

// The pitch range is checked before the sizes are stored, so a refused sample rate leaves the
// stored sizes alone. Parameters are copied here, so a later change has no effect on process until
// the next initialise.
bool OvSpectralReflux::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    // Below about 131 Hz not even the lowest pitch bin lies inside the
    // transform: there is nothing to analyse.
    int minBin, maxBin;
    pitchBinRange(getSrate(), minBin, maxBin);
    if (!(minBin >= 0 && minBin <= transformLength / 2)) return false;
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    m_delta = getParameterDouble(Id::delta);
    m_alpha2 = getParameterDouble(Id::alpha2);
    m_recordingType = getParameterInt(Id::recordingType);
    m_blockPowers.clear();
    m_frame.configure(transformLength, getBlockSize(), "Hann");
    m_fluxFunction.clear();
    m_frameTimes.clear();
    return true;
}

void OvSpectralReflux::reset()
{
    // An empty previous spectrum makes the next process call seed it again. The three lists below
    // are cleared together because they are indexed by the same frame number.
    m_previousSpectrum.clear();
    m_fluxFunction.clear();
    m_frameTimes.clear();
    m_blockPowers.clear();
}

// Reduces one transform to a level per pitch bin: the product over the bin's harmonics, turned
// into a level and then compressed. Entry k of the result belongs to transform bin minBin + k.
void OvSpectralReflux::createRefluxSpectrum(std::vector<double> &out, const OrvantaFft &t, double srate)
{
    int minBin, maxBin;
    pitchBinRange(srate, minBin, maxBin);
    const int count = maxBin - minBin + 1;
    const int half = transformLength / 2;
    out.assign(size_t(std::max(count, 0)), 0.0);

    // The highest magnitude index needed, so fetched + 1 values are read. It covers the fifth
    // harmonic of the top bin but stops at the half-spectrum edge: with maxBin 200 and a half of
    // 512, min(1001, 512) gives 512.
    const int fetched = int(std::min<long>(long(harmonicCount) * maxBin + 1, half));
    // Magnitudes of one block, kept per thread so that no block allocates.
    thread_local std::vector<double> magnitudes;
    // The buffer outlives the call, so it is zeroed each time; a transform of another length then
    // yields zero magnitudes rather than those of an earlier block.
    magnitudes.assign(size_t(std::max(fetched, 0) + 1), 0.0);
    if (t.getSize() == transformLength) {
        t.halfMagnitudes(magnitudes.data(), fetched + 1);
    }

    for (int k = 0; k < count; ++k) {
        const long i = long(minBin) + k;
        // Harmonics up to and including the half-spectrum edge count.
        const int used =
            OrvantaHarmonicProduct::harmonicsInside(i, harmonicCount, half, OrvantaHarmonicProduct::Edge::ThroughHalf);
        const double level =
            OrvantaHarmonicProduct::level(OrvantaHarmonicProduct::product<double>(magnitudes.data(), i, used), used);
        out[size_t(k)] = OrvantaLogistic::alongRange(level, k, count, compressionSlope);
    }
}

// Zeroes each bin whose surrounding window holds too small a share of positive entries. With a
// window of 20 and a threshold of 0.6, 12 positive entries keep the bin and 11 (0.55) clear it.
// The first and last 10 bins are left as they are.
void OvSpectralReflux::applyNoiseSupression(std::vector<double> &d, double threshold)
{
    const int n = int(d.size());
    const int half = noiseWindow / 2;
    if (n < 2 * half + 1) return;
    // Counting on a copy keeps the decisions independent: a bin zeroed earlier in the loop still
    // counts as positive for its neighbours.
    const std::vector<double> copy = d;
    // Positive entries of the copy in the window i - 10 .. i + 9, slid along.
    int positive = 0;
    for (int j = 0; j < noiseWindow; ++j) positive += copy[size_t(j)] > 0;
    for (int i = half; i < n - half; ++i) {
        // The first centre, i = 10, uses the count made above over 0 .. 9 + 10. For i = 11 entry
        // 20 enters and entry 0 leaves, giving the window 1 .. 20.
        if (i > half) positive += int(copy[size_t(i + half - 1)] > 0) - int(copy[size_t(i - half - 1)] > 0);
        if (threshold > double(positive) / noiseWindow) d[size_t(i)] = 0;
    }
}

// Rebalances the rises in place, first the ends against the middle, then the upper half against
// the lower. The returned ratio is taken after the ends are treated but before the halves are
// changed; process does not use it.
double OvSpectralReflux::scrubSpectrum(std::vector<double> &d)
{
    const int n = int(d.size());
    const int edge = n / 10;
    double edgeSum = 0.0;
    for (int i = 0; i < edge; ++i) edgeSum += d[size_t(i)] + d[size_t(n - 1 - i)];
    double middleSum = 0.0;
    for (int j = edge; j <= n - 2 - edge; ++j) middleSum += d[size_t(j)];
    // The zero test comes first so that the division is not reached with an empty middle. Below 10
    // bins edge is 0 and nothing is cleared here.
    if (middleSum == 0 || edgeSum / middleSum > 1) {
        for (int i = 0; i < edge; ++i) {
            d[size_t(i)] = 0;
            d[size_t(n - 1 - i)] = 0;
        }
    }

    const int half = n / 2;
    double low = 0.0, high = 0.0;
    for (int l = 0; l < half; ++l) low += d[size_t(l)];
    for (int l = half; l < n; ++l) high += d[size_t(l)];
    // A ratio of 0 means that either half sums to zero, and both cases clear the upper half below.
    // With a single bin, half is 0 and low is 0, so the divisions by half further down are not
    // reached.
    const double ratio = low == 0 ? 0 : high / low;
    if (ratio == 0 || ratio > 2.5) {
        for (int l = half; l < n; ++l) d[size_t(l)] = 0;
    } else if (ratio > 0.5) {
        // The upper half fades linearly: with 48 bins the factor is 1 at bin 24 and 1/24 at bin
        // 47.
        for (int l = half; l < n; ++l) d[size_t(l)] *= 1 - double(l - half) / half;
    } else if (ratio < 0.5) {
        // The lower half is raised, by a factor of 2 at bin 0 falling to 1 + 1/half just below the
        // middle. A ratio of exactly 0.5 changes nothing.
        for (int l = 0; l < half; ++l) d[size_t(l)] *= 1 + double(half - l) / half;
    }
    return ratio;
}

// Returns no features: each block adds one power, one flux value and one time to the lists that
// getRemainingFeatures evaluates at the end. The three must grow together, since a frame is found
// by the same index in each.
OvSpectralReflux::FeatureSet OvSpectralReflux::process(const float *const *inputBuffers, Vamp::RealTime timestamp)
{
    if (getStepSize() < 1) {
        reportNotInitialised("OvSpectralReflux");
        return FeatureSet();
    }
    const int n = getBlockSize();
    const float *x = inputBuffers[0];
    const double rate = getSrate();
    m_frame.analyse(x, n);

    m_blockPowers.push_back(blockPower(x, n));

    createRefluxSpectrum(m_current, m_frame.spectrum(), rate);
    const size_t count = m_current.size();
    // True on the first block after a reset. Starting from half the current level gives that block
    // a moderate rise: a level of 1 is compared with 0.5 and rises by 0.5.
    if (m_previousSpectrum.size() != count) {
        m_previousSpectrum.resize(count);
        for (size_t k = 0; k < count; ++k) m_previousSpectrum[k] = m_current[k] / 2;
    }
    m_difference.resize(count);
    for (size_t k = 0; k < count; ++k) {
        const double decayed = m_alpha2 * m_previousSpectrum[k] + (1 - m_alpha2) * m_current[k];
        // The level follows a rise at once but falls slowly. With m_alpha2 at 0.9, a drop from 1
        // to 0 is held at 0.9; a following 0.5 gives 0.86, so it still counts as no rise.
        m_current[k] = std::max(decayed, m_current[k]);
        const double rise = m_current[k] - m_previousSpectrum[k];
        m_difference[k] = rise < 0 ? 0 : rise;
    }
    // The held levels are kept, not the raw ones, so the decay carries on from block to block. The
    // two cleaning steps below touch only m_difference and leave this memory alone.
    m_previousSpectrum = m_current;

    applyNoiseSupression(m_difference, noiseThreshold);
    // Runs after the noise suppressor, so its sums weigh only the rises that survived.
    scrubSpectrum(m_difference);
    const double flux = refluxValue(m_difference, m_recordingType);

    m_fluxFunction.push_back(double(float(flux)));
    // Every frame is stamped 0.01 s late; findOnsets takes the same amount off again for slow
    // rises.
    m_frameTimes.push_back(frameTime(timestamp) + Vamp::RealTime::fromSeconds(earlyShift));
    return FeatureSet();
}

// Zero power has no logarithm, so silence gets a fixed level well below the loudness gate.
double OvSpectralReflux::blockPower(const float *x, int n)
{
    const double power = OrvantaLevels::blockPower(x, n);
    return power > 0 ? OrvantaLevels::powerToDecibels(power) : silentBlockPower;
}

double OvSpectralReflux::refluxValue(const std::vector<double> &difference, int recordingType)
{
    // A historic recording counts the lower half of the pitch range only.
    const size_t used = recordingType == 1 ? difference.size() / 2 : difference.size();
    double flux = 0.0;
    for (size_t k = 0; k < used; ++k) flux += difference[k];
    return flux;
}

// Picks peaks in s and returns their times and levels as parallel lists. s, times and powers must
// describe the same frames, index for index.
void OvSpectralReflux::findOnsets(std::vector<Vamp::RealTime> &onsetTimes, std::vector<double> &onsetLevels,
                                  const std::vector<double> &s, const std::vector<Vamp::RealTime> &times, double delta,
                                  double decay, const std::vector<double> &powers)
{
    OrvantaOnsetPicker::Rule rule;
    rule.delta = delta;
    rule.decay = decay;
    rule.peakHalfWidth = peakHalfWidth;
    rule.loudnessGate = loudnessGate;
    OrvantaOnsetPicker picker(rule);
    onsetTimes.clear();
    onsetLevels.clear();
    for (int i : picker.pick(s, powers)) {
        const double v = s[size_t(i)];
        // A flux that rose over more than one frame started a frame earlier.
        Vamp::RealTime t = times[size_t(i)];
        // A flux of 1.5 after 1.0 is less than double, so the onset moves earlier; 2.5 after 1.0
        // stays. The first frame has no predecessor to compare with.
        if (i > 0 && v < 2 * s[size_t(i - 1)]) t = t - Vamp::RealTime::fromSeconds(earlyShift);
        onsetTimes.push_back(t);
        onsetLevels.push_back(v);
    }
}

// Scaling needs the spread of the whole flux function, so both outputs wait until the last block.
// The lists are only read here; reset or initialise empties them.
OvSpectralReflux::FeatureSet OvSpectralReflux::getRemainingFeatures()
{
    FeatureSet result;
    const size_t n = m_fluxFunction.size();
    if (n == 0) return result;
    // Scaled by the spread alone: the reflux keeps its mean.
    const std::vector<double> scaled = OrvantaOnsetPicker::scale(m_fluxFunction, true);

    result[0].reserve(n);
    for (size_t i = 0; i < n; ++i) result[0].push_back(timedFeature(m_frameTimes[i], scaled[i]));
    std::vector<Vamp::RealTime> onsetTimes;
    std::vector<double> onsetLevels;
    findOnsets(onsetTimes, onsetLevels, scaled, m_frameTimes, m_delta, thresholdDecay, m_blockPowers);
    for (size_t i = 0; i < onsetTimes.size(); ++i) {
        result[1].push_back(OrvantaOnsetPicker::onsetFeature(onsetTimes[i], onsetLevels[i]));
    }
    return result;
}

} // namespace orvanta::plugins
