// SPDX-License-Identifier: GPL-2.0-or-later
#include "ResultView.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "FeatureTime.h"
#include "NumberText.h"
#include "PluginCatalog.h"

namespace orvanta::extract {

namespace ResultView {

namespace {

// Answers the questions that the pictures and the report share about a result: which time it
// spans, what its outputs are called, and which settings differ from the plugin's defaults. Both
// time spans pass through span, which makes an empty or backward one 1 second long, so that no
// axis has zero width. The settings path runs from an output to its transform's index, to the
// parameter values used, and compares those with defaults read from a plugin instance. These
// defaults are the one state kept between calls, in a table under a mutex.
AxisScale span(double start, double end) { return AxisScale(start, end > start ? end : start + 1); }

}

AxisScale timeSpan(const RecordingResult &result)
{
    const double start = result.rate > 0 ? double(result.startFrame) / result.rate : 0.0;
    double end = result.endSeconds();
    for (const OutputResult &o : result.outputs) {
        // A feature may be stamped after the last frame, and the axis then grows to hold it. The
        // start does not move for earlier ones.
        for (const auto &f : o.features) end = std::max(end, featureSeconds(f.timestamp));
    }
    return span(start, end);
}

AxisScale analysedSpan(int rate, int64_t startFrame, int64_t frames)
{
    // Without a rate frames have no time, and the span falls back to 0 to 1. Otherwise, 88200
    // frames from frame 44100 on at 44100 Hz span 1 to 3 seconds.
    if (rate <= 0) return span(0, 0);
    return span(double(startFrame) / rate, double(startFrame + frames) / rate);
}

size_t transformIndex(const ResultContext &c, const OutputResult &o) { return c.transformIndex(o); }

const std::map<std::string, float> &parameters(const ResultContext &c, size_t transform)
{
    return c.parameters(transform);
}

BinAxis binsOf(const ResultContext &c, const OutputResult &o) { return BinAxis::inContext(c, o); }

std::string recordingName(const RecordingResult &result)
{
    return std::filesystem::path(result.path).filename().string();
}

std::string outputName(const OutputResult &o)
{
    return (o.transform ? o.transform->name : std::string("?")) + ":" + o.descriptor.identifier;
}

const std::map<std::string, float> &defaults(const Transform &t)
{
    // Guards known. The returned reference outlives the lock: std::map entries stay in place when
    // others are inserted, and no entry is changed or erased once stored.
    static std::mutex mutex;
    static std::map<std::string, std::map<std::string, float>> known;
    const std::lock_guard<std::mutex> lock(mutex);
    auto found = known.find(t.key);
    if (found != known.end()) return found->second;
    std::map<std::string, float> values;
    // If no plugin can be created the map stays empty and is stored as such, so it is not tried
    // again, and isDefault then answers false for all its parameters.
    if (const auto plugin = PluginCatalog::instance().create(t.key, 44100)) {
        for (const auto &p : plugin->getParameterDescriptors()) values[p.identifier] = p.defaultValue;
    }
    return known[t.key] = values;
}

bool isDefault(const Transform &t, const std::string &id, float value)
{
    const auto &values = defaults(t);
    const auto found = values.find(id);
    // Exact comparison of floats. An identifier without a known default counts as not default, so
    // it is shown instead of hidden.
    return found != values.end() && found->second == value;
}

std::string givenSettings(const ResultContext &c, const OutputResult &o)
{
    const size_t t = transformIndex(c, o);
    // The index may lie past the list, for an output without a transform there.
    if (t >= c.transforms.size()) return "default settings";
    const Transform &transform = c.transforms[t];
    const auto &values = parameters(c, t);
    std::string text;
    for (const std::string &id : transform.given) {
        const auto found = values.find(id);
        // Naming a parameter is not enough: one given at its default value is left out, as is one
        // without a value in this result.
        if (found == values.end() || isDefault(transform, id, found->second)) continue;
        text += (text.empty() ? "" : ", ") + id + "=" + NumberText::shortest(found->second);
    }
    if (transform.block || transform.blockSeconds > 0) {
        // The block size used for this recording comes first; the transform's own is the fallback.
        // This matters for a size given in seconds, whose frames depend on the rate.
        text += (text.empty() ? "" : ", ") + std::string("block ")
                + std::to_string(t < c.result.blocks.size() ? c.result.blocks[t] : transform.block);
    }
    if (transform.step || transform.stepSeconds > 0) {
        text += (text.empty() ? "" : ", ") + std::string("step ")
                + std::to_string(t < c.result.steps.size() ? c.result.steps[t] : transform.step);
    }
    return text.empty() ? "default settings" : text;
}

}

} // namespace orvanta::extract
