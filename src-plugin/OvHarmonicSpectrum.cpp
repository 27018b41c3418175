// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvHarmonicSpectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <utility>

#include "OrvantaHarmonicProduct.h"
#include "OrvantaLevels.h"
#include "OrvantaLogistic.h"
#include "OrvantaMetadata.h"
#include "OrvantaMidiNotes.h"
#include "OrvantaParameterIds.h"
#include "OrvantaRounding.h"

namespace orvanta::plugins {

namespace {
// The parameter identifiers this file declares and reads.
namespace Id {
using namespace OrvantaParameterId;
constexpr char maxPitch[] = "maxpitch";
constexpr char minPitch[] = "minpitch";
}
}

// The version getPluginVersion reports is read from this text, so editing it can change what hosts
// see.
static const char harmonicSpectrumMarker[] ORVANTA_MARKER = "@@VampPluginID@OvHarmonicSpectrum@200606190@Apr  9 2016@@";

// The bin range 0 to 511 is a placeholder that lets getOutputDescriptors describe the spectrum
// before initialise has worked out the real range.
OvHarmonicSpectrum::OvHarmonicSpectrum(float inputSampleRate)
    : OrvantaPlugin(inputSampleRate), m_harmonics(5), m_transformSize(OrvantaMidiNotes::pitchTransformLength),
      m_minBin(0), m_maxBin(511), m_compress(1), m_method(MagnitudeProduct)
{
}

std::string OvHarmonicSpectrum::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvHarmonicSpectrum::getCopyright() const { return OrvantaMetadata::copyright("2006"); }
int OvHarmonicSpectrum::getPluginVersion() const { return int(versionFromMarker(harmonicSpectrumMarker)); }

// A block cannot usefully exceed the transform, so a larger window setting is cut to the transform
// length, as initialise does with the host's block.
size_t OvHarmonicSpectrum::getPreferredBlockSize() const
{
    const int size = getParameterInt(Id::windowSamples);
    if (size > m_transformSize) return size_t(m_transformSize);
    return size > 0 ? size_t(size) : 0;
}

size_t OvHarmonicSpectrum::getPreferredStepSize() const { return sizeParameter(Id::stepSamples); }

OvHarmonicSpectrum::ParameterList OvHarmonicSpectrum::getParameterDescriptors() const
{
    ParameterList list;
    list.push_back(describeParameter(Id::windowSamples, "Window size", "samples", 2, 10000, 1500, true));
    list.push_back(describeParameter(Id::stepSamples, "Step size", "samples", 2, 30000, 512, true));
    list.push_back(describeParameter(Id::harmonics, "Harmonics", "", 2, 20, 5, true));
    std::vector<std::string> notes;
    OrvantaMidiNotes::generateMidiNoteList(notes, 0, 127);
    list.push_back(describeParameter(Id::minPitch, "Min pitch", "MIDI data", 0, 127, 36, true, notes));
    list.push_back(describeParameter(Id::maxPitch, "Max pitch", "MIDI data", 0, 127, 84, true, notes));
    list.push_back(describeParameter(Id::method, "Method", "", 1, 3, 1, true,
                                     {"Magnitude Product", "Magnitude Summation", "Complex Summation"}));
    list.push_back(describeParameter(Id::compress, "Compress range", "", 0, 1, 1, true, {"no", "yes"}));

    return list;
}

// The order here fixes the output numbers process writes to: 0 for the spectrum, 1 for the
// spectral power, 2 for the raw pitch. The bin names depend on the range set by initialise, so
// they may differ before and after it.
OvHarmonicSpectrum::OutputList OvHarmonicSpectrum::getOutputDescriptors() const
{
    OutputList list;
    std::vector<std::string> binNames;
    const double rate = getSrate();
    char text[64];
    for (int b = m_minBin; b <= m_maxBin; ++b) {
        // Each label is the bin number and its centre frequency; adding 0.5 before truncating
        // rounds to the nearest whole number.
        std::snprintf(text, sizeof(text), "%d:%d", b,
                      OrvantaRounding::truncateToInt(OrvantaMidiNotes::binCentre(b, rate, m_transformSize) + 0.5));
        binNames.push_back(text);
    }
    list.push_back(spectrogramOutput(std::move(binNames), m_compress != 0));

    OutputDescriptor single;
    single.hasFixedBinCount = true;
    single.binCount = 1;
    single.hasKnownExtents = false;
    single.isQuantized = false;
    single.sampleType = OutputDescriptor::OneSamplePerStep;
    single.identifier = "spectralpower";
    single.name = "Spectral power";
    single.unit = "";
    list.push_back(single);
    // The list holds a copy of the first descriptor, so the same object can be renamed for the
    // second.
    single.identifier = "rawpitch";
    single.name = "HS raw pitch estimate";
    single.unit = "Hz";
    list.push_back(single);
    return list;
}

bool OvHarmonicSpectrum::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    if (channels < getMinChannelCount() || channels > getMaxChannelCount()) return false;
    if (stepSize == 0 || blockSize == 0) return false;

