// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvSpectralFlux.h"

#include <algorithm>
#include <cmath>

#include "OrvantaMetadata.h"
#include "OrvantaMidiNotes.h"
#include "OrvantaOnsetPicker.h"
#include "OrvantaParameterIds.h"
#include "OrvantaRounding.h"
#include "OrvantaSmoother.h"
#include "OrvantaStatistics.h"

namespace orvanta::plugins {

namespace {
// The parameter identifiers this file declares and reads.
namespace Id {
using namespace OrvantaParameterId;
constexpr char alpha[] = "alpha";
constexpr char fluxType[] = "fluxtype";
constexpr char pNorm[] = "pnorm";
constexpr char spectrum[] = "spectrum";
}
}

static const char spectralFluxMarker[] ORVANTA_MARKER = "@@VampPluginID@OvSpectralFlux@200612280@Apr 11 2016@@";

namespace {
// The values are the numbers of the flux type parameter, which initialise stores unconverted.
// Their order must match the list of names in getParameterDescriptors.
enum FluxType {
    TotalFlux = 0,
    PositiveFlux,
    NegativeFlux,
    DifferenceFlux,
    CompositeFlux,
    ProductFlux,
    AngularFlux,
    CosineFlux,
    SchwartzFlux
};

// A norm whose plain evaluation overflowed, or underflowed to nothing.
bool outsideRange(double norm) { return std::isinf(norm) || norm == 0; }

// The result is in radians. AngularFlux returns it as it is, while SchwartzFlux converts it to
// degrees.
double angleOf(double cosine)
{
    // Rounding can carry a cosine just past ±1, where acos has no value.
    return std::acos(std::clamp(cosine, -1.0, 1.0));
}
}

// A mapping length of -1 matches no spectrum, so the first call of createMidiSpectrum builds the
// map.
OvSpectralFlux::OvSpectralFlux(float inputSampleRate)
    : OrvantaPlugin(inputSampleRate), m_fluxType(PositiveFlux), m_spectrumType(MidiSpectrum), m_pNorm(1), m_delta(0.45),
      m_alpha(0.9), m_smoothGain(1), m_mappingLength(-1), m_mappingRate(0), m_mappingBins(0)
{
}

std::string OvSpectralFlux::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvSpectralFlux::getCopyright() const { return OrvantaMetadata::copyright("2006"); }
int OvSpectralFlux::getPluginVersion() const { return int(versionFromMarker(spectralFluxMarker)); }

size_t OvSpectralFlux::getPreferredBlockSize() const { return sizeParameter(Id::windowSamples); }

size_t OvSpectralFlux::getPreferredStepSize() const { return sizeParameter(Id::stepSamples); }

OvSpectralFlux::ParameterList OvSpectralFlux::getParameterDescriptors() const
{
    ParameterList list;
    list.push_back(describeParameter(Id::windowSamples, "Window Size", "samples", 2, 10000, 2048, true));
    list.push_back(describeParameter(Id::stepSamples, "Step Size", "samples", 2, 30000, 441, true));
    list.push_back(
        describeParameter(Id::fluxType, "Flux Type", "", 0, 8, 1, true,
                          {"Total Flux", "Positive Flux", "Negative Flux", "Difference Flux", "Composite Flux",
                           "Product Flux", "Angular Flux", "Cosine Flux", "Schwartz Flux"}));
    list.push_back(describeParameter(Id::smooth, "Spectral\nSmoothing", "", 0, 1, 0, false));
    list.push_back(describeParameter(Id::pNorm, "Norm Order", "", 0, 100, 1, false));
    list.push_back(describeParameter(Id::spectrum, "Magnitude\nSpectrum", "", 0, 3, 3, true,
                                     {"DFT", "Low DFT", "High DFT", "MIDI"}));
    list.push_back(describeParameter(Id::delta, "Local Mean\nThreshold", "", 0, 100, 0.45f, false));
    list.push_back(describeParameter(Id::alpha, "Exponential\nDecay Factor", "", 0, 0.999f, 0.9f, false));

    return list;
}

OvSpectralFlux::OutputList OvSpectralFlux::getOutputDescriptors() const
{
    OutputList list;
    OutputDescriptor d;
    d.hasFixedBinCount = true;
    d.hasKnownExtents = false;
    d.isQuantized = false;

    // The bin count follows the spectrum type stored by initialise, not the current parameter
    // value, so it describes the run that was set up. It has to agree with the length
    // createWorkingSpectrum produces.
    const size_t bins = size_t(calculateSpectrumSize(m_spectrumType, getBlockSize(), getSrate()));
    d.sampleType = OutputDescriptor::OneSamplePerStep;
    d.binCount = bins;
    d.unit = "bin";
    d.identifier = "spectrum";
    d.name = "Basis Spectrum";
    list.push_back(d);
    d.identifier = "spectrumderivative";
    d.name = "Spectrum Derivative";
    list.push_back(d);

    d.sampleType = OutputDescriptor::VariableSampleRate;
    d.sampleRate = 0;
    d.binCount = 1;
    // The three arrays are read in step and become outputs 2 to 5, the keys used by process and
    // getRemainingFeatures. The onsets pushed after them are output 6.
    const char *const ids[] = {"rawspectralflux", "scaledspectralflux", "thresholdfunction", "meanfunction"};
    const char *const names[] = {"Raw Spectral Flux Function", "Scaled Spectral Flux Function",
                                 "Exponential Decay Threshold", "Local Mean Threshold"};
    const char *const units[] = {"raw", "scaled", "scaled", "scaled"};
    for (int i = 0; i < 4; ++i) {
        d.identifier = ids[i];
        d.name = names[i];
        d.unit = units[i];
        list.push_back(d);
    }
    d.identifier = "spectralfluxonsets";
    d.name = "Onset Times";
    d.unit = "";
    d.binCount = 0;
    list.push_back(d);
    return list;
}

// ---- working spectra -----------------------------------------------------

int OvSpectralFlux::calculateSpectrumSize(int type, int blockSize, double srate)
{
    // Without a usable block size or rate there is no real length to work out, so a fixed count
    // stands in. Otherwise a block of 2048 gives 1025 bins for the full spectrum and 512 for
    // either half.
    if (blockSize <= 1 || srate <= 1.0) return 1000;
    switch (type) {
    case LowSpectrum:
    case HighSpectrum:
        return (blockSize / 2 + 1) / 2;
    case MidiSpectrum:
        return calculateMidiSpectrumSize(blockSize, srate);
    default:
        return blockSize / 2 + 1;
    }
}

int OvSpectralFlux::calculateMidiSpectrumSize(int blockSize, double srate)
{
    if (blockSize <= 1) return 1000;
    // The map is built for the transform length that the working spectrum
    // reconstructs from its magnitudes, so that the count announced here is
    // the length process returns, for odd block sizes too.
    std::vector<int> map;
    makeFreqMap(map, 2 * (blockSize / 2), float(srate));
    // Map entries are bin numbers counted from 0, so the largest plus one is the length of the
    // MIDI spectrum.
    return map.empty() ? 0 : *std::max_element(map.begin(), map.end()) + 1;
}

// Fills map so that entry i names the MIDI bin that receives transform bin i. Low bins map one to
// one; higher ones are grouped by nearest note, with the numbering carried on from the last linear
// bin. If that bin, 33, lies at note 77, a bin at note 78 goes to 33 + 78 - 77 = 34, and the
// highest note, 127, goes to 83.
void OvSpectralFlux::makeFreqMap(std::vector<int> &map, int n, float srate)
{
    if (n <= 0) {
        map.clear();
        return;
    }
    const double width = double(srate / float(n));
    // This is about where a semitone becomes two bins wide: 2 / 0.05946 = 33.6, cut to 33. Below
    // it, grouping by note would gain little or leave gaps.
    const int linearBins = int(2.0 / (std::pow(2.0, 1.0 / 12) - 1));
    const int reference = OrvantaRounding::truncateToInt(OrvantaMidiNotes::noteOfFrequency(linearBins * width) + 0.5);
    const int size = n / 2 + 1;
    map.resize(size_t(size));
    // A short transform can end inside the linear part, hence the second test; its map is then the
    // identity throughout.
    for (int i = 0; i <= linearBins && i < size; ++i) map[size_t(i)] = i;
    for (int i = linearBins + 1; i < size; ++i) {
        int note = OrvantaRounding::truncateToInt(OrvantaMidiNotes::noteOfFrequency(i * width) + 0.5);
        // Everything above the top note shares its bin, which bounds the length of the MIDI
        // spectrum.
        if (note > 127) note = 127;
        // A reference note far above the top note would push entries below
        // the first bin; they fall into bin 0 instead.
        map[size_t(i)] = std::max(0, linearBins + note - reference);
    }
}

void OvSpectralFlux::smoothSpectrum(std::vector<double> &spectrum, double gain)
{
    OrvantaSmoother::smooth(spectrum, gain, OrvantaSmoother::Direction::Symmetric);
}

void OvSpectralFlux::createMidiSpectrum(std::vector<double> &out, const std::vector<double> &mags, double srate)
{
    const int count = int(mags.size());
    // The map depends only on the number of magnitudes and the rate, so it is kept between blocks
    // and rebuilt when either changes. A transform of n samples, n even, has n / 2 + 1 magnitudes,
    // so 1025 of them lead back to 2048.
    if (count != m_mappingLength || srate != m_mappingRate) {
        makeFreqMap(m_mapping, 2 * (count - 1), float(srate));
        m_mappingLength = count;
        m_mappingRate = srate;
        // A single magnitude leaves no map, and so an empty MIDI spectrum.
        m_mappingBins = m_mapping.empty() ? 0 : *std::max_element(m_mapping.begin(), m_mapping.end()) + 1;
    }
    out.assign(size_t(m_mappingBins), 0.0);
    const size_t used = std::min(m_mapping.size(), mags.size());
    // Each MIDI bin sums its magnitudes in bin order. Consecutive bins
    // mostly share a MIDI bin: the sum of a run is kept in a register and
    // stored when the run ends, with exactly the additions of summing in
    // place.
    size_t i = 0;
    while (i < used) {
        const size_t target = size_t(m_mapping[i]);
        // Continuing from the stored sum matters when a bin is met in two separate runs, as bin 0
        // is when later entries are raised to it. Starting from 0 would lose the first run.
        double sum = out[target];
        for (; i < used && size_t(m_mapping[i]) == target; ++i) sum += mags[i];
        out[target] = sum;
    }
}

void OvSpectralFlux::createWorkingSpectrum(std::vector<double> &out, const OrvantaFft &t, double srate, int type,
                                           double gain)
{
    // An empty transform gives an empty spectrum. Otherwise the magnitudes are taken, smoothed if
    // asked, and then cut or grouped by type, so smoothing acts on transform bins and not on MIDI
    // bins.
    if (t.getSize() <= 0) {
        out.clear();
        return;
    }
    const int size = t.getSize() / 2 + 1;
    m_magnitudes.resize(size_t(size));
    t.halfMagnitudes(m_magnitudes.data(), size);
    if (gain < 1) smoothSpectrum(m_magnitudes, gain);

    // With 1025 magnitudes half is 512: the low spectrum takes bins 0 to 511 and the high one 512
    // to 1023. The last bin falls in neither, which keeps both lengths equal to those from
    // calculateSpectrumSize.
    const int half = size / 2;
    switch (type) {
    case LowSpectrum:
        out.assign(m_magnitudes.begin(), m_magnitudes.begin() + half);
        break;
    case HighSpectrum:
        out.assign(m_magnitudes.begin() + half, m_magnitudes.begin() + 2 * half);
        break;
    case MidiSpectrum:
        createMidiSpectrum(out, m_magnitudes, srate);
        break;
    default:
        out = m_magnitudes;
        break;
    }
}

// ---- flux ------------------------------------------------------------------

void OvSpectralFlux::differenceSpectrum(std::vector<double> &d, const std::vector<double> &c,
                                        const std::vector<double> &prev, int type, double p)
{
    // The loops index prev by the length of c, so prev must be at least as long; process makes the
    // two equal before calling.
    const size_t m = c.size();
    d.resize(m);
    // These two types store the terms of a normalised product, which getSpectralFlux then adds up.
    // At order 2 the sum is the cosine between the spectra: (3, 4) against (4, 3) has norms 5 and
    // 5 and terms 12/25 each, adding up to 0.96.
    if (type == AngularFlux || type == CosineFlux) {
        // Order 0 has no reciprocal, so the root becomes 1. Each power is then 1, zero bins
        // included, and both norms equal the number of bins.
        const double root = p == 0 ? 1 : p;
        double sumC = 0.0, sumP = 0.0;
        for (size_t i = 0; i < m; ++i) {
            sumC += std::pow(c[i], p);
            sumP += std::pow(prev[i], p);
        }
        double normC = std::pow(sumC, 1 / root);
        double normP = std::pow(sumP, 1 / root);
        // An infinite or zero norm may only mean that the powers left the double range, so it is
        // worked out again in scaled form before the test for silence below.
        if (p != 0 && outsideRange(normC)) normC = OrvantaStatistics::scaledNorm(c, 0, p);
        if (p != 0 && outsideRange(normP)) normP = OrvantaStatistics::scaledNorm(prev, 0, p);
        // No similarity can be measured against a silent spectrum.
        if (normC == 0 || normP == 0) {
            std::fill(d.begin(), d.end(), 0.0);
            return;
        }
        const double norms = normC * normP;
        for (size_t i = 0; i < m; ++i) d[i] = c[i] * prev[i] / norms;
        return;
    }
    for (size_t i = 0; i < m; ++i) {
        double v = c[i] - prev[i];
        // Rises alone or falls alone are kept by zeroing the other sign: (3, 1) after (1, 2)
        // differs by (2, -1), giving (2, 0) for positive flux and (0, -1) for negative. The
        // product type replaces the difference altogether, and the remaining types keep both
        // signs.
        if (type == PositiveFlux && v < 0) v = 0;
        else if (type == NegativeFlux && v > 0) v = 0;
        else if (type == ProductFlux) v = c[i] * prev[i];
        d[i] = v;
    }
}

// Reduces a difference spectrum to one number; d must come from differenceSpectrum with the same
// type. Apart from the two cosine types, it takes a as the norm of the rises, b of the falls and c
// of both together: (3, -4) at order 2 gives 3, 4 and 5.
double OvSpectralFlux::getSpectralFlux(const std::vector<double> &d, int type, double p)
{
    const double root = p == 0 ? 1 : p;
    if (type == AngularFlux || type == CosineFlux) {
        double sum = 0.0;
        for (double v : d) sum += v;
        // The cosine grows as spectra become more alike, so its sign is turned to make a larger
        // flux mean a larger change.
        return type == AngularFlux ? angleOf(sum) : -sum;
    }
    // At order 0 each contribution is 1, so the sums count the changed bins. The Schwartz type
    // uses the root instead and so treats order 0 as order 1.
    const double power = type == SchwartzFlux ? root : p;
    double positive = 0.0, negative = 0.0;
    bool anyPositive = false, anyNegative = false;
    for (double v : d) {
        // Unchanged bins must be skipped: at order 0 the power of 0 is 1, and they would be
        // counted as changes.
        if (v == 0) continue;
        // |v|^1 is |v| exactly: the common order skips the power function.
        const double contribution = power == 1 ? std::fabs(v) : std::pow(std::fabs(v), power);
        if (v > 0) {
            positive += contribution;
            anyPositive = true;
        } else {
            negative += contribution;
            anyNegative = true;
        }
    }
    const double total = positive + negative;
    double a = root == 1 ? positive : std::pow(positive, 1 / root);
    double b = root == 1 ? negative : std::pow(negative, 1 / root);
    double c = root == 1 ? total : std::pow(total, 1 / root);
    // Sums of powers that leave the double range (high norm orders) are
    // evaluated again scaled by their largest value; a count (order 0)
    // cannot leave it.
    if (power == root) {
        // The flags tell a part that is truly empty, whose norm of 0 is right, from one whose
        // powers underflowed to 0. Only the latter is worked out again.
        if (anyPositive && outsideRange(a)) a = OrvantaStatistics::scaledNorm(d, 1, power);
        if (anyNegative && outsideRange(b)) b = OrvantaStatistics::scaledNorm(d, -1, power);
        if ((anyPositive || anyNegative) && outsideRange(c)) c = OrvantaStatistics::scaledNorm(d, 0, power);
    }
    switch (type) {
    // The strength of the rises less that of the falls, held at 0 when falls prevail: parts of 3
    // and 4 give 0.
    case DifferenceFlux: {
        const double v = a - b;
        return v < 0 ? 0 : v;
    }
    // The excess of rises over falls is set against how much the falls add to the whole norm: (4,
    // -3) at order 2 gives (4 - 3) / (5 - 4) = 1.
    case CompositeFlux: {
        double divisor = std::fabs(c - a);
        if (divisor < 0.001) divisor = 0.01;
        const double v = (a - b) / divisor;
        return v < 0 ? 0 : v;
    }
    case SchwartzFlux:
        // Treats a, b and c as the sides of a triangle and measures the angle opposite c, less 90
        // degrees: 3, 4 and 5 give 0. With either part 0 there is no triangle and the divisor
        // would be 0.
        if (a == 0 || b == 0) return 0;
        // At order 1 (and 0, whose root is 1) the whole norm is the sum of
        // the parts, c = a + b: the angle is 180° exactly, which rounding in
        // the law of cosines would only blur.
        if (root == 1) return 90;
        return angleOf((a * a + b * b - c * c) / (2 * a * b)) * 180 / 3.141592653589793 - 90;
    default:
        return c;
    }
}

// ---- run -----------------------------------------------------------------

bool OvSpectralFlux::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    // One sample per block, or a rate of 1 Hz or less, leaves no spectrum
    // whose length the outputs could announce.
    if (blockSize == 1 || getSrate() <= 1.0f) return false;
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    m_fluxType = getParameterInt(Id::fluxType);
    m_spectrumType = getParameterInt(Id::spectrum);
    m_delta = getParameterDouble(Id::delta);
    m_alpha = getParameterDouble(Id::alpha);
    m_pNorm = getParameterDouble(Id::pNorm);
    // The parameter states how much to smooth, while the smoother takes a gain, so the scale is
    // turned round: 0 becomes a gain of 1, at which createWorkingSpectrum skips smoothing.
    m_smoothGain = 1 - getParameterDouble(Id::smooth);

