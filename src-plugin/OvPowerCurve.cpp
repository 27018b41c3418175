// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvPowerCurve.h"

#include <cmath>

#include "OrvantaLevels.h"
#include "OrvantaLogistic.h"
#include "OrvantaMetadata.h"
#include "OrvantaParameterIds.h"
#include "OrvantaRounding.h"
#include "OrvantaSmoother.h"
#include "OrvantaStatistics.h"

namespace orvanta::plugins {

namespace {
namespace Id = OrvantaParameterId;
}

static const char powerCurveMarker[] ORVANTA_MARKER = "@@VampPluginID@OvPowerCurve@200607100@Apr  9 2016@@";

OvPowerCurve::OvPowerCurve(float inputSampleRate) : OvPowerCurve(inputSampleRate, "OvPowerCurve") {}

// The name is a parameter so that a plugin built on this class is reported under its own name when
// process is called too early.
OvPowerCurve::OvPowerCurve(float inputSampleRate, const char *name)
    : OrvantaPlugin(inputSampleRate), m_className(name), m_smoothing(OrvantaSmoother::Direction::Symmetric),
      m_weighted(false), m_windowScale(1.0), m_firstBlockTime(0, 0)
{
}

std::string OvPowerCurve::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvPowerCurve::getCopyright() const { return OrvantaMetadata::copyright("2006"); }
int OvPowerCurve::getPluginVersion() const { return int(versionFromMarker(powerCurveMarker)); }

// Adding one half before truncating rounds to the nearest sample. At 44100 Hz, 10 ms gives 441
// samples; at 22050 Hz, 220.5 is rounded up to 221.
size_t OvPowerCurve::millisecondsToSamples(const char *parameter) const
{
    const float product = getParameter(parameter) * getSrate();
    return OrvantaRounding::truncateToSize(double(product) / 1000.0 + 0.5);
}

size_t OvPowerCurve::getPreferredBlockSize() const { return millisecondsToSamples(Id::windowSize); }
size_t OvPowerCurve::getPreferredStepSize() const { return millisecondsToSamples(Id::hopSize); }

OvPowerCurve::ParameterList OvPowerCurve::getParameterDescriptors() const
{
    std::vector<std::string> windows;
    // The window choice is numbered from 1, so the number of windows is also the parameter's
    // maximum.
    const int windowCount = OrvantaWindower::getWindowList(windows);
    ParameterList list;
    list.push_back(describeParameter(Id::windowSize, "Window size", "ms", 10, 10000, 10, false));
    list.push_back(describeParameter(Id::hopSize, "Window hop size", "ms", 1, 10000, 10, false));
    list.push_back(describeParameter(Id::window, "Weighting window", "", 1, float(windowCount), 1, true, windows));
    list.push_back(describeParameter(Id::smoothingFactor, "Smoothing\n  (outputs 2-4)", "", -1, 1, 0.2f, false));
    list.push_back(describeParameter(Id::filterMethod, "Filter method\n  (outputs 2-4)", "", 0, 2, 0, true,
                                     {"Symmetric", "Forward", "Reverse"}));
    return list;
}

OvPowerCurve::OutputList OvPowerCurve::getOutputDescriptors() const
{
    OutputList list;
    OutputDescriptor d;
    d.hasFixedBinCount = true;
    d.binCount = 1;
    d.hasKnownExtents = false;
    d.isQuantized = false;
    // Features of this sample type carry their own timestamps. The later outputs need that,
    // because they are delivered together at the end and are not aligned to block starts.
    d.sampleType = OutputDescriptor::VariableSampleRate;
    d.sampleRate = 0;

    // The position in these three arrays is the output number that process and
    // getRemainingFeatures use as result key, so the order must stay the same in all of them.
    const char *const ids[] = {"rawpower", "smoothpower", "smoothpowerslope", "powerslopeproduct"};
    const char *const names[] = {"Raw Power", "Smoothed Power", "Smoothed Power Slope", "Scaled Power Slope"};
    const char *const units[] = {"dB", "dB", "dB slope", "dB slope"};
    for (int i = 0; i < 4; ++i) {
        d.identifier = ids[i];
        d.name = names[i];
        d.unit = units[i];
        list.push_back(d);
    }
    return list;
}

bool OvPowerCurve::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    m_windower.makeWindow(getParameterString(Id::window), getBlockSize());
    const std::string type = m_windower.getWindowType();
    // A rectangular window would multiply by one throughout, so process then takes the unweighted
    // energy. An unknown window type is handled the same way.
    m_weighted = !(type == "Rectangular" || type == "Unknown");
    // This is the mean weight of the window. process divides the power by it to make up for the
    // level the window takes away.
    m_windowScale = m_weighted ? m_windower.getWindowSum() / m_windower.getSize() : 1.0;

    m_smoothing = OrvantaSmoother::directionOfChoice(getParameterInt(Id::filterMethod), false);
    m_powerHistory.clear();
    return true;
}

// Clearing the history is also what makes the next block set a new m_firstBlockTime. The window
// and the sizes stay as initialise left them.
void OvPowerCurve::reset() { m_powerHistory.clear(); }

