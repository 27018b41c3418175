// SPDX-License-Identifier: GPL-2.0-or-later
#include "ParameterRegistry.h"

namespace orvanta {

namespace {
// False once the registry is gone at unload: an instance that a host
// destroys later still finds nothing to release, instead of a dead table.
bool registryAlive = true;
}

ParameterRegistry::~ParameterRegistry() { registryAlive = false; }

int ParameterRegistry::append()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_slots.push_back(std::make_unique<ParameterRecord>());
    return int(m_slots.size()) - 1;
}

ParameterRecord *ParameterRegistry::record(int index)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (index < 0 || index >= int(m_slots.size())) return nullptr;
    return m_slots[index].get();
}

void ParameterRegistry::release(int index)
{
    if (!registryAlive) return;
    std::unique_ptr<ParameterRecord> released;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (index < 0 || index >= int(m_slots.size())) return;
        released = std::move(m_slots[index]);
    }
}

int ParameterRegistry::size()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_slots.size());
}

} // namespace orvanta