    const int n = getBlockSize();
    m_frame.configure(n, n, "Hann");
    m_fluxFunction.clear();
    m_frameTimes.clear();
    return true;
}

// With no previous spectrum, the next block is compared with its own half instead of with audio
// from before the reset. The settings and the MIDI map are kept, as they do not depend on the
// audio.
void OvSpectralFlux::reset()
{
    m_previousSpectrum.clear();
    m_fluxFunction.clear();
    m_frameTimes.clear();
}

OvSpectralFlux::FeatureSet OvSpectralFlux::process(const float *const *inputBuffers, Vamp::RealTime timestamp)
{
    if (getStepSize() < 1) {
        reportNotInitialised("OvSpectralFlux");
        return FeatureSet();
    }
    const double rate = getSrate();
    if (m_frame.analyse(inputBuffers[0], getBlockSize())) {
        createWorkingSpectrum(m_current, m_frame.spectrum(), rate, m_spectrumType, m_smoothGain);
    } else {
        // A block without an analysis becomes a silent spectrum of the announced length, so the
        // output keeps its bin count.
        m_current.assign(size_t(calculateSpectrumSize(m_spectrumType, getBlockSize(), rate)), 0.0);
    }

    FeatureSet result;
    Feature spectrum;
    spectrum.values.assign(m_current.begin(), m_current.end());
    result[0].push_back(std::move(spectrum));

    // The first block, and the first after a change of spectrum length, is
    // compared with itself at half the magnitude.
    if (m_previousSpectrum.size() != m_current.size()) {
        m_previousSpectrum.resize(m_current.size());
        for (size_t i = 0; i < m_current.size(); ++i) m_previousSpectrum[i] = m_current[i] / 2;
    }
    differenceSpectrum(m_difference, m_current, m_previousSpectrum, m_fluxType, m_pNorm);
    // This must follow the difference; done earlier, each block would be compared with itself.
    m_previousSpectrum = m_current;

    // The derivative output is scaled by its largest magnitude, so (2, -4) becomes (0.5, -1); an
    // all-zero difference is divided by 1. Only the output copy is scaled, and the flux below is
    // measured on the unscaled difference.
    double largest = 0.0;
    for (double v : m_difference) largest = std::max(largest, std::fabs(v));
    if (largest == 0) largest = 1;
    Feature derivative;
    derivative.values.reserve(m_difference.size());
    for (double v : m_difference) derivative.values.push_back(float(v / largest));
    result[1].push_back(std::move(derivative));

    // Rounded to float before it is stored, so the onset picker works from the same precision as
    // the raw output.
    const float flux = float(getSpectralFlux(m_difference, m_fluxType, m_pNorm));
    const Vamp::RealTime t = frameTime(timestamp);
    result[2].push_back(timedFeature(t, flux));

    m_fluxFunction.push_back(double(flux));
    m_frameTimes.push_back(t);
    return result;
}

