// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_POWER_CURVE_H
#define OV_POWER_CURVE_H

#include <vector>

#include "OrvantaPlugin.h"
#include "OrvantaSmoother.h"
#include "OrvantaWindower.h"

namespace orvanta::plugins {

// Block power in decibels while processing; after the last block the
// smoothed power curve, its slope and the loudness-weighted slope.
class OvPowerCurve : public OrvantaPlugin
{
public:
    explicit OvPowerCurve(float inputSampleRate);

    std::string getIdentifier() const override { return "ovpowercurve"; }
    std::string getName() const override { return "Power Curve"; }
    std::string getDescription() const override { return "Power Curve"; }
    std::string getMaker() const override;
    std::string getCopyright() const override;
    int getPluginVersion() const override;

    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getPreferredBlockSize() const override;
    size_t getPreferredStepSize() const override;

    ParameterList getParameterDescriptors() const override;
    OutputList getOutputDescriptors() const override;

    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    void reset() override;
    FeatureSet process(const float *const *inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override;

    static double getMean(const std::vector<double> &values);
    static double getStandardDeviation(const std::vector<double> &values);

    // The curves derived from the whole run.
    struct Curves {
        std::vector<double> smoothed; // s[0 .. P-1]
        std::vector<double> slope;    // d[0 .. P-2]
        std::vector<double> product;  // slope times loudness weight
    };

protected:
    OvPowerCurve(float inputSampleRate, const char *className);

    Curves computeCurves() const;

    // Adds the outputs that follow the four power curves; none here.
    virtual void appendCurveOutputs(FeatureSet &, const Curves &) const {}

    // Timestamp of index i for the block-centre outputs (1 and 2 use a
    // step offset of 0 and 0.5) and for the quarter-block outputs (3 on).
    Vamp::RealTime centreTime(int i, double stepOffset) const;
    Vamp::RealTime quarterBlockTime(int i) const;

private:
    static Vamp::RealTime durationTime(double seconds);
    size_t millisecondsToSamples(const char *parameter) const;

    const char *m_className;
    OrvantaSmoother::Direction m_smoothing;
    OrvantaWindower m_windower;
    bool m_weighted; // a window other than the rectangular one weights the power
    double m_windowScale;
    std::vector<double> m_powerHistory;
    Vamp::RealTime m_firstBlockTime; // timestamp of the run's first block
};

} // namespace orvanta::plugins

#endif
