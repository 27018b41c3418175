// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvPowerSpectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "OrvantaLevels.h"
#include "OrvantaLogistic.h"
#include "OrvantaMetadata.h"
#include "OrvantaMidiNotes.h"
#include "OrvantaParameterIds.h"
#include "OrvantaRounding.h"
#include "OrvantaVectorMath.h"

namespace orvanta::plugins {

namespace {
// The parameter identifiers this file declares and reads.
namespace Id {
using namespace OrvantaParameterId;
constexpr char scale[] = "scale";
}
}

static const char powerSpectrogramMarker[] ORVANTA_MARKER = "@@VampPluginID@OvPowerSpectrogram@201010100@Apr 11 2016@@";

// The name and the range of the window parameter are handed to the second constructor, so a
// related plugin can reuse this class with other limits.
OvPowerSpectrogram::OvPowerSpectrogram(float inputSampleRate)
    : OvPowerSpectrogram(inputSampleRate, "OvPowerSpectrogram", WindowParameter{"Smaller window size", 5000, 500})
{
}

// Bins 0 to 511 are the lower half of a 1024-point transform. These starting values agree with
// each other, so that getOutputDescriptors can name the bins before initialise has run.
OvPowerSpectrogram::OvPowerSpectrogram(float inputSampleRate, const char *name, WindowParameter window)
    : OrvantaPlugin(inputSampleRate), m_className(name), m_windowParameter(window), m_transformSamples(1024),
      m_minBin(0), m_maxBin(511), m_compressRange(0), m_frequencyScale(0)
{
}

std::string OvPowerSpectrogram::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvPowerSpectrogram::getCopyright() const { return OrvantaMetadata::copyright("2010"); }
int OvPowerSpectrogram::getPluginVersion() const { return int(versionFromMarker(powerSpectrogramMarker)); }

size_t OvPowerSpectrogram::getPreferredBlockSize() const
{
    // The smaller size is preferred because initialise refuses a block longer than the transform.
    // A window of 5000 with a transform of 2048 asks for blocks of 2048.
    return std::min(sizeParameter(Id::transformSamples), sizeParameter(Id::windowSamples));
}

size_t OvPowerSpectrogram::getPreferredStepSize() const { return sizeParameter(Id::stepSamples); }

OvPowerSpectrogram::ParameterList OvPowerSpectrogram::getParameterDescriptors() const
{
    ParameterList list;
    list.push_back(describeParameter(Id::windowSamples, m_windowParameter.name, "samples", 2, m_windowParameter.maximum,
                                     m_windowParameter.defaultValue, true));
    list.push_back(describeParameter(Id::transformSamples, "Transform size", "samples", 2, 30000, 2048, true));
    list.push_back(describeParameter(Id::stepSamples, "Step size", "samples", 2, 30000, 512, true));
    // The band parameters come from a separate list and are inserted here to keep their place
    // between step size and compression.
    const ParameterList band = bandParameters();
    list.insert(list.end(), band.begin(), band.end());
    list.push_back(describeParameter(Id::compress, "Compress range", "", 0, 1, 1, true, {"no", "yes"}));
    std::vector<std::string> windows;
    const int windowCount = OrvantaWindower::getWindowList(windows);
    list.push_back(describeParameter(Id::windowType, "Window type", "", 1, float(windowCount), 2, true, windows));
    list.push_back(describeParameter(Id::scale, "Frequency scale", "", 0, 1, 0, true, {"Hertz", "Interval"}));

    return list;
}

// Both ends are raised to at least 1 Hz because the Interval axis takes their logarithms and their
// ratio, and bin 0 lies at 0 Hz. For bins 0 to 511 of a 1024-point transform at 44100 Hz the range
// is 1 Hz to about 22007 Hz.
void OvPowerSpectrogram::intervalRange(float &low, float &high) const
{
    const float rate = getSrate();
    low = float(m_minBin) * rate / float(m_transformSamples);
    high = float(m_maxBin) * rate / float(m_transformSamples);
    if (low < 1) low = 1;
    if (high < 1) high = 1;
}

std::vector<std::string> OvPowerSpectrogram::binNames() const
{
    const double rate = getSrate();
    const int count = m_maxBin - m_minBin + 1;
    std::vector<std::string> names;
    char text[64];
    // A name is the bin number, a colon and the frequency rounded to whole hertz. The text buffer
    // is reused for each name, so the result is returned as a string of its own.
    auto hertzName = [&](int k) {
        std::snprintf(text, sizeof(text), "%d:%d", k,
                      OrvantaRounding::truncateToInt(OrvantaMidiNotes::binCentre(k, rate, m_transformSamples) + 0.5));
        return std::string(text);
    };
    if (getParameterInt(Id::scale) == 0 || count == 1) {
        // A one-bin Interval axis has no spacing: the bin keeps its own name.
        for (int k = m_minBin; k <= m_maxBin; ++k) names.push_back(hertzName(k));
        return names;
    }
    float low, high;
    intervalRange(low, high);
    const double lowExponent = std::log10(low) / std::log10(2.0);
    const double highExponent = std::log10(high) / std::log10(2.0);
    for (int j = 0; j < count; ++j) {
        // The exponents are evenly spaced, which gives equal musical intervals, and the fraction
        // runs from 0 to 1 so that the end names fall on low and high. From 100 to 1600 Hz, five
        // names fall on 100, 200, 400, 800 and 1600 Hz. A count of 1 would divide by zero and has
        // been handled above.
        const double p = double(j) / (count - 1) * (highExponent - lowExponent) + lowExponent;
        const double f = std::pow(2.0, p);
        std::snprintf(text, sizeof(text), "%d:%d",
                      OrvantaMidiNotes::bottomBin(OrvantaMidiNotes::binPosition(f, rate, m_transformSamples)),
                      OrvantaRounding::truncateToInt(f + 0.5));
        names.push_back(text);
    }
    return names;
}

OvPowerSpectrogram::OutputList OvPowerSpectrogram::getOutputDescriptors() const
{
    // The names depend on the current bin range, so the list changes once initialise has set the
    // band.
    return OutputList{spectrogramOutput(binNames(), m_compressRange != 0)};
}

bool OvPowerSpectrogram::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    if (channels < getMinChannelCount() || channels > getMaxChannelCount()) return false;
    if (stepSize == 0 || blockSize == 0) return false;

