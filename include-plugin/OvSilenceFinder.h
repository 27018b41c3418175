// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_SILENCE_FINDER_H
#define OV_SILENCE_FINDER_H

#include "OvPowerCurve.h"

namespace orvanta::plugins {

// The power curve's four outputs plus a silence finder function: large
// where the level is low (not below -80 dB) and steady over the next 30
// frames.
class OvSilenceFinder : public OvPowerCurve
{
public:
    explicit OvSilenceFinder(float inputSampleRate);

    std::string getIdentifier() const override { return "ovsilencefinder"; }
    std::string getName() const override { return "Silence Finder"; }
    std::string getDescription() const override { return "Silence Finder"; }
    int getPluginVersion() const override;

    OutputList getOutputDescriptors() const override;

    // The silence function of a run's curves: one value per frame that has
    // a full look-ahead of 30 frames.
    static std::vector<double> silenceFunction(const Curves &curves);

protected:
    void appendCurveOutputs(FeatureSet &result, const Curves &curves) const override;
};

} // namespace orvanta::plugins

#endif
