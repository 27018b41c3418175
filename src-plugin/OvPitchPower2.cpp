// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvPitchPower2.h"

#include <cmath>
#include <iostream>

#include "OrvantaLevels.h"
#include "OrvantaMetadata.h"
#include "OrvantaParameterIds.h"
#include "OvPitchPower.h"

namespace orvanta::plugins {

namespace {
namespace Id = OrvantaParameterId;

// Writes a harmonic complex tone: sample n is the mean over h = 1 .. H of
// sin(2π h f0 n / sampleRate + φ), with φ = 0 (phase flag 0) or π/2.
void genSignal(float *output, double fundamental, int harmonics, double sampleRate, int count, int phaseFlag)
{
    const double twoPi = 6.283185307179586;
    // A quarter turn makes the sine a cosine, which gives process a second reference at right
    // angles to the first.
    const double phase = phaseFlag == 0 ? 0.0 : 1.5707963267948966;
    const int h = harmonics > 0 ? harmonics : 0;
    std::vector<double> theta(size_t(h), 0.0);
    std::vector<double> increment(static_cast<size_t>(h), 0.0);
    // The phase advance per sample grows in proportion to the harmonic number. At 44100 Hz a 441
    // Hz fundamental advances 2π/100 per sample and its second harmonic 2π/50.
    for (int j = 0; j < h; ++j) increment[size_t(j)] = twoPi * fundamental * (j + 1) / sampleRate;
    // Dividing by the number of harmonics keeps the tone within -1 to 1. With no harmonics the
    // amplitude is 0, which avoids a division by zero, and the output is all zeros.
    const double amplitude = h > 0 ? 1.0 / h : 0.0;
    for (int n = 0; n < count; ++n) {
        double s = 0.0;
        for (int j = 0; j < h; ++j) {
            s += amplitude * std::sin(theta[size_t(j)] + phase);
            theta[size_t(j)] += increment[size_t(j)];
            // Taking off a full turn leaves the sine unchanged and keeps its argument small. One
            // subtraction is enough as long as the harmonic lies below the sample rate.
            if (theta[size_t(j)] > twoPi) theta[size_t(j)] -= twoPi;
        }
        output[n] = float(s);
    }
}
}

static const char pitchPower2Marker[] ORVANTA_MARKER = "@@VampPluginID@OvPitchPower2@200701060@Apr 11 2016@@";

OvPitchPower2::OvPitchPower2(float inputSampleRate)
    : OrvantaPlugin(inputSampleRate), m_harmonics(5), m_sampleRate(inputSampleRate)
{
}

std::string OvPitchPower2::getMaker() const { return OrvantaMetadata::maker(); }
std::string OvPitchPower2::getCopyright() const { return OrvantaMetadata::copyright("2006"); }
int OvPitchPower2::getPluginVersion() const { return int(versionFromMarker(pitchPower2Marker)); }

size_t OvPitchPower2::getPreferredBlockSize() const { return sizeParameter(Id::windowSamples); }

size_t OvPitchPower2::getPreferredStepSize() const { return sizeParameter(Id::stepSamples); }

// There is no direct frequency parameter here, so the fundamental comes from pitch, cents and
// tuning alone.
OvPitchPower2::ParameterList OvPitchPower2::getParameterDescriptors() const { return OvPitchPower::pitchParameters(); }

OvPitchPower2::OutputList OvPitchPower2::getOutputDescriptors() const
{
    return OutputList{OvPitchPower::levelOutput("pitchpower2", "Pitch Power2", 1)};
}

bool OvPitchPower2::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    if (!storeInitialiseSizes(channels, stepSize, blockSize)) return false;
    // Both references need their full block length before genSignal writes that many samples
    // through the raw pointers.
    m_sineReference.assign(size_t(getBlockSize()), 0.0f);
    m_cosineReference.assign(size_t(getBlockSize()), 0.0f);
    m_harmonics = getParameterInt(Id::harmonics);
    const double f0 = OvPitchPower::pitchFrequency(*this);
    std::cerr << "Pitch Fundamental Frequency: " << f0 << std::endl;
    // The tones are computed once for the whole run, so a changed pitch or harmonic parameter
    // takes effect only at the next initialise.
    genSignal(m_sineReference.data(), f0, m_harmonics, m_sampleRate, getBlockSize(), 0);
    genSignal(m_cosineReference.data(), f0, m_harmonics, m_sampleRate, getBlockSize(), 1);
    return true;
}

OvPitchPower2::FeatureSet OvPitchPower2::process(const float *const *inputBuffers, Vamp::RealTime)
{
    if (getStepSize() < 1) {
        reportNotInitialised("OvPitchPower2");
        return FeatureSet();
    }
    const float *x = inputBuffers[0];
    const int n = getBlockSize();
    double s = 0.0;
    double c = 0.0;
    for (int i = 0; i < n; ++i) {
        // The product is formed in float and only the running sum is kept in double.
        s += double(x[i] * m_sineReference[size_t(i)]);
        c += double(x[i] * m_cosineReference[size_t(i)]);
    }
    // Adding the squares of both correlations makes the result largely independent of where the
    // tone is in its cycle when the block starts. Correlations of 3 and 4 give 25, just as 5 and 0
    // do.
    const double energy = s * s + c * c;
    FeatureSet result;
    result[0].push_back(singleValue(float(OrvantaLevels::amplitudeToDecibels(energy))));
    return result;
}

} // namespace orvanta::plugins
