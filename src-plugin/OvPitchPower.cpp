// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvPitchPower.h"

#include <cmath>
#include <iostream>

#include "OrvantaLevels.h"
#include "OrvantaMetadata.h"
#include "OrvantaMidiNotes.h"
#include "OrvantaParameterIds.h"
#include "OrvantaRounding.h"

namespace orvanta::plugins {

namespace {
// The parameter identifiers this file declares and reads.
namespace Id {
using namespace OrvantaParameterId;
constexpr char cents[] = "cents";
constexpr char freq[] = "freq";
constexpr char pitch[] = "pitch";
constexpr char tuning[] = "tuning";
}
}

// getPluginVersion derives its number from this text through versionFromMarker, so an edit here
// changes the version a host is told.
static const char pitchPowerMarker[] ORVANTA_MARKER = "@@VampPluginID@OvPitchPower@200701060@Apr 11 2016@@";

// Five harmonics match the default of the Harmonics parameter, so the descriptors describe a
// five-bin second output until initialise reads the real value. The transform length set here is a
// starting value that initialise raises for longer blocks.
OvPitchPower::OvPitchPower(float inputSampleRate)
    : OrvantaPlugin(inputSampleRate), m_harmonics(5), m_method(0),
      m_transformSize(OrvantaMidiNotes::pitchTransformLength)
{
}

std::string OvPitchPower::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvPitchPower::getCopyright() const { return OrvantaMetadata::copyright("2006"); }
int OvPitchPower::getPluginVersion() const { return int(versionFromMarker(pitchPowerMarker)); }

size_t OvPitchPower::getPreferredBlockSize() const { return sizeParameter(Id::windowSamples); }

size_t OvPitchPower::getPreferredStepSize() const { return sizeParameter(Id::stepSamples); }

// OvPitchPower2 returns this same list as its complete parameter set, so a parameter added or
// changed here appears in both plugins. Parameters that belong to this plugin alone are appended
// in getParameterDescriptors instead.
OvPitchPower::ParameterList OvPitchPower::pitchParameters()
{
    ParameterList list;
    list.push_back(describeParameter(Id::windowSamples, "Window Size", "samples", 2, 10000, 2048, true));
    list.push_back(describeParameter(Id::stepSamples, "Step Size", "samples", 2, 30000, 441, true));
    list.push_back(describeParameter(Id::harmonics, "Harmonics", "", 0, 100, 5, true));
    std::vector<std::string> notes;
    // Vamp pairs value names with quantized steps in order, so the names must span the same 0 to
    // 127 range as the parameter below.
    OrvantaMidiNotes::generateMidiNoteList(notes, 0, 127);
    list.push_back(describeParameter(Id::pitch, "Pitch", "", 0, 127, 67, true, notes));
    list.push_back(describeParameter(Id::cents, "Cents", "cent", -100, 100, 0, false));
    list.push_back(describeParameter(Id::tuning, "A4 Tuning", "Hz", 20, 1000, 440, false));

    return list;
}

OvPitchPower::ParameterList OvPitchPower::getParameterDescriptors() const
{
    ParameterList list = pitchParameters();
    // The default of -1 means that no frequency is given and the note, cents and tuning decide.
    // Zero already counts as a given frequency: it makes the spacing 0 and puts every harmonic in
    // bin 0.
    list.push_back(describeParameter(Id::freq, "or\nFundamental\nFrequency", "Hz", -1, 10000, -1, false));
    list.push_back(describeParameter(Id::method, "Method", "", 0, 1, 0, true, {"Addition", "Multiplication"}));
    return list;
}

OvPitchPower::OutputDescriptor OvPitchPower::levelOutput(const char *identifier, const char *name, size_t bins)
{
    OutputDescriptor d;
    d.identifier = identifier;
    d.name = name;
    d.unit = "db";
    d.hasFixedBinCount = true;
    d.binCount = bins;
    d.hasKnownExtents = false;
    d.isQuantized = false;
    d.sampleType = OutputDescriptor::OneSamplePerStep;
    return d;
}

OvPitchPower::OutputList OvPitchPower::getOutputDescriptors() const
{
    // The second bin count follows m_harmonics, which initialise updates. A negative count is
    // treated as 0, the same rule that sizes the bin list there.
    return OutputList{levelOutput("pitchpower", "Pitch Power", 1),
                      levelOutput("harmonicpowers", "Harmonic Powers", size_t(m_harmonics > 0 ? m_harmonics : 0))};
}

// The plugin is passed in so that OvPitchPower2 can apply the same conversion to its own parameter
// values.
double OvPitchPower::pitchFrequency(const OrvantaPlugin &plugin)
{
    return OrvantaMidiNotes::frequency(plugin.getParameterDouble(Id::pitch), plugin.getParameterDouble(Id::cents),
                                       plugin.getParameterDouble(Id::tuning));
}

bool OvPitchPower::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    // The sizes are stored first because the code below reads the block size back through
    // getBlockSize.
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    m_harmonics = getParameterInt(Id::harmonics);
    m_method = getParameterInt(Id::method);
    const double freq = getParameterDouble(Id::freq);
    double f0 = freq;
    if (freq < 0) {
        f0 = pitchFrequency(*this);
        std::cerr << "Pitch Fundamental Frequency: " << f0 << std::endl;
    }
    // The transform must be at least as long as the block, so a longer block raises the length to
    // its own size.
    if (getBlockSize() > m_transformSize) m_transformSize = getBlockSize();
    const int n = m_transformSize;
    // This is the fundamental's position in fractional bins, since one bin spans the sample rate
    // divided by n. With 440 Hz, n = 4096 and 44100 Hz it is about 40.87.
    const double spacing = f0 * n / double(getSrate());

