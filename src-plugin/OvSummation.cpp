// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvSummation.h"

#include "OrvantaMetadata.h"
#include "OrvantaParameterIds.h"
#include "OrvantaRounding.h"

namespace orvanta::plugins {

namespace {
namespace Id = OrvantaParameterId;
}

static const char summationMarker[] ORVANTA_MARKER = "@@VampPluginID@ovsummation@200703080@Apr 11 2016@@";

OvSummation::OvSummation(float inputSampleRate) : OrvantaPlugin(inputSampleRate) {}

std::string OvSummation::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvSummation::getCopyright() const { return OrvantaMetadata::copyright("2006"); }
int OvSummation::getPluginVersion() const { return int(versionFromMarker(summationMarker)); }

// The size parameters are declared without whole steps, so a host may set a fraction; it is cut to
// whole samples here and in getPreferredStepSize.
size_t OvSummation::getPreferredBlockSize() const
{
    return OrvantaRounding::truncateToSize(getParameterFloat(Id::windowSize));
}
size_t OvSummation::getPreferredStepSize() const
{
    return OrvantaRounding::truncateToSize(getParameterFloat(Id::hopSize));
}

OvSummation::ParameterList OvSummation::getParameterDescriptors() const
{
    ParameterList list;
    list.push_back(describeParameter(Id::windowSize, "Window size", "samples", 1, 100000, 2048, false));
    list.push_back(describeParameter(Id::hopSize, "Window hop size", "samples", 1, 10000, 441, false));
    return list;
}

// The list order matches process, which writes the time domain sum to result[0] and the frequency
// domain sum to result[1]. The fields set first are common to both outputs.
OvSummation::OutputList OvSummation::getOutputDescriptors() const
{
    OutputList list;
    OutputDescriptor d;
    d.unit = "sum";
    d.hasFixedBinCount = true;
    d.binCount = 1;
    d.hasKnownExtents = false;
    d.isQuantized = false;
    d.sampleType = OutputDescriptor::VariableSampleRate;
    d.sampleRate = 0;

    d.identifier = "timedomain";
    d.name = "Time domain summation";
    list.push_back(d);
    d.identifier = "freqdomain";
    d.name = "Frequency domain summation";
    list.push_back(d);
    return list;
}

bool OvSummation::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    m_transformer.setSize(getBlockSize());
    // A real signal of n samples has n/2 + 1 distinct bins, 0 to n/2; process rebuilds the rest by
    // mirroring.
    m_magnitudes.assign(size_t(getBlockSize() / 2 + 1), 0.0);
    return true;
}

// Adds up the samples of the block and, separately, the magnitudes of all n bins of its transform.
// No window is applied, and each call stands alone, with no state carried from one block to the
// next.
OvSummation::FeatureSet OvSummation::process(const float *const *inputBuffers, Vamp::RealTime timestamp)
{
    if (getChannelCount() <= 0) {
        reportNotInitialised("OvSummation");
        return FeatureSet();
    }
    const int n = getBlockSize();
    const float *x = inputBuffers[0];
    double timeSum = 0.0;
    // Without a transform (FFTW could not plan the size) the frequency
    // domain sum stays 0.
    double frequencySum = 0.0;
    if (m_transformer.getSize() == n) {
        // Sample i goes to slot (i + n/2) mod n, as signalNonCausal places
        // it, in two plain loops.
        const int shift = n / 2;
        // For odd n the first part is one longer: with n = 5, shift is 2 and wrap is 3, so samples
        // 0 .. 2 go to slots 2 .. 4 and samples 3 and 4 to slots 0 and 1.
        const int wrap = n - shift;
        for (int i = 0; i < wrap; ++i) m_transformer[i + shift] = double(x[i]);
        for (int i = wrap; i < n; ++i) m_transformer[i - wrap] = double(x[i]);
        m_transformer.doTransform();
        const int half = n / 2 + 1;
        m_magnitudes.resize(size_t(half));
        m_transformer.halfMagnitudes(m_magnitudes.data(), half);
        // Both sums in their order, bin by bin and sample by sample; the
        // bins above n/2 mirror those below. The two chains of additions
        // are independent and run side by side.
        const double *m = m_magnitudes.data();
        for (int k = 0; k < half; ++k) {
            timeSum += double(x[k]);
            frequencySum += m[k];
        }
        // With n = 8 the loop above took bins 0 .. 4, and here k = 5, 6, 7 reads m[3], m[2], m[1].
        // Bins 0 and 4 have no mirror and count once. For n = 5, k = 3 and 4 read m[2] and m[1].
        for (int k = half; k < n; ++k) {
            timeSum += double(x[k]);
            frequencySum += m[n - k];
        }
    } else {
        for (int i = 0; i < n; ++i) timeSum += double(x[i]);
    }

    FeatureSet result;
    Feature f;
    f.hasTimestamp = true;
    f.timestamp = timestamp;
    f.values.push_back(float(timeSum));
    result[0].push_back(f);
    // The first output already holds its own copy of the feature, so the value can be overwritten
    // for the second.
    f.values[0] = float(frequencySum);
    result[1].push_back(f);
    return result;
}

} // namespace orvanta::plugins