    // The transform must hold the whole block. The check comes before any
    // size is stored, so a refused plugin never transforms with a transform
    // of the wrong size.
    const int n = getParameterInt(Id::transformSamples);
    // Both sizes are compared as double because a negative transform size converted to an unsigned
    // type would become huge and pass the check.
    if (double(n) < double(blockSize)) {
        std::cerr << m_className << "::initialize: transform size problem" << std::endl;
        std::cerr << m_className << "::initialize: transformsize = " << n << std::endl;
        std::cerr << m_className << "::initialize: blocksize = " << blockSize << std::endl;
        return false;
    }
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    m_compressRange = getParameterInt(Id::compress);
    m_frequencyScale = getParameterInt(Id::scale);
    // The transform size must be stored before mapIntervalPositions runs, since that method and
    // intervalRange both read it.
    m_transformSamples = n;

    bandBins(n, m_minBin, m_maxBin);

    if (m_maxBin >= n) m_maxBin = n / 2 - 1;
    if (m_minBin >= n) m_minBin = n / 2 - 1;
    // The band may arrive with its ends reversed. Swapping them, together with the two limits at 0
    // below, ensures that 0 <= m_minBin <= m_maxBin, so the bin count used everywhere is at least
    // 1.
    if (m_minBin > m_maxBin) std::swap(m_minBin, m_maxBin);
    if (m_minBin < 0) m_minBin = 0;
    if (m_maxBin < 0) m_maxBin = 0;