    // The bin range is checked before anything is stored, so that a refused
    // range never leaves the plugin processing with it.
    const int n = m_transformSize;
    const double rate = getSrate();
    int low, high;
    OrvantaMidiNotes::binRange(getParameterFloat(Id::minPitch), getParameterFloat(Id::maxPitch), rate, n, low, high);
    // A minimum pitch above the maximum is accepted as a reversed range, which also keeps the bin
    // count at 1 or more.
    if (high < low) std::swap(low, high);
    if (high >= n) {
        std::cerr << "OvHarmonicSpectrum::initialize: maxbin size problem" << std::endl;
        std::cerr << "OvHarmonicSpectrum::initialize: maxbin = " << high << std::endl;
        std::cerr << "OvHarmonicSpectrum::initialize: transformsize = " << n << std::endl;
        return false;
    }
    if (low < 0) {
        std::cerr << "OvHarmonicSpectrum::initialize: minbin size problem" << std::endl;
        std::cerr << "OvHarmonicSpectrum::initialize: minbin = " << low << std::endl;
        return false;
    }
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    // Must come before the frame is configured, so that the window spans the samples actually
    // analysed. With a longer host block, process uses just its first n samples.
    if (getBlockSize() > n) setBlockSize(n);
    m_method = getParameterInt(Id::method);
    m_harmonics = getParameterInt(Id::harmonics);
    m_compress = getParameterInt(Id::compress);
    m_minBin = low;
    m_maxBin = high;

    m_frame.configure(n, getBlockSize(), "Hann");

    const size_t count = size_t(m_maxBin - m_minBin + 1);
    // The spectrum buffers cover bins 0 to n / 2 - 1, the ones combineHarmonics may touch. The
    // values and counts have one entry per output bin, with entry 0 standing for m_minBin.
    m_magnitudes.assign(size_t(n / 2), 0.0);
    m_bins.assign(size_t(n / 2), std::complex<double>());
    m_values.assign(count, 0.0f);
    m_counts.assign(count, 0);
    return true;
}

// Combines the harmonics of each output bin into a raw value in m_values and records in m_counts
// how many took part. It reads the frame's current spectrum, so process has to analyse the block
// first; the raw values are averaged there.
void OvHarmonicSpectrum::combineHarmonics(int half)
{
    // The highest bin needed is the top bin times the harmonics, capped inside the half spectrum.
    // With half = 1024 and 5 harmonics, a top bin of 200 needs 1000, while 400 would need 2000 and
    // is capped at 1023.
    long limit = long(m_maxBin) * m_harmonics;
    if (limit >= half) limit = half - 1;
    const int fetched = int(std::min<long>(limit + 1, half - 1));
    const bool complexSum = m_method == ComplexSummation;
    if (complexSum) {
        for (int b = 0; b <= fetched; ++b) m_bins[size_t(b)] = m_frame.spectrum().binValue(b);
    } else if (fetched >= 0) {
        m_frame.spectrum().halfMagnitudes(m_magnitudes.data(), fetched + 1);
    }

    for (int i = m_minBin; i <= m_maxBin; ++i) {
        const size_t k = size_t(i - m_minBin);
        // Harmonics at or above the half-spectrum edge do not count.
        const int count =
            OrvantaHarmonicProduct::harmonicsInside(i, m_harmonics, half, OrvantaHarmonicProduct::Edge::BelowHalf);
        // With half = 1024 and 5 harmonics, bin 300 has three inside, at 300, 600 and 900, since
        // 1200 lies beyond the edge. High bins thus combine fewer harmonics, and process needs
        // this count to level them.
        m_counts[k] = count;
        if (m_method == MagnitudeSummation) {
            float sum = 0.0f;
            for (int j = 1; j <= count; ++j) sum = float(double(sum) + m_magnitudes[size_t(long(j) * i)]);
            m_values[k] = sum;
        } else if (complexSum) {
            std::complex<double> total(0.0, 0.0);
            // Adding before taking the magnitude lets phases count: harmonics in opposite phase
            // cancel here, while they would add up in the magnitude summation.
            for (int j = 1; j <= count; ++j) total += m_bins[size_t(long(j) * i)];
            m_values[k] = float(std::abs(total));
        } else {
            // Any method value other than the two summations ends here; process uses the same rule
            // when it picks the averaging.
            m_values[k] = OrvantaHarmonicProduct::product<float>(m_magnitudes.data(), i, count);
        }
    }
}

