// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvSpectralFlatness.h"

#include <algorithm>
#include <cmath>

#include "OrvantaMetadata.h"
#include "OrvantaParameterIds.h"
#include "OrvantaSmoother.h"
#include "OrvantaVectorMath.h"

namespace orvanta::plugins {

namespace {
namespace Id = OrvantaParameterId;
}

static const char spectralFlatnessMarker[] ORVANTA_MARKER = "@@VampPluginID@OvSpectralFlatness@200701140@Apr 11 2016@@";

OvSpectralFlatness::OvSpectralFlatness(float inputSampleRate)
    : OrvantaPlugin(inputSampleRate), m_transformSize(0), m_minBin(0), m_maxBin(0), m_smooth(0.95)
{
}

std::string OvSpectralFlatness::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvSpectralFlatness::getCopyright() const { return OrvantaMetadata::copyright("2007"); }
int OvSpectralFlatness::getPluginVersion() const { return int(versionFromMarker(spectralFlatnessMarker)); }

// A block longer than the transform could not be used whole, so the shorter of the two lengths is
// asked for: a window of 1024 with a transform of 512 gives 512.
size_t OvSpectralFlatness::getPreferredBlockSize() const
{
    return std::min(sizeParameter(Id::transformSamples), sizeParameter(Id::windowSamples));
}

size_t OvSpectralFlatness::getPreferredStepSize() const { return sizeParameter(Id::stepSamples); }

OvSpectralFlatness::ParameterList OvSpectralFlatness::getParameterDescriptors() const
{
    ParameterList list;
    list.push_back(describeParameter(Id::windowSamples, "Window size", "samples", 2, 20000, 512, true));
    list.push_back(describeParameter(Id::transformSamples, "Transform size", "samples", 2, 100000, 512, true));
    list.push_back(describeParameter(Id::stepSamples, "Step size", "samples", 2, 300000, 441, true));
    const ParameterList band = bandParameters();
    list.insert(list.end(), band.begin(), band.end());
    std::vector<std::string> windows;
    const int windowCount = OrvantaWindower::getWindowList(windows);
    list.push_back(describeParameter(Id::windowType, "Window type", "", 1, float(windowCount), 2, true, windows));
    list.push_back(describeParameter(Id::smooth, "Smoothing", "", 0, 0.999f, 0.95f, false));

    return list;
}

OvSpectralFlatness::OutputList OvSpectralFlatness::getOutputDescriptors() const
{
    // The order of the pushes fixes the output numbers that process and getRemainingFeatures use
    // as keys: 0 raw, 1 smoothed, 2 geometric mean, 3 arithmetic mean. Moving one means changing
    // its key as well.
    OutputList list;
    OutputDescriptor d;
    d.unit = "";
    d.hasFixedBinCount = true;
    d.binCount = 1;
    d.hasKnownExtents = false;
    d.isQuantized = false;
    d.sampleType = OutputDescriptor::OneSamplePerStep;
    d.identifier = "rawflatness";
    d.name = "Spectral Flatness Function";
    list.push_back(d);
    d.identifier = "smoothedflatness";
    d.name = "Smoothed Spectral Flatness Function";
    // Smoothed values come out only after the last block, each with its own time, so this output
    // has no fixed relation to the steps. The descriptor is shared between pushes, so the
    // step-based type has to be put back for the two means.
    d.sampleType = OutputDescriptor::VariableSampleRate;
    d.sampleRate = 0;
    list.push_back(d);
    d.sampleType = OutputDescriptor::OneSamplePerStep;
    d.identifier = "geometricmean";
    d.name = "Geometric Mean";
    list.push_back(d);
    d.identifier = "arithmeticmean";
    d.name = "Arithmetic Mean";
    list.push_back(d);
    return list;
}

bool OvSpectralFlatness::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    const int t = getParameterInt(Id::transformSamples);
    m_transformSize = t;
    m_smooth = getParameterDouble(Id::smooth);
    bandBins(t, m_minBin, m_maxBin);

    // Bins are held below half the transform: with 512 samples the highest usable bin is 255. The
    // upper limit, the swap and then the lower limit leave 0 <= m_minBin <= m_maxBin, so the band
    // below has at least one entry.
    const int half = t / 2;
    if (m_maxBin >= half) m_maxBin = half - 1;
    if (m_minBin >= half) m_minBin = half - 1;
    if (m_minBin > m_maxBin) std::swap(m_minBin, m_maxBin);
    if (m_minBin < 0) m_minBin = 0;
    if (m_maxBin < 0) m_maxBin = 0;