OvPowerCurve::FeatureSet OvPowerCurve::process(const float *const *inputBuffers, Vamp::RealTime timestamp)
{
    if (getChannelCount() <= 0) {
        reportNotInitialised(m_className);
        return FeatureSet();
    }
    const int n = getBlockSize();
    const float *x = inputBuffers[0];
    const double energy =
        m_weighted ? OrvantaLevels::blockEnergy(x, m_windower.data(), n) : OrvantaLevels::blockEnergy(x, n);
    // Dividing by n turns the block's energy into mean power, so the level does not depend on the
    // window length.
    const float power = float(OrvantaLevels::powerToDecibels(energy / n / m_windowScale));

    FeatureSet result;
    // The value is stamped at the middle of its block. A 441-sample block at 44100 Hz is placed 5
    // ms after its start.
    result[0].push_back(timedFeature(timestamp + durationTime(n * 0.5 / getSrate()), power));
    // The whole-signal curves are placed from the first block's time, so
    // that they line up with the raw power whenever the host starts.
    if (m_powerHistory.empty()) m_firstBlockTime = timestamp;
    // The value is appended only after the check above, which recognizes the first block by the
    // empty history.
    m_powerHistory.push_back(double(power));
    return result;
}

// The curves are built from a copy of the history, so the recorded levels remain as process left
// them.
OvPowerCurve::Curves OvPowerCurve::computeCurves() const
{
    Curves c;
    c.smoothed = m_powerHistory;
    OrvantaSmoother::smooth(c.smoothed, double(getParameterFloat(Id::smoothingFactor)), m_smoothing);
    const std::vector<double> &s = c.smoothed;
    const size_t count = s.size();
    // Each slope is the difference between neighbouring values, so there is one fewer than there
    // are blocks. Writing the limit as i + 1 < count keeps the unsigned arithmetic from wrapping
    // when the count is 0.
    for (size_t i = 0; i + 1 < count; ++i) c.slope.push_back(s[i + 1] - s[i]);

    const double mean = getMean(s);
    const double sigma = OrvantaStatistics::getStandardDeviation(s, mean);
    // The weighting is centred 1.5 standard deviations below the mean, so that blocks of ordinary
    // loudness lie well above the centre. With a mean of -20 dB and a deviation of 4 dB, the
    // centre is -26 dB; a block at -20 dB gets z = 3 and one at -26 dB gets z = 0.
    const double middle = mean - 1.5 * sigma;
    const double halfSigma = sigma / 2;
    for (size_t i = 0; i + 1 < count; ++i) {
        // A constant curve has no spread to weigh its loudness by; its
        // slope is 0, and so is the weighted slope.
        if (halfSigma == 0) {
            c.product.push_back(0.0);
            continue;
        }
        const double z = (s[i] - middle) / halfSigma;
        const double g = OrvantaLogistic::valueWithTenDigitE(z);
        // The slope is weighted by the loudness of the earlier of its two blocks.
        c.product.push_back(c.slope[i] * g);
    }
    return c;
}

Vamp::RealTime OvPowerCurve::durationTime(double seconds) { return Vamp::RealTime::fromSeconds(seconds); }

// An offset of 0 gives the centre of block i, and 0.5 gives the point halfway between the centres
// of blocks i and i + 1, where their slope belongs. With block and step of 441 samples at 44100
// Hz, block 0 gives 5 ms and 10 ms.
Vamp::RealTime OvPowerCurve::centreTime(int i, double stepOffset) const
{
    const double b = getBlockSize();
    const double step = getStepSize();
    const double rate = getSrate();
    return m_firstBlockTime + durationTime((0.5 * b + (i + stepOffset) * step) / rate);
}

// This equals centreTime with an offset of 0.5, less a quarter of a block. With block and step of
// 441 samples at 44100 Hz, index 0 gives 7.5 ms where the slope is at 10 ms.
Vamp::RealTime OvPowerCurve::quarterBlockTime(int i) const
{
    const double b = getBlockSize();
    const double step = getStepSize();
    const double rate = getSrate();
    return m_firstBlockTime + durationTime((0.5 * b + (2.0 * i + 1) * step) / (2 * rate));
}

// Smoothing and the loudness statistics need the whole signal, so outputs 1 to 3 can only be
// produced here, after the last block. Without any processed block the result is empty.
OvPowerCurve::FeatureSet OvPowerCurve::getRemainingFeatures()
{
    FeatureSet result;
    if (m_powerHistory.empty()) return result;
    const Curves c = computeCurves();
    result[1].reserve(c.smoothed.size());
    result[2].reserve(c.slope.size());
    result[3].reserve(c.product.size());
    for (size_t i = 0; i < c.smoothed.size(); ++i)
        result[1].push_back(timedFeature(centreTime(int(i), 0.0), c.smoothed[i]));
    for (size_t i = 0; i < c.slope.size(); ++i) result[2].push_back(timedFeature(centreTime(int(i), 0.5), c.slope[i]));
    for (size_t i = 0; i < c.product.size(); ++i)
        result[3].push_back(timedFeature(quarterBlockTime(int(i)), c.product[i]));
    // This call comes last, so it receives the result with outputs 1 to 3 already filled, along
    // with the curves they were made from.
    appendCurveOutputs(result, c);
    return result;
}

double OvPowerCurve::getMean(const std::vector<double> &values) { return OrvantaStatistics::getMean(values); }

double OvPowerCurve::getStandardDeviation(const std::vector<double> &values)
{
    // The deviation is taken about the mean of the same values.
    return OrvantaStatistics::getStandardDeviation(values, getMean(values));
}

} // namespace orvanta::plugins
