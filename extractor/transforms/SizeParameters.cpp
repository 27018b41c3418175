// SPDX-License-Identifier: GPL-2.0-or-later
#include "SizeParameters.h"

#include <algorithm>
#include <sstream>

#include "PluginMessages.h"
#include "TransformSettings.h"

namespace orvanta::extract {

namespace SizeParameters {

namespace {

using Descriptor = Vamp::Plugin::ParameterDescriptor;

const int probeRate = 44100;

struct Preferred {
    size_t block = 0;
    size_t step = 0;
};

Preferred preferredWith(Vamp::Plugin &plugin, const std::string &id, float value)
{
    plugin.setParameter(id, value);
    return {plugin.getPreferredBlockSize(), plugin.getPreferredStepSize()};
}

void setGiven(Vamp::Plugin &plugin, const Transform &t, const Vamp::Plugin::ParameterList &parameters)
{
    for (const std::string &id : t.given) {
        if (const Descriptor *p = TransformSettings::descriptorOf(parameters, id))
            plugin.setParameter(id, valueAt(t, *p, probeRate));
    }
}

// Values beside a given one, inside the parameter's range: a quantum
// either way for a quantized parameter (a size counted in samples moves with
// each sample), 1% and 10% either way otherwise (a duration or a frequency
// moves a size only past its rounding).
std::vector<float> neighbours(const Descriptor &p, float value)
{
    std::vector<float> out;
    const auto add = [&](float v) {
        if (v >= p.minValue && v <= p.maxValue && v != value) out.push_back(v);
    };
    if (p.isQuantized && p.quantizeStep > 0) {
        add(value - p.quantizeStep);
        add(value + p.quantizeStep);
    } else {
        for (float share : {0.01f, 0.1f}) {
            add(value * (1 - share));
            add(value * (1 + share));
        }
    }
    return out;
}

// A given parameter sets a size when the size follows it at the value
// given, the other given values held: so one given at its default counts as
// any other value does, while a transform size far above the window it
// holds, or the chronogram's period beside a frequency that overrides it,
// does not.
void findRoles(Vamp::Plugin &plugin, Transform &t)
{
    const Vamp::Plugin::ParameterList parameters = plugin.getParameterDescriptors();
    // Every given value first: a size may follow one parameter only for
    // some values of another.
    setGiven(plugin, t, parameters);
    std::vector<std::string> block, step;
    for (const std::string &id : t.given) {
        const Descriptor *p = TransformSettings::descriptorOf(parameters, id);
        if (!p) continue;
        const float value = valueAt(t, *p, probeRate);
        const Preferred given = preferredWith(plugin, id, value);
        bool movesBlock = false, movesStep = false;
        for (float other : neighbours(*p, value)) {
            const Preferred moved = preferredWith(plugin, id, other);
            movesBlock = movesBlock || moved.block != given.block;
            movesStep = movesStep || moved.step != given.step;
        }
        plugin.setParameter(id, value);
        if (movesBlock) block.push_back(id);
        if (movesStep) step.push_back(id);
    }
    t.blockParameters = block;
    t.stepParameters = step;
    // The durations again, now made the sizes of what they set.
    setGiven(plugin, t, parameters);
}

std::string disagreement(const Transform &t, Vamp::Plugin &plugin, const char *size,
                         const std::vector<std::string> &parameters, size_t given, size_t fromParameters, int rate)
{
    const Vamp::Plugin::ParameterList descriptors = plugin.getParameterDescriptors();
    std::ostringstream why;
    why << "the " << size << " size of " << t.key << " is given twice and the two disagree: --" << size << " gives "
        << given << " samples, ";
    for (size_t i = 0; i < parameters.size(); ++i) {
        why << (i ? " and " : "") << "-p " << parameters[i] << "=";
        const Descriptor *p = TransformSettings::descriptorOf(descriptors, parameters[i]);
        if (p) why << valueAt(t, *p, rate);
    }
    why << (parameters.size() == 1 ? " gives " : " give ") << fromParameters << " (at " << rate
        << " Hz); give one of them, or the same size";
    return why.str();
}

}

bool find(PluginCatalog &catalog, Transform &t, std::string &error)
{
    t.blockParameters.clear();
    t.stepParameters.clear();
    if (t.given.empty()) return true;
    PluginCatalog::Instance plugin;
    PluginMessages::capture([&] {
        plugin = catalog.create(t.key, float(probeRate));
        if (plugin) findRoles(*plugin, t);
    });
    if (!plugin) return true; // reported when a recording makes its instance
    return agree(t, *plugin, t.givenBlockAt(probeRate), t.givenStepAt(probeRate), probeRate, error);
}

bool agree(const Transform &t, Vamp::Plugin &plugin, size_t block, size_t step, int rate, std::string &error)
{
    if (t.givenBlockAt(rate) && !t.blockParameters.empty() && plugin.getPreferredBlockSize() != block) {
        error = disagreement(t, plugin, "block", t.blockParameters, block, plugin.getPreferredBlockSize(), rate);
        return false;
    }
    if (t.givenStepAt(rate) && !t.stepParameters.empty() && plugin.getPreferredStepSize() != step) {
        error = disagreement(t, plugin, "step", t.stepParameters, step, plugin.getPreferredStepSize(), rate);
        return false;
    }
    return true;
}

float valueAt(const Transform &t, const Descriptor &p, int rate, std::string *note)
{
    const auto duration = t.sampleSeconds.find(p.identifier);
    if (duration == t.sampleSeconds.end()) return t.parameters.at(p.identifier);
    const double samples = double(t.durationParameterAt(p.identifier, rate));
    const double clamped = std::clamp(samples, double(p.minValue), double(p.maxValue));
    if (note) {
        std::ostringstream text;
        text << durationNote(p.identifier, duration->second, samples, rate, t.isTransformSize(p.identifier));
        if (clamped != samples)
            text << "; clamped to " << clamped << ", the end of its range " << p.minValue << " to " << p.maxValue;
        *note = text.str();
    }
    return float(clamped);
}

std::string durationNote(const std::string &size, double seconds, double samples, int rate, bool fast)
{
    std::ostringstream text;
    text << size << ": " << seconds * 1000 << " ms is " << samples << " samples at " << rate << " Hz";
    if (fast) text << ", the nearest size with no prime factors but 2, 3 and 5";
    return text.str();
}

}

} // namespace orvanta::extract
