// SPDX-License-Identifier: GPL-2.0-or-later
#include "HostLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Loads the two Vamp plugin libraries under test and creates plugins from them by identifier. Each
// library is opened once, on first use, and its object is then shared by all callers. Lookups walk
// the descriptors that a library's entry point hands out, and those over both libraries go through
// libraries().
HostLibrary &HostLibrary::instance()
{
    static HostLibrary library(ORVANTA_LIBRARY_PATH);
    return library;
}

HostLibrary &HostLibrary::tracks()
{
    static HostLibrary library(ORVANTA_TRACKS_PATH);
    return library;
}

const std::vector<HostLibrary *> &HostLibrary::libraries()
{
    // The order matters: createAny takes the first match, so instance() wins over tracks() if both
    // have an identifier.
    static const std::vector<HostLibrary *> all = {&instance(), &tracks()};
    return all;
}

std::vector<std::string> HostLibrary::everyIdentifier()
{
    std::vector<std::string> ids;
    for (const HostLibrary *library : libraries()) {
        for (const VampPluginDescriptor *d : library->descriptors()) ids.push_back(d->identifier);
    }
    return ids;
}

std::unique_ptr<Vamp::Plugin> HostLibrary::createAny(const std::string &identifier, float rate)
{
    for (const HostLibrary *library : libraries()) {
        if (auto plugin = library->create(identifier, rate)) return plugin;
    }
    return nullptr;
}

std::string HostLibrary::name() const { return std::filesystem::path(m_path).stem().string(); }

HostLibrary::HostLibrary(const char *path) : m_path(path), m_handle(nullptr), m_function(nullptr)
{
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test; RTLD_LOCAL
    // keeps one library's symbols from resolving the other's.
    m_handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        std::abort();
    }
    // Looked up through the handle, as both libraries export an entry point of this name.
    m_function = reinterpret_cast<DescriptorFunction>(dlsym(m_handle, "vampGetPluginDescriptor"));
    if (!m_function) {
        std::fprintf(stderr, "no vampGetPluginDescriptor in %s\n", path);
        std::abort();
    }
}

std::vector<const VampPluginDescriptor *> HostLibrary::descriptors() const
{
    std::vector<const VampPluginDescriptor *> list;
    // The entry point gives no count: indices run from 0 until it returns null.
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
        // Compares the text, as the left side is a std::string.
        if (identifier == d->identifier) return create(d, rate);
    }
    return nullptr;
}
