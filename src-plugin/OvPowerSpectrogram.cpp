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

namespace {
// The parameter identifiers this file declares and reads.
namespace Id {
using namespace OrvantaParameterId;
constexpr char scale[] = "scale";
}
}

static const char powerSpectrogramMarker[] ORVANTA_MARKER =
    "@@VampPluginID@OvPowerSpectrogram@201010100@Apr 11 2016@@";

OvPowerSpectrogram::OvPowerSpectrogram(float inputSampleRate) :
    OvPowerSpectrogram(inputSampleRate, "OvPowerSpectrogram", WindowParameter{"Smaller window size", 5000, 500})
{
}

OvPowerSpectrogram::OvPowerSpectrogram(float inputSampleRate, const char *name, WindowParameter window) :
    OrvantaPlugin(inputSampleRate), className(name), windowParameter(window),
    transformSamples(1024), minBin(0), maxBin(511), compressRange(0), frequencyScale(0)
{
}

std::string OvPowerSpectrogram::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvPowerSpectrogram::getCopyright() const { return OrvantaMetadata::copyright("2010"); }
int OvPowerSpectrogram::getPluginVersion() const { return int(versionFromMarker(powerSpectrogramMarker)); }

size_t OvPowerSpectrogram::getPreferredBlockSize() const
{
    return std::min(sizeParameter(Id::transformSamples), sizeParameter(Id::windowSamples));
}

size_t OvPowerSpectrogram::getPreferredStepSize() const
{
    return sizeParameter(Id::stepSamples);
}

OvPowerSpectrogram::ParameterList OvPowerSpectrogram::getParameterDescriptors() const
{
    ParameterList list;
    list.push_back(describeParameter(Id::windowSamples, windowParameter.name, "samples", 2, windowParameter.maximum, windowParameter.defaultValue, true));
    list.push_back(describeParameter(Id::transformSamples, "Transform size", "samples", 2, 30000, 2048, true));
    list.push_back(describeParameter(Id::stepSamples, "Step size", "samples", 2, 30000, 512, true));
    const ParameterList band = bandParameters();
    list.insert(list.end(), band.begin(), band.end());
    list.push_back(describeParameter(Id::compress, "Compress range", "", 0, 1, 1, true, {"no", "yes"}));
    std::vector<std::string> windows;
    const int windowCount = OrvantaWindower::getWindowList(windows);
    list.push_back(describeParameter(Id::windowType, "Window type", "", 1, float(windowCount), 2, true, windows));
    list.push_back(describeParameter(Id::scale, "Frequency scale", "", 0, 1, 0, true, {"Hertz", "Interval"}));

    return list;
}

void OvPowerSpectrogram::intervalRange(float &low, float &high) const
{
    const float rate = getSrate();
    low = float(minBin) * rate / float(transformSamples);
    high = float(maxBin) * rate / float(transformSamples);
    if (low < 1) low = 1;
    if (high < 1) high = 1;
}

std::vector<std::string> OvPowerSpectrogram::binNames() const
{
    const double rate = getSrate();
    const int count = maxBin - minBin + 1;
    std::vector<std::string> names;
    char text[64];
    auto hertzName = [&](int k) {
        std::snprintf(text, sizeof(text), "%d:%d", k, OrvantaRounding::truncateToInt(OrvantaMidiNotes::binCentre(k, rate, transformSamples) + 0.5));
        return std::string(text);
    };
    if (getParameterInt(Id::scale) == 0 || count == 1) {
        // A one-bin Interval axis has no spacing: the bin keeps its own name.
        for (int k = minBin; k <= maxBin; ++k) names.push_back(hertzName(k));
        return names;
    }
    float low, high;
    intervalRange(low, high);
    const double lowExponent = std::log10(low) / std::log10(2.0);
    const double highExponent = std::log10(high) / std::log10(2.0);
    for (int j = 0; j < count; ++j) {
        const double p = double(j) / (count - 1) * (highExponent - lowExponent) + lowExponent;
        const double f = std::pow(2.0, p);
        std::snprintf(text, sizeof(text), "%d:%d", OrvantaMidiNotes::bottomBin(OrvantaMidiNotes::binPosition(f, rate, transformSamples)), OrvantaRounding::truncateToInt(f + 0.5));
        names.push_back(text);
    }
    return names;
}

