// SPDX-License-Identifier: GPL-2.0-or-later
#include "SizeParameters.h"

#include <sstream>

#include "PluginMessages.h"

namespace orvanta::extract {

namespace SizeParameters {

namespace {

// find has no recording yet, so it tries the plugin at this rate. Sizes may agree here and differ
// at a recording's rate, so chooseSizes in TransformRunner calls agree again: a block of 441
// samples matches a parameter of 0.01 s at 44100 Hz, but at 48000 Hz that is 480.
const int probeRate = 44100;

bool blockGiven(const Transform &t)
{
    return t.block > 0 || t.blockSeconds > 0;
}

bool stepGiven(const Transform &t)
{
    return t.step > 0 || t.stepSeconds > 0;
}

// The value a parameter is set to at a rate: durations become samples.
float valueAt(const Transform &t, const std::string &id, int rate)
{
    const auto d = t.sampleSeconds.find(id);
    if (d != t.sampleSeconds.end()) return float(Transform::samplesAt(d->second, rate));
    return t.parameters.at(id);
}

std::string disagreement(const Transform &t, const char *size, const std::string &parameter, size_t given,
                         size_t fromParameter, int rate)
{
    std::ostringstream why;
    why << "the " << size << " size of " << t.key << " is given twice and the two disagree: --" << size << " gives "
        << given << " samples, -p " << parameter << "=" << valueAt(t, parameter, rate) << " gives " << fromParameter
        << " (at " << rate << " Hz); give one of them, or the same size";
    return why.str();
}

}

// Learns which given parameter governs a size by setting them one at a time on a trial instance
// and watching the preferred sizes. If a parameter moves the preferred block from 1024 to 2048,
// its name goes to blockParameter; if several move it, the last one stays. A parameter that leaves
// the size as it was is not recorded.
bool find(PluginCatalog &catalog, Transform &t, std::string &error)
{
    t.blockParameter.clear();
    t.stepParameter.clear();
    // Without a size from the user, or without given parameters, nothing can disagree.
    if ((!blockGiven(t) && !stepGiven(t)) || t.given.empty()) return true;
    PluginCatalog::Instance plugin;
    PluginMessages::capture([&] {
        plugin = catalog.create(t.key, float(probeRate));
        if (!plugin) return;
        size_t block = plugin->getPreferredBlockSize(), step = plugin->getPreferredStepSize();
        for (const std::string &id : t.given) {
            plugin->setParameter(id, valueAt(t, id, probeRate));
            const size_t newBlock = plugin->getPreferredBlockSize(), newStep = plugin->getPreferredStepSize();
            if (newBlock != block) t.blockParameter = id;
            if (newStep != step) t.stepParameter = id;
            block = newBlock;
            step = newStep;
        }
    });
    if (!plugin) return true;   // reported when a recording makes its instance
    const size_t block = t.blockSeconds > 0 ? Transform::samplesAt(t.blockSeconds, probeRate) : t.block;
    const size_t step = t.stepSeconds > 0 ? Transform::samplesAt(t.stepSeconds, probeRate) : t.step;
    return agree(t, *plugin, block, step, probeRate, error);
}

// Expects the parameters to be set on the plugin already, since its preferred sizes are what is
// compared.
bool agree(const Transform &t, Vamp::Plugin &plugin, size_t block, size_t step, int rate, std::string &error)
{
    if (blockGiven(t) && !t.blockParameter.empty() && plugin.getPreferredBlockSize() != block) {
        error = disagreement(t, "block", t.blockParameter, block, plugin.getPreferredBlockSize(), rate);
        return false;
    }
    if (stepGiven(t) && !t.stepParameter.empty() && plugin.getPreferredStepSize() != step) {
        error = disagreement(t, "step", t.stepParameter, step, plugin.getPreferredStepSize(), rate);
        return false;
    }
    return true;
}

}

} // namespace orvanta::extract
