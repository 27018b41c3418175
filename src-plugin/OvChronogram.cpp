// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvChronogram.h"

#include <algorithm>
#include <cmath>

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
constexpr char channelView[] = "channelview";
constexpr char chroma[] = "chroma";
constexpr char frequency[] = "frequency";
constexpr char octave[] = "octave";
constexpr char sensitivity[] = "sensitivity";
constexpr char verticalPeriod[] = "verticalperiod";
}
}

namespace {
// Entries of the contrast lookup table over the sample range.
const int tableSize = 2001;
}

// getPluginVersion reads the reported version out of this text, so its layout must stay readable
// to versionFromMarker.
static const char chronogramMarker[] ORVANTA_MARKER = "@@VampPluginID@OvChronogram@200605270@Apr 11 2016@@";

// Starts in the stereo view (-2) with a table of zeros; initialise sets the real view and fills
// the table.
OvChronogram::OvChronogram(float inputSampleRate)
    : OrvantaPlugin(inputSampleRate), m_channelView(-2), m_secondChannel(0), m_lookupTable(size_t(tableSize), 0.0f)
{
}

std::string OvChronogram::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvChronogram::getCopyright() const { return OrvantaMetadata::copyright("2006"); }
int OvChronogram::getPluginVersion() const { return int(versionFromMarker(chronogramMarker)); }

// One block is one vertical period, as process turns each block into one column. A chosen chroma
// wins over the frequency, and a chosen frequency wins over the period in samples. At 44100 Hz a
// frequency of 440 gives 44100 / 440 = 100.23, so 100 samples.
size_t OvChronogram::getPreferredBlockSize() const
{
    const float rate = getSrate();
    float period;
    if (isParameterAtDefault(Id::chroma)) {
        // The default frequency is 0, so testing for the default first keeps that zero out of the
        // division.
        if (isParameterAtDefault(Id::frequency)) period = getParameterFloat(Id::verticalPeriod);
        else period = rate / getParameterFloat(Id::frequency);
    } else {
        const int chroma = getParameterInt(Id::chroma);
        const int octave = getParameterInt(Id::octave);
        // The MIDI note of the chroma (0 for C) in the octave (4 for A4's).
        const int note = chroma + 12 * (octave + 1);
        const float frequency = float(OrvantaMidiNotes::frequency(note));
        period = rate / frequency;
    }
    // Both limits come from the vertical period parameter, 1 to 10000 samples. At 44100 Hz a
    // frequency of 2 would need 22050 samples and is cut to 10000.
    period = std::min(period, getParameterMax(Id::verticalPeriod));
    period = std::max(period, getParameterMin(Id::verticalPeriod));
    return OrvantaRounding::truncateToSize(double(period) + 0.5);
}

// A step equal to the block makes successive columns follow one another without overlap or gap.
size_t OvChronogram::getPreferredStepSize() const { return getPreferredBlockSize(); }