    const std::string window = getParameterString(Id::windowType);
    m_frame.configure(n, getBlockSize(), window);
    std::cerr << m_className << "::initialize : window is set to " << window << std::endl;
    // Both buffers hold exactly one entry per bin of the band. binDecibels writes that many
    // through raw pointers, so they must be resized whenever the band changes.
    m_binLevels.assign(size_t(m_maxBin - m_minBin + 1), 0.0f);
    m_binPowers.assign(size_t(m_maxBin - m_minBin + 1), 0.0);
    // The table depends on the band, the transform size and the sample rate, so it is built last
    // and only for the Interval axis.
    if (m_frequencyScale != 0) mapIntervalPositions();
    return true;
}

void OvPowerSpectrogram::mapIntervalPositions()
{
    // Position i of the Interval axis reads the bin nearest to low·r^i,
    // r = (high/low)^(1/b); the same for every block.
    const int count = m_maxBin - m_minBin + 1;
    float low, high;
    intervalRange(low, high);
    // This factor separates neighbouring positions. From 100 to 1600 Hz with four positions it is
    // 2, and the positions read 100, 200, 400 and 800 Hz.
    const double ratio = std::pow(double(high) / double(low), 1.0 / count);
    const double n = m_transformSamples;
    const double rate = getSrate();
    m_intervalPositions.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const double f = low * std::pow(ratio, i);
        double u = f * n / rate;
        // The limits keep the bin inside the band even where the range was raised to 1 Hz or
        // rounding carries the position slightly outside. Without them the index could point
        // outside m_binLevels.
        if (u < m_minBin) u = m_minBin;
        if (u > m_maxBin) u = m_maxBin;
        // The stored index counts from m_minBin, because m_binLevels begins with that bin. With
        // m_minBin at 5, a position of 7.6 is rounded to bin 8 and stored as 3.
        m_intervalPositions[size_t(i)] = int(u + 0.5) - m_minBin;
    }
}

void OvPowerSpectrogram::binDecibels(float *levels)
{
    const int count = m_maxBin - m_minBin + 1;
    m_frame.spectrum().binSquares(m_binPowers.data(), m_minBin, count);
    // The inputs are squared magnitudes, so the factor is 10 rather than the 20 used for
    // amplitudes.
    OrvantaVectorMath::decibels(m_binPowers.data(), levels, count, 10.0, OrvantaLevels::floorDecibels);
}

void OvPowerSpectrogram::intervalLevels(std::vector<float> &values)
{
    const int count = m_maxBin - m_minBin + 1;
    // The whole band is converted first because a position can read any of its bins. At the low
    // end several positions may share one bin, whose level is then repeated.
    binDecibels(m_binLevels.data());
    // No level below the floor on this axis.
    for (float &level : m_binLevels) level = std::max(level, OrvantaLevels::floorDecibels);
    for (int i = 0; i < count; ++i) values[size_t(i)] = m_binLevels[size_t(m_intervalPositions[size_t(i)])];
}

OvPowerSpectrogram::FeatureSet OvPowerSpectrogram::process(const float *const *inputBuffers, Vamp::RealTime)
{
    if (getStepSize() <= 0) {
        reportNotInitialised(m_className);
        return FeatureSet();
    }
    const int count = m_maxBin - m_minBin + 1;
    Feature feature;
    feature.hasTimestamp = false;
    // The values start at the floor level, which is what the block reports if the analysis below
    // fails.
    feature.values.resize(size_t(count), OrvantaLevels::floorDecibels);
    // A transform FFTW could not plan leaves nothing to measure.
    if (m_frame.analyse(inputBuffers[0], getBlockSize())) {
        if (m_frequencyScale == 0) {
            // On the Hertz axis the levels are written straight into the feature, which is why it
            // must already have its full size.
            binDecibels(feature.values.data());
        } else {
            intervalLevels(feature.values);
        }
    }
    // Compression works in place on the finished decibel values, on either axis, and also on the
    // floor values of a block that could not be analysed.
    if (m_compressRange) OrvantaLogistic::compress(feature.values.data(), count, 20.0f, 10.0);
    FeatureSet result;
    result[0].push_back(std::move(feature));
    return result;
}

} // namespace orvanta::plugins
