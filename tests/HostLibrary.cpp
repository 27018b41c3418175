// SPDX-License-Identifier: GPL-2.0-or-later
#include "HostLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

HostLibrary &HostLibrary::instance()
{
    static HostLibrary library;
    return library;
}

HostLibrary::HostLibrary() : m_handle(nullptr), m_function(nullptr)
{
    m_handle = dlopen(ORVANTA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", ORVANTA_LIBRARY_PATH, dlerror());
        std::abort();
    }
    m_function = reinterpret_cast<DescriptorFunction>(dlsym(m_handle, "vampGetPluginDescriptor"));
    if (!m_function) {
        std::fprintf(stderr, "no vampGetPluginDescriptor in %s\n", ORVANTA_LIBRARY_PATH);
        std::abort();
    }
}

std::vector<const VampPluginDescriptor *> HostLibrary::descriptors() const
{
    std::vector<const VampPluginDescriptor *> list;
    for (unsigned int i = 0;; ++i) {
        const VampPluginDescriptor *d = m_function(VAMP_API_VERSION, i);
        if (!d) break;
        list.push_back(d);
    }
    return list;
}

std::unique_ptr<Vamp::Plugin> HostLibrary::create(const VampPluginDescriptor *d, float rate) const
{
    if (!d) return nullptr;
    return std::make_unique<Vamp::PluginHostAdapter>(d, rate);
}

std::unique_ptr<Vamp::Plugin> HostLibrary::create(const std::string &identifier, float rate) const
{
    for (const VampPluginDescriptor *d : descriptors()) {
        if (identifier == d->identifier) return create(d, rate);
    }
    return nullptr;
}