// Analyses the first channel, combines the harmonics, then averages them and converts to decibels
// while tracking the peak. The order matters, as each stage overwrites m_values in place.
OvHarmonicSpectrum::FeatureSet OvHarmonicSpectrum::process(const float *const *inputBuffers, Vamp::RealTime)
{
    if (getStepSize() < 1) {
        reportNotInitialised("OvHarmonicSpectrum");
        return FeatureSet();
    }
    const int n = m_transformSize;
    const int half = n / 2;
    const int count = m_maxBin - m_minBin + 1;
    m_frame.analyse(inputBuffers[0], getBlockSize());
    combineHarmonics(half);

    const bool product = m_method != MagnitudeSummation && m_method != ComplexSummation;
    double linearSum = 0.0;
    int peak = 0;
    for (int k = 0; k < count; ++k) {
        const float v = m_values[size_t(k)];
        const int c = m_counts[size_t(k)];
        if (v <= 0 || c == 0) {
            // No level, or no harmonic inside the half spectrum (whose
            // empty product would otherwise read as a level): the bin is
            // absent and adds nothing to the spectral power.
            m_values[size_t(k)] = OrvantaLevels::floorDecibels;
        } else if (product) {
            // The root turns the product into a geometric mean, so bins with different counts
            // compare fairly: a product of 64 over 3 harmonics gives 4.
            linearSum += std::pow(double(v), 1.0 / c);
            m_values[size_t(k)] = float(OrvantaHarmonicProduct::level(double(v), c));
        } else {
            // The summations use the arithmetic mean instead: a sum of 12 over 3 harmonics gives
            // 4.
            linearSum += double(v) / c;
            m_values[size_t(k)] = float(OrvantaLevels::amplitudeToDecibels(double(v) / c));
        }
        // Entry k is already in decibels, and so is the peak, which never lies ahead of k. The
        // strict comparison keeps the lowest bin on a tie, so a silent block reports the frequency
        // of m_minBin.
        if (m_values[size_t(k)] > m_values[size_t(peak)]) peak = k;
    }

    // Done after the peak search, so compression changes the displayed spectrum but not the pitch
    // estimate.
    if (m_compress) {
        for (int k = 0; k < count; ++k)
            m_values[size_t(k)] = float(OrvantaLogistic::alongRange(m_values[size_t(k)], k, count, 7.5));
    }

    FeatureSet result;
    Feature spectrum;
    spectrum.values = m_values;
    result[0].push_back(std::move(spectrum));
    // The mean is over all output bins, including the absent ones that added nothing.
    result[1].push_back(singleValue(linearSum / count));
    // The peak is relative to m_minBin and is turned into a frequency in steps of rate / n. For
    // instance, bin 41 at 44100 Hz with n = 4096 gives about 441.4 Hz; there is no interpolation
    // between bins.
    result[2].push_back(singleValue(float(m_minBin + peak) * getSrate() / float(n)));
    return result;
}

} // namespace orvanta::plugins