OvPowerSpectrogram::OutputList OvPowerSpectrogram::getOutputDescriptors() const
{
    return OutputList{spectrogramOutput(binNames(), compressRange != 0)};
}

bool OvPowerSpectrogram::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    if (channels < getMinChannelCount() || channels > getMaxChannelCount()) return false;
    if (stepSize == 0 || blockSize == 0) return false;

    // The transform must hold the whole block. The check comes before any
    // size is stored, so a refused plugin never transforms with a transform
    // of the wrong size.
    const int n = getParameterInt(Id::transformSamples);
    if (double(n) < double(blockSize)) {
        std::cerr << className << "::initialize: transform size problem" << std::endl;
        std::cerr << className << "::initialize: transformsize = " << n << std::endl;
        std::cerr << className << "::initialize: blocksize = " << blockSize << std::endl;
        return false;
    }
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    compressRange = getParameterInt(Id::compress);
    frequencyScale = getParameterInt(Id::scale);
    transformSamples = n;

    bandBins(n, minBin, maxBin);

    if (maxBin >= n) maxBin = n / 2 - 1;
    if (minBin >= n) minBin = n / 2 - 1;
    if (minBin > maxBin) std::swap(minBin, maxBin);
    if (minBin < 0) minBin = 0;
    if (maxBin < 0) maxBin = 0;

    const std::string window = getParameterString(Id::windowType);
    frame.configure(n, getBlockSize(), window);
    std::cerr << className << "::initialize : window is set to " << window << std::endl;
    binLevels.assign(size_t(maxBin - minBin + 1), 0.0f);
    binPowers.assign(size_t(maxBin - minBin + 1), 0.0);
    if (frequencyScale != 0) mapIntervalPositions();
    return true;
}

void OvPowerSpectrogram::mapIntervalPositions()
{
    // Position i of the Interval axis reads the bin nearest to low·r^i,
    // r = (high/low)^(1/b); the same for every block.
    const int count = maxBin - minBin + 1;
    float low, high;
    intervalRange(low, high);
    const double ratio = std::pow(double(high) / double(low), 1.0 / count);
    const double n = transformSamples;
    const double rate = getSrate();
    intervalPositions.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const double f = low * std::pow(ratio, i);
        double u = f * n / rate;
        if (u < minBin) u = minBin;
        if (u > maxBin) u = maxBin;
        intervalPositions[size_t(i)] = int(u + 0.5) - minBin;
    }
}

void OvPowerSpectrogram::binDecibels(float *levels)
{
    const int count = maxBin - minBin + 1;
    frame.spectrum().binSquares(binPowers.data(), minBin, count);
    OrvantaVectorMath::decibels(binPowers.data(), levels, count, 10.0, OrvantaLevels::floorDecibels);
}

void OvPowerSpectrogram::intervalLevels(std::vector<float> &values)
{
    const int count = maxBin - minBin + 1;
    binDecibels(binLevels.data());
    // No level below the floor on this axis.
    for (float &level : binLevels) level = std::max(level, OrvantaLevels::floorDecibels);
    for (int i = 0; i < count; ++i) values[size_t(i)] = binLevels[size_t(intervalPositions[size_t(i)])];
}

OvPowerSpectrogram::FeatureSet OvPowerSpectrogram::process(const float *const *inputBuffers, Vamp::RealTime)
{
    if (getStepSize() <= 0) {
        reportNotInitialised(className);
        return FeatureSet();
    }
    const int count = maxBin - minBin + 1;
    Feature feature;
    feature.hasTimestamp = false;
    feature.values.resize(size_t(count), OrvantaLevels::floorDecibels);
    // A transform FFTW could not plan leaves nothing to measure.
    if (frame.analyse(inputBuffers[0], getBlockSize())) {
        if (frequencyScale == 0) {
            binDecibels(feature.values.data());
        } else {
            intervalLevels(feature.values);
        }
    }
    if (compressRange) OrvantaLogistic::compress(feature.values.data(), count, 20.0f, 10.0);
    FeatureSet result;
    result[0].push_back(std::move(feature));
    return result;
}
