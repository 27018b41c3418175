// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaPlugin.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <utility>

#include "OrvantaBinRules.h"
#include "OrvantaParameterIds.h"
#include "OrvantaRounding.h"

namespace orvanta {

namespace {
namespace Id = OrvantaParameterId;
}

// Gives Vamp plugins a common base: step, block and channel sizes, timestamps derived from them,
// ready-made descriptors and features, and a parameter store addressed by name. Each object takes
// an index in the shared static registry when constructed and gives it back when destroyed. Its
// record is filled on first use from the plugin's descriptors, after which a name leads to an
// index into parallel lists of values and flags. The sizes start at zero, so they have to be set
// before the timestamp helpers give useful results.
ParameterRegistry OrvantaPlugin::paramdata;

// m_record is looked up through m_paramIndex, and C++ initialises members in declaration order, so
// m_paramIndex has to be declared first. The record is not filled here, because a virtual call
// from this constructor could not reach a derived getParameterDescriptors.
OrvantaPlugin::OrvantaPlugin(float inputSampleRate)
    : Vamp::Plugin(inputSampleRate), m_paramIndex(paramdata.append()), m_record(paramdata.record(m_paramIndex)),
      m_blockSize(0), m_stepSize(0), m_channelCount(0), m_initialiseFrozen(0)
{
}

OrvantaPlugin::~OrvantaPlugin() { paramdata.release(m_paramIndex); }

// Returns 1 when the size is stored, 0 when m_initialiseFrozen is set and the old size stays. The
// range is checked in storeInitialiseSizes, not here.
int OrvantaPlugin::setBlockSize(int size)
{
    if (m_initialiseFrozen) return 0;
    m_blockSize = size;
    return 1;
}

int OrvantaPlugin::setStepSize(int size)
{
    if (m_initialiseFrozen) return 0;
    m_stepSize = size;
    return 1;
}

int OrvantaPlugin::setChannelCount(int count)
{
    if (m_initialiseFrozen) return 0;
    m_channelCount = count;
    return 1;
}

Vamp::RealTime OrvantaPlugin::positionTimestampInBlock(Vamp::RealTime t, double fraction) const
{
    return t + Vamp::RealTime::fromSeconds((fraction * double(m_blockSize)) / double(getSrate()));
}

Vamp::RealTime OrvantaPlugin::centerTimestampInBlock(Vamp::RealTime t) const
{
    return positionTimestampInBlock(t, 0.5);
}

Vamp::RealTime OrvantaPlugin::positionTimestampInStep(Vamp::RealTime t, double fraction) const
{
    return t + Vamp::RealTime::fromSeconds((fraction * double(m_stepSize)) / double(getSrate()));
}

Vamp::RealTime OrvantaPlugin::centerTimestampInStep(Vamp::RealTime t) const { return positionTimestampInStep(t, 0.5); }

// Moves t back half a step and forward half a block. With a step of 480 and a block of 960 at
// 48000 Hz that is -0.005 s + 0.01 s, so 0.005 s later.
Vamp::RealTime OrvantaPlugin::frameTime(Vamp::RealTime t) const
{
    const double rate = getSrate();
    return t - Vamp::RealTime::fromSeconds(0.5 * m_stepSize / rate)
           + Vamp::RealTime::fromSeconds(0.5 * m_blockSize / rate);
}

// Checks all three arguments before storing any, so a false return leaves the earlier sizes
// untouched.
bool OrvantaPlugin::storeInitialiseSizes(size_t channels, size_t step, size_t block)
{
    if (channels < getMinChannelCount() || channels > getMaxChannelCount()) return false;
    if (step == 0 || block == 0) return false;
    // Sizes beyond the int range cannot be addressed by the int members.
    const size_t largest = size_t(std::numeric_limits<int>::max());
    if (step > largest || block > largest) return false;
    setChannelCount(int(channels));
    setStepSize(int(step));
    setBlockSize(int(block));
    return true;
}

OrvantaPlugin::ParameterDescriptor OrvantaPlugin::describeParameter(const char *identifier, const std::string &name,
                                                                    const char *unit, float minimum, float maximum,
                                                                    float defaultValue, bool quantized,
                                                                    const std::vector<std::string> &valueNames)
{
    ParameterDescriptor d;
    d.identifier = identifier;
    d.name = name;
    d.unit = unit;
    d.minValue = minimum;
    d.maxValue = maximum;
    d.defaultValue = defaultValue;
    d.isQuantized = quantized;
    d.quantizeStep = quantized ? 1 : 0;
    d.valueNames = valueNames;
    return d;
}

OrvantaPlugin::Feature OrvantaPlugin::timedFeature(Vamp::RealTime t, double value)
{
    Feature f;
    f.hasTimestamp = true;
    f.timestamp = t;
    f.values.push_back(float(value));
    return f;
}

OrvantaPlugin::Feature OrvantaPlugin::singleValue(double value)
{
    Feature f;
    f.values.push_back(float(value));
    return f;
}

// The Hz maxima follow the sample rate, 22050 at 44100 Hz. A plugin that calls bandBins has to
// declare these four, as reading an undeclared one aborts in a debug build.
OrvantaPlugin::ParameterList OrvantaPlugin::bandParameters() const
{
    const float nyquist = float(double(getSrate()) / 2);
    return ParameterList{describeParameter(Id::minBin, "Min spectral bin", "bin", 0, 30000, 0, true),
                         describeParameter(Id::minFreq, "         or in Hz:", "Hz", 0, nyquist, 0, false),
                         describeParameter(Id::maxBin, "Max spectral bin", "bin", 0, 30000, 2048, true),
                         describeParameter(Id::maxFreq, "         or in Hz:", "Hz", 0, nyquist, 0, false)};
}

void OrvantaPlugin::bandBins(int n, int &minBin, int &maxBin) const
{
    minBin = getParameterInt(Id::minBin);
    maxBin = getParameterInt(Id::maxBin);
    OrvantaBinRules::bandBins(getSrate(), n, getParameterFloat(Id::minFreq), getParameterFloat(Id::maxFreq), minBin,
                              maxBin);
}

size_t OrvantaPlugin::sizeParameter(const std::string &name) const
{
    const int size = getParameterInt(name);
    // A negative int would turn into a huge size_t, so zero and below give 0.
    return size > 0 ? size_t(size) : 0;
}

OrvantaPlugin::OutputDescriptor OrvantaPlugin::spectrogramOutput(std::vector<std::string> binNames, bool compressed)
{
    OutputDescriptor d;
    d.identifier = "spectrogram";
    d.name = "Spectrogram";
    d.unit = "bin";
    d.hasFixedBinCount = true;
    // Has to come before the move below, which takes the entries out of binNames.
    d.binCount = binNames.size();
    d.binNames = std::move(binNames);
    d.hasKnownExtents = compressed;
    if (compressed) {
        d.minValue = 0;
        d.maxValue = 1;
    }
    d.isQuantized = false;
    d.sampleType = OutputDescriptor::OneSamplePerStep;
    return d;
}

void OrvantaPlugin::reportNotInitialised(const std::string &className)
{
    std::cerr << "ERROR: " << className << "::process: " << className << " has not been initialized" << std::endl;
}

unsigned int OrvantaPlugin::versionFromMarker(const char *marker)
{
    if (marker[0] != '@') {
        std::cerr << marker << std::endl;
        return 0;
    }
    // "@@VampPluginID@<name>@<digits>@<date>@@": the digits follow the third '@'
    // after the leading pair.
    const char *p = marker;
    int seen = 0;
    // Stops just past the fourth '@' counted from the start: in "@@VampPluginID@x@3@d@@" that is
    // the 3, and atol reads on to the next '@'. With fewer than four, p ends at the terminator and
    // the result is 0.
    while (*p && seen < 4) {
        if (*p == '@') ++seen;
        ++p;
    }
    return (unsigned int)(std::atol(p));
}

// ---- parameter database ------------------------------------------------

ParameterRecord &OrvantaPlugin::database() const
{
    // Building here guarantees filled lists before an accessor indexes them.
    // getParameterDescriptors must not read a parameter while the record is unbuilt, because that
    // would come back to this line without end.
    if (!m_record->initialised) buildParameterRecord(getParameterDescriptors());
    return *m_record;
}

// Position i means the same parameter in descriptors, values, modified and frozen, so these lists
// must grow together.
void OrvantaPlugin::buildParameterRecord(const ParameterList &list) const
{
    ParameterRecord &db = *m_record;
    if (db.initialised) return;
    db.initialised = true;
    db.descriptors = list;
    db.names.clear();
    db.values.clear();
    db.modified.clear();
    db.frozen.clear();
    for (size_t i = 0; i < db.descriptors.size(); ++i) {
        ParameterDescriptor &d = db.descriptors[i];
        // A default outside its range is pulled to the nearer bound, and the descriptor is
        // corrected too, so value and default start out equal.
        double value = d.defaultValue;
        if (value < d.minValue) value = d.minValue;
        else if (value > d.maxValue) value = d.maxValue;
        d.defaultValue = float(value);
        // Kept as the double of a float, as in setParameter, so that isParameterAtDefault can
        // compare exactly.
        db.values.push_back(double(d.defaultValue));
        db.modified.push_back(false);
        db.frozen.push_back(false);
        db.names.insert({d.identifier, int(i)});
    }
}

int OrvantaPlugin::getIndex(const std::string &name) const
{
    const ParameterRecord &db = database();
    auto it = db.names.find(name);
    return it == db.names.end() ? -1 : it->second;
}

int OrvantaPlugin::readIndex(const std::string &name) const
{
    const int i = getIndex(name);
#ifndef NDEBUG
    // A plugin reading a parameter it never declared would silently get
    // the neutral value: in a debug build that stops the program here.
    // Hosts asking through getParameter still get the neutral value.
    if (i < 0) {
        std::cerr << "ERROR: " << getIdentifier() << " reads the parameter \"" << name
                  << "\", which it does not declare" << std::endl;
        std::abort();
    }
#endif
    return i;
}

float OrvantaPlugin::getParameter(std::string name) const
{
    int i = getIndex(name);
    return i < 0 ? 0.0f : float(database().values[i]);
}

// An accepted value is clamped but not rounded: with a range of 0 to 30000, 50000 is stored as
// 30000, while 2.6 stays 2.6 until getParameterInt turns it into 3.
void OrvantaPlugin::setParameter(std::string name, float value)
{
    int i = getIndex(name);
    if (i < 0) return;
    ParameterRecord &db = database();
    if (db.frozen[i]) return;
    // A NaN has no place in any range and would reach integer conversions
    // later on: it is refused like a frozen parameter, leaving the value.
    if (std::isnan(value)) return;
    const ParameterDescriptor &d = db.descriptors[i];
    if (value < d.minValue) value = d.minValue;
    else if (value > d.maxValue) value = d.maxValue;
    db.values[i] = double(value);
    std::cerr << "Setting " << name << " to " << value << std::endl;
    // The flag is not cleared on the way back: after a change and a return to the default,
    // wasParameterChanged stays true while isParameterAtDefault is true again.
    if (value != d.defaultValue) db.modified[i] = true;
}

float OrvantaPlugin::getParameterFloat(std::string name) const
{
    const int i = readIndex(name);
    return i < 0 ? 0.0f : float(database().values[i]);
}

double OrvantaPlugin::getParameterDouble(std::string name) const { return double(getParameterFloat(name)); }

int OrvantaPlugin::getParameterInt(std::string name) const
{
    const int i = readIndex(name);
    return i < 0 ? 0 : OrvantaRounding::roundHalfAwayFromZero(database().values[i]);
}

bool OrvantaPlugin::wasParameterChanged(std::string name) const
{
    const int i = readIndex(name);
    return i < 0 ? false : bool(database().modified[i]);
}

std::string OrvantaPlugin::getParameterString(std::string name) const
{
    const int i = readIndex(name);
    if (i < 0) return std::string();
    const ParameterRecord &db = database();
    const ParameterDescriptor &d = db.descriptors[i];
    if (d.valueNames.empty() || !d.isQuantized || d.quantizeStep <= 0) return std::string();
    const double n = double(d.valueNames.size());
    // The added 1 counts both ends of the range. With values 0 to 4 and five names, 3 gives
    // trunc(5 * 3 / 5 + 0.5) = 3, the fourth name, and 2.6 gives trunc(3.1) = 3 as well.
    const float span = d.maxValue - d.minValue + 1.0f;
    const double position = std::trunc(n * (db.values[i] - double(d.minValue)) / double(span) + 0.5);
    // Written as a negation so that a NaN fails too.
    if (!(position >= 0 && position < n)) return std::string();
    return d.valueNames[size_t(position)];
}

float OrvantaPlugin::getParameterMin(std::string name) const
{
    const int i = readIndex(name);
    return i < 0 ? 0.0f : database().descriptors[i].minValue;
}

float OrvantaPlugin::getParameterMax(std::string name) const
{
    const int i = readIndex(name);
    return i < 0 ? 0.0f : database().descriptors[i].maxValue;
}

float OrvantaPlugin::getParameterDefault(std::string name) const
{
    const int i = readIndex(name);
    return i < 0 ? 0.0f : database().descriptors[i].defaultValue;
}

int OrvantaPlugin::getParameterDefaultInt(std::string name) const
{
    const int i = readIndex(name);
    return i < 0 ? 0 : OrvantaRounding::roundHalfAwayFromZero(database().descriptors[i].defaultValue);
}

bool OrvantaPlugin::isParameterAtDefault(std::string name) const
{
    const int i = readIndex(name);
    if (i < 0) return false;
    const ParameterRecord &db = database();
    return double(db.descriptors[i].defaultValue) == db.values[i];
}

// An unknown name counts as frozen, in line with setParameter, which cannot change it either.
bool OrvantaPlugin::isParameterFrozen(std::string name) const
{
    int i = getIndex(name);
    return i < 0 ? true : bool(database().frozen[i]);
}

bool OrvantaPlugin::isValid(std::string name) const { return getIndex(name) >= 0; }

void OrvantaPlugin::freezeParameter(std::string name)
{
    int i = getIndex(name);
    if (i >= 0) database().frozen[i] = true;
}

void OrvantaPlugin::unfreezeParameter(std::string name)
{
    int i = getIndex(name);
    if (i >= 0) database().frozen[i] = false;
}

void OrvantaPlugin::freezeAllParameters()
{
    // Going through database() matters: on an unbuilt record the frozen list would be empty and
    // nothing would be locked.
    ParameterRecord &db = database();
    for (size_t i = 0; i < db.frozen.size(); ++i) db.frozen[i] = true;
}

void OrvantaPlugin::unfreezeAllParameters()
{
    ParameterRecord &db = database();
    for (size_t i = 0; i < db.frozen.size(); ++i) db.frozen[i] = false;
}

} // namespace orvanta
