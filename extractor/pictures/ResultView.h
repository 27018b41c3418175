// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RESULT_VIEW_H
#define ORVANTA_RESULT_VIEW_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "AxisScale.h"
#include "BinAxis.h"
#include "ResultContext.h"

namespace orvanta::extract {

// What the pictures and pages show of a recording's result: its time span,
// each output's transform and settings, the name it goes by.
namespace ResultView {

// The recording's analysed span in its own time, reaching the last feature.
AxisScale timeSpan(const RecordingResult &result);
// The same before any feature: frames from startFrame on at rate.
AxisScale analysedSpan(int rate, int64_t startFrame, int64_t frames);

size_t transformIndex(const ResultContext &context, const OutputResult &output);
const std::map<std::string, float> &parameters(const ResultContext &context, size_t transform);
BinAxis binsOf(const ResultContext &context, const OutputResult &output);

// The recording's file name ("take1.wav").
std::string recordingName(const RecordingResult &result);
// "ovspectralflux:spectralfluxonsets".
std::string outputName(const OutputResult &output);
// The plugin's default parameter values.
const std::map<std::string, float> &defaults(const Transform &transform);
bool isDefault(const Transform &transform, const std::string &id, float value);
// The settings the user gave that differ from the defaults: "delta=0.6, step 512", or "default settings".
std::string givenSettings(const ResultContext &context, const OutputResult &output);

}

} // namespace orvanta::extract

#endif