OvChronogram::ParameterList OvChronogram::getParameterDescriptors() const
{
    ParameterList list;
    list.push_back(describeParameter(Id::verticalPeriod, "Vertical period", "samples", 1, 10000, 100, true));
    list.push_back(describeParameter(Id::frequency, "or Frequency", "Hz", 0, 10000, 0, false));
    // The last value, 12, has an empty label and is the default: it stands for no chroma, which
    // getPreferredBlockSize tests before it looks at the frequency.
    list.push_back(describeParameter(Id::chroma, "or Chroma", "", 0, 12, 12, true,
                                     {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", ""}));
    list.push_back(describeParameter(Id::octave, "+ Octave", "", -1, 9, 0, true,
                                     {"-1", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    // The labels run upward from the minimum: -2 stereo, -1 difference, 0 left, 1 right. From 0
    // up, the value is used directly as a channel index.
    list.push_back(describeParameter(Id::channelView, "Channel view", "", -2, 1, -2, true,
                                     {"stereo", "stereo difference", "left channel", "right channel"}));
    list.push_back(describeParameter(Id::sensitivity, "Sensitivity", "", 0, 1, 0, false));

    return list;
}

OvChronogram::OutputList OvChronogram::getOutputDescriptors() const
{
    OutputDescriptor d;
    d.identifier = "chronogram";
    d.name = "Chronogram";
    d.unit = "";
    d.hasFixedBinCount = true;
    const size_t block = size_t(getBlockSize());
    // Has to match the number of values process pushes: the stereo view stacks all channels, so a
    // block of 100 with two channels gives 200 bins, while the other views give 100.
    d.binCount = getParameterInt(Id::channelView) == -2 ? block * size_t(getChannelCount()) : block;
    d.hasKnownExtents = false;
    d.isQuantized = false;
    d.sampleType = OutputDescriptor::OneSamplePerStep;
    return OutputList{d};
}

// Fills n entries with a contrast curve for inputs from -1 to 1. Sensitivity is clamped to 0..1,
// and 0 gives a straight line.
void OvChronogram::buildLookupTable(float *table, int n, float sensitivity)
{
    double s = sensitivity;
    if (s > 1) s = 1;
    if (s < 0) s = 0;
    // A single entry would make the divisor n - 1 zero below.
    if (n < 2) {
        for (int i = 0; i < n; ++i) table[i] = 0.0f;
        return;
    }
    const double pi = 3.141592653589793;
    // The curve's width shrinks as sensitivity grows but never falls below 0.005: sensitivity 0.5
    // gives about 0.075, and 1 gives 0.005.
    const double d = 0.84 * (1 - std::pow(s, 0.125)) + 0.005;
    const double limit = OrvantaLogistic::value(1, d);
    for (int i = 0; i < n; ++i) {
        // Spreads the indexes evenly over -1..1: with 2001 entries, index 0 is -1, index 1000 is 0
        // and index 2000 is 1.
        const double x = 2.0 * i / (n - 1) - 1;
        if (s == 0) {
            table[i] = float(x);
            continue;
        }
        // The divisor equals the numerator at x = 1, and the sine term vanishes there, so the
        // curve ends at 1 for every sensitivity.
        const double sigma = OrvantaLogistic::value(x, d);
        table[i] = float((sigma + limit * std::sin(x * d) - 0.5) / (limit + limit * std::sin(d) - 0.5)
                         - 0.04 * std::sin(pi * x));
    }
}

// Maps -range..range onto the table, with silence in the middle: for range 1, a value of 0 gives
// index 1000 and 0.5 gives 1500. The range must be above zero, since it is a divisor.
int OvChronogram::lookupIndex(float value, float range)
{
    // NaN reads as silence; values beyond the range are clamped, so the
    // index never leaves the table.
    double v = std::isnan(value) ? 0.0 : double(value);
    if (v < -range) v = -range;
    if (v > range) v = range;
    const float position = (range + float(v)) / (2 * range) * float(tableSize - 1);
    const int index = int(position);
    return std::min(std::max(index, 0), tableSize - 1);
}

// The sizes are stored first because the later steps read them back. The view and the sensitivity
// are taken here, so process does not see a later parameter change until the next initialise.
bool OvChronogram::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    // A column never holds more than one step of samples.
    setBlockSize(std::min(getStepSize(), getBlockSize()));
    m_channelView = getParameterInt(Id::channelView);
    // A right channel view on mono input falls back to channel 0. The views -2 and -1 lie below
    // any channel count and pass unchanged.
    if (m_channelView >= getChannelCount()) m_channelView = getChannelCount() - 1;
    // With one channel the difference view subtracts the channel from itself, giving a flat column
    // instead of reading a missing buffer.
    m_secondChannel = getChannelCount() >= 2 ? 1 : 0;
    buildLookupTable(m_lookupTable.data(), tableSize, getParameterFloat(Id::sensitivity));
    return true;
}

OvChronogram::FeatureSet OvChronogram::process(const float *const *inputBuffers, Vamp::RealTime)
{
    if (getStepSize() < 1) {
        reportNotInitialised("OvChronogram");
        return FeatureSet();
    }
    const int block = getBlockSize();
    const int channels = getChannelCount();
    Feature column;
    if (m_channelView == -2) {
        column.values.reserve(size_t(block) * size_t(channels));
        // Channels and samples both run backwards, so the first sample of the first channel ends
        // in the highest bin. With two channels and a block of 100, bins 0 to 99 hold the second
        // channel and bins 100 to 199 the first.
        for (int c = channels - 1; c >= 0; --c) {
            for (int i = block - 1; i >= 0; --i) column.values.push_back(lookup(inputBuffers[c][i], 1));
        }
    } else if (m_channelView == -1) {
        column.values.reserve(size_t(block));
        const float *first = inputBuffers[0];
        const float *second = inputBuffers[m_secondChannel];
        // Two samples within -1..1 can differ by up to 2, hence the wider range.
        for (int i = block - 1; i >= 0; --i) column.values.push_back(lookup(first[i] - second[i], 2));
    } else {
        column.values.reserve(size_t(block));
        const float *samples = inputBuffers[m_channelView];
        for (int i = block - 1; i >= 0; --i) column.values.push_back(lookup(samples[i], 1));
    }
    FeatureSet result;
    result[0].push_back(std::move(column));
    return result;
}

} // namespace orvanta::plugins