    m_frame.configure(t, getBlockSize(), getParameterString(Id::windowType));
    m_flatnessFunction.clear();
    m_frameTimes.clear();
    // Sized once here for the chosen band; process only refills it and takes the number of bins to
    // read from its size.
    m_band.assign(size_t(m_maxBin - m_minBin + 1), 0.0);
    return true;
}

// Both sequences must be emptied together, because getRemainingFeatures pairs them by index. The
// band, the window and the settings from initialise stay in force.
void OvSpectralFlatness::reset()
{
    m_flatnessFunction.clear();
    m_frameTimes.clear();
}

// Computes both means in one pass over the non-zero values; zeros count in neither the sum nor the
// divisor. Taking the roots before multiplying keeps the product from leaving the double range
// where a plain product of many magnitudes could. For 0, 1 and 4 the count is 2 and the roots are
// 1 and 2, so the geometric mean is 2 and the arithmetic mean 2.5. With no non-zero value both are
// 0.
void OvSpectralFlatness::bandMeans(const std::vector<double> &values, double &arithmetic, double &geometric)
{
    // The non-zero values (a NaN counts), kept per thread so that no block
    // allocates.
    thread_local std::vector<double> nonZero, roots;
    nonZero.clear();
    for (double v : values) {
        if (v != 0) nonZero.push_back(v);
    }
    const int count = int(nonZero.size());
    arithmetic = geometric = 0.0;
    if (count == 0) return;
    // Their count-th roots all at once in vectors; then the sum and the
    // product in order, side by side.
    roots.resize(nonZero.size());
    OrvantaVectorMath::powers(nonZero.data(), roots.data(), count, 1.0 / count);
    double sum = 0.0, product = 1.0;
    for (int i = 0; i < count; ++i) {
        sum += nonZero[size_t(i)];
        product *= roots[size_t(i)];
    }
    arithmetic = sum / count;
    geometric = product;
}

double OvSpectralFlatness::getArithmeticMean(const std::vector<double> &values)
{
    double arithmetic, geometric;
    bandMeans(values, arithmetic, geometric);
    return arithmetic;
}

double OvSpectralFlatness::getGeometricMean(const std::vector<double> &values)
{
    double arithmetic, geometric;
    bandMeans(values, arithmetic, geometric);
    return geometric;
}

void OvSpectralFlatness::smoothSequence(std::vector<double> &values, double gain)
{
    OrvantaSmoother::smooth(values, gain, OrvantaSmoother::Direction::Symmetric);
}

OvSpectralFlatness::FeatureSet OvSpectralFlatness::process(const float *const *inputBuffers, Vamp::RealTime timestamp)
{
    if (getStepSize() < 1) {
        reportNotInitialised("OvSpectralFlatness");
        return FeatureSet();
    }
    // Cleared first so that a block whose analysis returns false leaves a silent band, and so a
    // flatness of 0, instead of the magnitudes of the block before.
    std::fill(m_band.begin(), m_band.end(), 0.0);
    // A block longer than the transform contributes its centre samples.
    if (m_frame.analyse(inputBuffers[0], getBlockSize())) {
        m_frame.spectrum().halfMagnitudes(m_band.data(), m_minBin, int(m_band.size()));
    }
    double am, gm;
    bandMeans(m_band, am, gm);
    // Equal magnitudes give 1 and uneven ones less: means of 2 and 2.5 give 0.8. The test keeps a
    // silent band from dividing 0 by 0.
    const double flatness = am == 0 ? 0.0 : gm / am;

    FeatureSet result;
    result[0].push_back(singleValue(flatness));
    result[2].push_back(singleValue(gm));
    result[3].push_back(singleValue(am));
    // The raw value is kept along with its time, since the smoothed output can only be worked out
    // once the sequence is complete.
    m_flatnessFunction.push_back(flatness);
    m_frameTimes.push_back(timestamp);
    return result;
}

OvSpectralFlatness::FeatureSet OvSpectralFlatness::getRemainingFeatures()
{
    FeatureSet result;
    if (m_flatnessFunction.empty()) return result;
    // Smoothing runs in place, so from here the member holds smoothed values. The length does not
    // change, which keeps each value matched to its frame time.
    smoothSequence(m_flatnessFunction, m_smooth);
    result[1].reserve(m_flatnessFunction.size());
    for (size_t i = 0; i < m_flatnessFunction.size(); ++i)
        result[1].push_back(timedFeature(m_frameTimes[i], m_flatnessFunction[i]));
    return result;
}

} // namespace orvanta::plugins
