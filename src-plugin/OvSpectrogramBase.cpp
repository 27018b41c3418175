// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvSpectrogramBase.h"

#include "OrvantaLevels.h"
#include "OrvantaVectorMath.h"

#include <cmath>
#include <limits>
#include <utility>

#include "OrvantaMetadata.h"
#include "OrvantaParameterIds.h"
#include "OrvantaWindower.h"

namespace orvanta::plugins {

namespace {
namespace Id = OrvantaParameterId;
}

OvSpectrogramBase::OvSpectrogramBase(float inputSampleRate, const char *name, float maximum)
    : OrvantaPlugin(inputSampleRate), m_minBin(0), m_maxBin(0), m_className(name), m_binParameterMaximum(maximum)
{
}

std::string OvSpectrogramBase::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvSpectrogramBase::getCopyright() const { return OrvantaMetadata::copyright("2006"); }

// The upper limit comes from the derived class. A maximum bin of -1 stands for the highest bin
// available, which initialise works out from the block size.
OvSpectrogramBase::ParameterList OvSpectrogramBase::getParameterDescriptors() const
{
    ParameterList list;
    list.push_back(describeParameter(Id::minBin, "Minimum\nfrequency\nbin", "", 0, m_binParameterMaximum, 0, true));
    list.push_back(describeParameter(Id::maxBin, "Maximum\nfrequency\nbin", "", -1, m_binParameterMaximum, -1, true));
    return list;
}

OvSpectrogramBase::OutputList OvSpectrogramBase::getOutputDescriptors() const
{
    OutputDescriptor d;
    d.identifier = "magnitude";
    d.name = "Magnitude Spectrum";
    d.unit = "decibels";
    d.hasFixedBinCount = true;
    // The bin range is settled in initialise, so the count is meaningful only after it; before
    // that, both limits are 0 and the count is 1.
    d.binCount = size_t(m_maxBin - m_minBin + 1);
    d.hasKnownExtents = false;
    d.isQuantized = false;
    d.sampleType = OutputDescriptor::OneSamplePerStep;
    return OutputList{d};
}

bool OvSpectrogramBase::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    if (channels < getMinChannelCount() || channels > getMaxChannelCount()) return false;
    // The upper bound keeps the conversions of blockSize to int below from overflowing.
    if (stepSize == 0 || blockSize == 0 || blockSize > size_t(std::numeric_limits<int>::max())) return false;
    // A block too short to hold one reportable bin is refused.
    if (!acceptsBlockSize(int(blockSize)) || binLimit(int(blockSize)) < 1) return false;
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;

    const int limit = binLimit(int(blockSize));
    m_minBin = getParameterInt(Id::minBin);
    m_maxBin = getParameterInt(Id::maxBin);
    // Both ends are brought below the limit, then put in order, so at least one bin is reported.
    // With a limit of 1025, a range of 500 to 100 becomes 100 to 500, and 2000 to -1 becomes bin
    // 1024 alone.
    if (m_minBin >= limit) m_minBin = limit - 1;
    if (m_maxBin >= limit) m_maxBin = limit - 1;
    if (m_maxBin < 0) m_maxBin = limit - 1;
    if (m_maxBin < m_minBin) std::swap(m_minBin, m_maxBin);

    // Comes last, when the sizes and the bin range are settled, so a derived class can size its
    // buffers from them.
    prepare(int(blockSize));
    return true;
}

// Wraps the levels that the derived class computes in one feature. It carries no timestamp because
// the output has one sample per step, which lets the host work out the time.
OvSpectrogramBase::FeatureSet OvSpectrogramBase::process(const float *const *inputBuffers, Vamp::RealTime)
{
    if (getChannelCount() <= 0) {
        reportNotInitialised(m_className);
        return FeatureSet();
    }
    Feature feature;
    feature.hasTimestamp = false;
    feature.values.reserve(size_t(m_maxBin - m_minBin + 1));
    computeLevels(inputBuffers, feature.values);
    FeatureSet result;
    result[0].push_back(std::move(feature));
    return result;
}

// Converts m_powers, which computeLevels must fill first, and adds the result behind whatever
// levels already holds. The factor is 10 because these are squared magnitudes; plain magnitudes
// would need 20.
void OvSpectrogramBase::appendLevels(std::vector<float> &levels) const
{
    const size_t at = levels.size();
    levels.resize(at + m_powers.size());
    OrvantaVectorMath::decibels(m_powers.data(), levels.data() + at, int(m_powers.size()), 10.0,
                                OrvantaLevels::floorDecibels);
}

void OvSpectrogramBase::makeHannWindow(double *window, int n) { OrvantaWindower::makeHannWindow(window, n); }

} // namespace orvanta::plugins
