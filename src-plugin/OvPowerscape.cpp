// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvPowerscape.h"

#include <cmath>
#include <iostream>

#include "OrvantaLevels.h"
#include "OrvantaMetadata.h"
#include "OrvantaParameterIds.h"
#include "OrvantaRounding.h"
#include "OrvantaSmoother.h"

namespace orvanta::plugins {

namespace {
// The parameter identifiers this file declares and reads.
namespace Id {
using namespace OrvantaParameterId;
constexpr char levels[] = "levels";
}
}

namespace {
// The most memory an hour of the image may take; initialise refuses more
// (levels × columns an hour × 4 bytes).
const double imageBudgetBytes = 4.0 * 1024 * 1024 * 1024;
}

static const char powerscapeMarker[] ORVANTA_MARKER = "@@VampPluginID@OvPowerscape@200607080@Apr 11 2016@@";

OvPowerscape::OvPowerscape(float inputSampleRate)
    : OrvantaPlugin(inputSampleRate), m_smoothing(OrvantaSmoother::Direction::None), m_levels(0), m_firstBlockTime(0, 0)
{
}

std::string OvPowerscape::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvPowerscape::getCopyright() const { return OrvantaMetadata::copyright("2006"); }
int OvPowerscape::getPluginVersion() const { return int(versionFromMarker(powerscapeMarker)); }

size_t OvPowerscape::getPreferredBlockSize() const
{
    const float samples = getParameterFloat(Id::windowSize) * getSrate();
    return OrvantaRounding::truncateToSize(double(samples) + 0.5);
}

size_t OvPowerscape::getPreferredStepSize() const { return getPreferredBlockSize(); }

OvPowerscape::ParameterList OvPowerscape::getParameterDescriptors() const
{
    ParameterList list;
    list.push_back(describeParameter(Id::windowSize, "Window size", "seconds", 0.01f, 10, 1, false));
    list.push_back(describeParameter(Id::levels, "Vertical Levels", "", 1, 10000, 100, false));
    list.push_back(describeParameter(Id::window, "Weighting window", "", 1, 5, 1, true));
    list.push_back(describeParameter(Id::smoothingFactor, "Smoothing", "", -1, 1, 0.2f, false));
    list.push_back(describeParameter(Id::filterMethod, "Filter method", "", 0, 3, 0, true,
                                     {"None", "Symmetric", "Forward", "Reverse"}));
    return list;
}

OvPowerscape::OutputList OvPowerscape::getOutputDescriptors() const
{
    OutputDescriptor d;
    d.identifier = "powerscape";
    d.name = "Powerscape";
    d.unit = "";
    d.hasFixedBinCount = true;
    d.binCount = size_t(m_levels > 0 ? m_levels : 0);
    d.hasKnownExtents = false;
    d.isQuantized = false;
    d.sampleType = OutputDescriptor::FixedSampleRate;
    // Hosts may read the descriptor before initialise (vamp-simple-host
    // does, to stamp features): until a step is stored, the rate is worked
    // out from the step this plugin prefers at its input rate, so that the
    // columns never get a rate of 0.
    const size_t step = getStepSize() > 0 ? getStepSize() : getPreferredStepSize();
    d.sampleRate = step > 0 ? getSrate() / float(step) : 0.0f;
    return OutputList{d};
}

bool OvPowerscape::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    // The image is held whole until the end: a configuration whose image
    // of an hour of audio would not fit the budget is refused (before any
    // size is stored), rather than exhausting the host's memory later.
    const int wanted = getParameterInt(Id::levels);
    const double columnsPerHour = stepSize > 0 ? 3600.0 * getSrate() / double(stepSize) : 0.0;
    const double bytesPerHour = columnsPerHour * double(wanted) * sizeof(float);
    if (bytesPerHour > imageBudgetBytes) {
        std::cerr << "ERROR: OvPowerscape::initialise: " << wanted << " levels every " << stepSize
                  << " samples would need " << int(bytesPerHour / (1024.0 * 1024 * 1024))
                  << " GiB for an hour of audio; use fewer levels or a longer window" << std::endl;
        return false;
    }
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    m_levels = wanted;
    m_smoothing = OrvantaSmoother::directionOfChoice(getParameterInt(Id::filterMethod), true);
    m_powerHistory.clear();
    return true;
}

void OvPowerscape::reset() { m_powerHistory.clear(); }

OvPowerscape::FeatureSet OvPowerscape::process(const float *const *inputBuffers, Vamp::RealTime timestamp)
{
    if (getChannelCount() <= 0) {
        reportNotInitialised("OvPowerscape");
        return FeatureSet();
    }
    const int n = getBlockSize();
    const float *x = inputBuffers[0];
    const float power = float(OrvantaLevels::blockPower(x, n));
    // Columns are placed from the first block's time, wherever the host starts.
    if (m_powerHistory.empty()) m_firstBlockTime = timestamp;
    m_powerHistory.push_back(double(power));
    return FeatureSet();
}

double OvPowerscape::getPowerLevel(int index, int level, const std::vector<double> &data)
{
    const long width = 2L * level + 1;
    const long start = long(index) - level;
    if (start < 0 || start + width > long(data.size())) return OrvantaLevels::floorDecibels;
    double sum = 0.0;
    for (long i = start; i < start + width; ++i) sum += data[size_t(i)];
    return OrvantaLevels::powerToDecibelsUnfloored(sum / double(width));
}

void OvPowerscape::fillColumn(int index, const std::vector<double> &data, std::vector<float> &values)
{
    // Each level's span is the one below it and a block either side, so
    // its sum is the one below it plus two values: linear in the levels.
    const long size = long(data.size());
    const int count = int(values.size());
    double sum = 0.0;
    int j = 0;
    for (; j < count; ++j) {
        const long low = long(index) - j, high = long(index) + j;
        if (low < 0 || high >= size) break; // a span cut by either end
        sum += j == 0 ? data[size_t(index)] : data[size_t(low)] + data[size_t(high)];
        values[size_t(j)] = float(OrvantaLevels::powerToDecibelsUnfloored(sum / double(2L * j + 1)));
    }
    for (; j < count; ++j) values[size_t(j)] = OrvantaLevels::floorDecibels;
}

OvPowerscape::FeatureSet OvPowerscape::getRemainingFeatures()
{
    FeatureSet result;
    const int count = int(m_powerHistory.size());
    if (count == 0) return result;

    std::vector<double> smoothed = m_powerHistory;
    OrvantaSmoother::smooth(smoothed, double(getParameterFloat(Id::smoothingFactor)), m_smoothing);

    const int step = getStepSize();
    const float rate = getSrate();
    FeatureList &columns = result[0];
    columns.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Feature column;
        column.hasTimestamp = true;
        column.timestamp = m_firstBlockTime + Vamp::RealTime::fromSeconds(double(float(long(i) * step) / rate));
        column.values.resize(size_t(m_levels > 0 ? m_levels : 0));
        fillColumn(i, smoothed, column.values);
        columns.push_back(std::move(column));
    }
    return result;
}

} // namespace orvanta::plugins