    const int count = m_harmonics > 0 ? m_harmonics : 0;
    m_harmonicBins.resize(size_t(count));
    std::cerr << "Transform size: " << n << std::endl;
    std::cerr << "Bins:\t";
    for (int i = 0; i < count; ++i) {
        // Each harmonic is rounded from the exact spacing rather than from a rounded fundamental,
        // so the error does not grow with the harmonic number. With a spacing of 40.87 the fifth
        // harmonic is at 204.3 and gets bin 204, whereas five times the rounded bin 41 would give
        // 205.
        m_harmonicBins[size_t(i)] = OrvantaRounding::truncateToInt(spacing * (i + 1) + 0.5);
        std::cerr << m_harmonicBins[size_t(i)];
        if (i + 1 < count) std::cerr << "\t";
        std::cerr << std::endl;
    }
    // Every diagnostic is a whole line, also with no harmonic to list.
    if (count == 0) std::cerr << std::endl;

    // The few harmonic bins are summed directly from the windowed block:
    // the same magnitudes as the n-point transform's, for a fraction of it.
    m_windower.setSize(getBlockSize());
    m_windower.makeWindow("BlackmanHarris4_92");
    // The probe is handed the window's data, so the window has to be sized and filled before this
    // call.
    m_probe.prepare(m_harmonicBins, n, getBlockSize(), m_windower.data());
    m_magnitudes.assign(size_t(count), 0.0);
    return true;
}

OvPitchPower::FeatureSet OvPitchPower::process(const float *const *inputBuffers, Vamp::RealTime)
{
    // A step size below 1 means no successful initialise has stored one, so the call is reported
    // and yields no features.
    if (getStepSize() < 1) {
        reportNotInitialised("OvPitchPower");
        return FeatureSet();
    }
    // Only the first channel is measured.
    m_probe.magnitudes(inputBuffers[0], m_magnitudes);

    double combined;
    // Multiplication takes the geometric mean of the nonzero magnitudes, because a single zero
    // would wipe out the whole product. Magnitudes 4, 0 and 1 give a product of 4 from two used
    // values, hence 2. With one used value the product is already the mean and no root is taken.
    if (m_method == 1) {
        combined = 1.0;
        int used = 0;
        for (double m : m_magnitudes) {
            if (m != 0.0) {
                combined *= m;
                ++used;
            }
        }
        if (used >= 2) combined = std::pow(combined, 1.0 / used);
    } else {
        // Every method value other than 1 ends up here and gives the plain sum, which is 0 with no
        // harmonics.
        combined = 0.0;
        for (double m : m_magnitudes) combined += m;
    }

    FeatureSet result;
    // The result keys 0 and 1 follow the order of the list in getOutputDescriptors, so both must
    // change together.
    result[0].push_back(singleValue(float(OrvantaLevels::amplitudeToDecibels(combined))));
    Feature harmonicLevels;
    for (double m : m_magnitudes) harmonicLevels.values.push_back(float(OrvantaLevels::amplitudeToDecibels(m)));
    result[1].push_back(std::move(harmonicLevels));
    return result;
}

} // namespace orvanta::plugins