OvSpectralFlux::FeatureSet OvSpectralFlux::getRemainingFeatures()
{
    FeatureSet result;
    const size_t n = m_fluxFunction.size();
    if (n == 0) return result;
    // Scaling and picking work on the whole flux function, which is why these outputs wait until
    // the last block has been processed.
    const std::vector<double> scaled = OrvantaOnsetPicker::scale(m_fluxFunction, false);
    // The rule uses the values stored by initialise, so changing a parameter during a run does not
    // affect its onsets.
    OrvantaOnsetPicker picker(onsetRule(m_delta, m_alpha));
    const std::vector<int> onsets = picker.pick(scaled);

    for (int output = 3; output <= 5; ++output) result[output].reserve(n);
    for (size_t i = 0; i < n; ++i) {
        result[3].push_back(timedFeature(m_frameTimes[i], scaled[i]));
        result[4].push_back(timedFeature(m_frameTimes[i], picker.thresholdFunction()[i]));
        result[5].push_back(timedFeature(m_frameTimes[i], picker.floorFunction()[i]));
    }
    // Each onset is a frame index, used to look up both the time and the scaled flux of that
    // frame.
    for (int i : onsets) {
        result[6].push_back(OrvantaOnsetPicker::onsetFeature(m_frameTimes[size_t(i)], scaled[size_t(i)]));
    }
    return result;
}

OrvantaOnsetPicker::Rule OvSpectralFlux::onsetRule(double delta, double alpha)
{
    // Onsets clear delta above the mean of the nine frames before and the
    // three after, and are the largest within three frames.
    OrvantaOnsetPicker::Rule rule;
    rule.delta = delta;
    rule.localMean = true;
    rule.meanBefore = 9;
    rule.meanAfter = 3;
    rule.decay = alpha;
    rule.peakHalfWidth = 3;
    return rule;
}

} // namespace orvanta::plugins
