// SPDX-License-Identifier: GPL-2.0-or-later
#include "PluginSizes.h"

#include <vamp-hostsdk/PluginInputDomainAdapter.h>
#include <vamp-hostsdk/PluginWrapper.h>

namespace orvanta::extract {

namespace PluginSizes {

// Chooses a plugin's block and step, taking its own preference unless that is 0. The step's
// fallback depends on the block passed in, so the block must be settled first.
bool takesSpectra(Vamp::Plugin &plugin)
{
    if (plugin.getInputDomain() == Vamp::Plugin::FrequencyDomain) return true;
    auto *wrapper = dynamic_cast<Vamp::HostExt::PluginWrapper *>(&plugin);
    return wrapper && wrapper->getWrapper<Vamp::HostExt::PluginInputDomainAdapter>() != nullptr;
}

size_t defaultBlock(Vamp::Plugin &plugin)
{
    const size_t preferred = plugin.getPreferredBlockSize();
    return preferred ? preferred : 1024;
}

size_t defaultStep(Vamp::Plugin &plugin, size_t block)
{
    const size_t preferred = plugin.getPreferredStepSize();
    if (preferred) return preferred;
    const size_t step = takesSpectra(plugin) ? block / 2 : block;
    // Half of a block of 1 is 0 in integer division; the step is kept at 1 or more.
    return step ? step : 1;
}

}

} // namespace orvanta::extract
