// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvOnsetTimes.h"

#include <algorithm>
#include <cmath>

#include "OrvantaMetadata.h"
#include "OrvantaParameterIds.h"

namespace orvanta::plugins {

namespace {
// The parameter identifiers this file declares and reads.
namespace Id {
using namespace OrvantaParameterId;
constexpr char function[] = "function";
constexpr char pNorm[] = "pnorm";
constexpr char sensitivity[] = "sensitivity";
constexpr char minimumGap[] = "mingap";
}

// The outputs, in order.
enum Output { OnsetsOutput = 0, FunctionOutput = 1 };

// The floor follows the function over the last second.
const double historySeconds = 1.0;
// At the default sensitivity, a rise below this share of the rise of a
// sound entering from silence is the ripple of a steady sound, whatever
// the floor.
const double defaultSensitivity = 40;
const double minimumRiseAtDefault = 0.07;

double seconds(Vamp::RealTime t) { return t.sec + t.nsec * 1e-9; }
}

static const char onsetTimesMarker[] ORVANTA_MARKER = "@@VampPluginID@OvOnsetTimes@202612211@Dec 21 2026@@";

OvOnsetTimes::OvOnsetTimes(float inputSampleRate) : OrvantaPlugin(inputSampleRate) {}

std::string OvOnsetTimes::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvOnsetTimes::getCopyright() const { return OrvantaMetadata::copyright("2026"); }
int OvOnsetTimes::getPluginVersion() const { return int(versionFromMarker(onsetTimesMarker)); }

size_t OvOnsetTimes::getPreferredBlockSize() const { return sizeParameter(Id::windowSamples); }
size_t OvOnsetTimes::getPreferredStepSize() const { return sizeParameter(Id::stepSamples); }

OvOnsetTimes::ParameterList OvOnsetTimes::getParameterDescriptors() const
{
    ParameterList list;
    list.push_back(describeParameter(Id::windowSamples, "Window Size", "samples", 2, 10000, 4096, true));
    list.push_back(describeParameter(Id::stepSamples, "Step Size", "samples", 2, 30000, 441, true));
    list.push_back(describeParameter(Id::function, "Detection\nFunction", "", 0, 2, 2, true,
                                     {"Spectral Flux", "Spectral Flux of MIDI Bins", "Spectral Reflux"}));
    list.push_back(describeParameter(Id::pNorm, "Norm Order", "", 1, 4, 1, false));
    list.push_back(describeParameter(Id::sensitivity, "Sensitivity", "%", 0, 100, float(defaultSensitivity), false));
    list.push_back(describeParameter(Id::minimumGap, "Minimum Gap", "ms", 1, 1000, 30, false));
    return list;
}

OvOnsetTimes::OutputList OvOnsetTimes::getOutputDescriptors() const
{
    OutputList list;
    OutputDescriptor d;
    d.identifier = "onsets";
    d.name = "Onsets";
    d.description = "The times at which notes begin";
    d.unit = "";
    d.hasFixedBinCount = true;
    d.binCount = 0;
    d.hasKnownExtents = false;
    d.isQuantized = false;
    d.sampleType = OutputDescriptor::VariableSampleRate;
    d.sampleRate = 0;
    list.push_back(d);

    d.identifier = "detectionfunction";
    d.name = "Detection Function";
    d.description = "The rise of the spectrum from the block before, a value a block";
    d.binCount = 1;
    d.sampleType = OutputDescriptor::OneSamplePerStep;
    list.push_back(d);
    return list;
}

StreamingOnsetPicker::Settings OvOnsetTimes::pickerSettings(int blockSize, int stepSize, double rate,
                                                            double sensitivity, double minimumGapMs, int function)
{
    StreamingOnsetPicker::Settings s;
    s.windowLength = blockSize;
    s.stepSize = stepSize;
    s.sampleRate = rate;
    s.historyFrames = std::max(1, int(std::lround(historySeconds * rate / stepSize)));
    // Sensitivity 100 % takes every peak above the moving median, each 10 %
    // less asks for one robust deviation more; the least rise grows with
    // the deviations asked for.
    const double strictness = 100 - std::clamp(sensitivity, 0.0, 100.0);
    s.deviations = strictness / 10;
    s.minimumRise = minimumRiseAtDefault * strictness / (100 - defaultSensitivity);
    s.minimumGap = minimumGapMs / 1000;
    // A peak is the largest value within half the minimum gap, and at
    // least within its two neighbours.
    s.halfWidth = std::max(1, int(std::lround(0.5 * s.minimumGap * rate / stepSize)));
    // The reflux's rise has a click's shape; the flux's shape shows where
    // three values an eighth of a window apart trace it.
    using Latency = StreamingOnsetPicker::Settings::Latency;
    if (function == OnsetDetectionFunction::Reflux) s.latency = Latency::ClickShape;
    else s.latency = 8 * stepSize <= blockSize ? Latency::FittedShape : Latency::RiseStart;
    return s;
}

bool OvOnsetTimes::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    const int kind = getParameterInt(Id::function);
    auto function = std::make_unique<OnsetDetectionFunction>(getSrate());
    if (!function->configure(OnsetDetectionFunction::Kind(kind), getBlockSize(), getParameterDouble(Id::pNorm))) {
        return false;
    }
    m_function = std::move(function);
    m_picker = std::make_unique<StreamingOnsetPicker>(pickerSettings(getBlockSize(), getStepSize(), getSrate(),
                                                                     getParameterDouble(Id::sensitivity),
                                                                     getParameterDouble(Id::minimumGap), kind));
    m_onsets.clear();
    return true;
}

void OvOnsetTimes::reset()
{
    if (m_function) m_function->reset();
    if (m_picker) m_picker->reset();
    m_onsets.clear();
}

void OvOnsetTimes::addOnsets(FeatureSet &result)
{
    for (double onset : m_onsets) {
        Feature f;
        f.hasTimestamp = true;
        f.timestamp = Vamp::RealTime::fromSeconds(onset / getSrate());
        result[OnsetsOutput].push_back(std::move(f));
    }
    m_onsets.clear();
}

OvOnsetTimes::FeatureSet OvOnsetTimes::process(const float *const *inputBuffers, Vamp::RealTime timestamp)
{
    if (!m_function || !m_picker) {
        reportNotInitialised("OvOnsetTimes");
        return FeatureSet();
    }
    const OnsetDetectionFunction::Value v = m_function->next(inputBuffers[0]);
    m_picker->push(v.rise, v.level, v.power, seconds(timestamp) * getSrate(), m_onsets);
    FeatureSet result;
    Feature function;
    function.values.push_back(float(v.rise));
    result[FunctionOutput].push_back(std::move(function));
    addOnsets(result);
    return result;
}

OvOnsetTimes::FeatureSet OvOnsetTimes::getRemainingFeatures()
{
    FeatureSet result;
    if (!m_picker) return result;
    m_picker->finish(m_onsets);
    addOnsets(result);
    return result;
}

} // namespace orvanta::plugins
