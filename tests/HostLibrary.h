// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef HOST_LIBRARY_H
#define HOST_LIBRARY_H

#include <memory>
#include <string>
#include <vector>

#include <vamp-hostsdk/PluginHostAdapter.h>
#include <vamp/vamp.h>

// A built plugin library, loaded as a host loads it: dlopen, then the C
// entry point, with the Vamp host SDK's adapter around each descriptor.
class HostLibrary
{
public:
    // The sixteen (orvanta-plugins).
    static HostLibrary &instance();
    // The project's own plugins (orvanta-tracks).
    static HostLibrary &tracks();
    // Every library the project builds, the sixteen first.
    static const std::vector<HostLibrary *> &all();
    // The library that has a plugin of that identifier, or null.
    static HostLibrary *owner(const std::string &identifier);
    // A new instance of the plugin of that identifier in any library, or null.
    static std::unique_ptr<Vamp::Plugin> createAnywhere(const std::string &identifier, float rate);

    using DescriptorFunction = const VampPluginDescriptor *(*)(unsigned int, unsigned int);
    DescriptorFunction entry() const { return m_function; }
    const std::string &path() const { return m_path; }

    // The descriptors the library answers with, in index order.
    std::vector<const VampPluginDescriptor *> descriptors() const;

    // A new plugin instance of the descriptor with that identifier, or null.
    std::unique_ptr<Vamp::Plugin> create(const std::string &identifier, float rate) const;
    std::unique_ptr<Vamp::Plugin> create(const VampPluginDescriptor *descriptor, float rate) const;

private:
    explicit HostLibrary(const char *path);
    std::string m_path;
    void *m_handle;
    DescriptorFunction m_function;
};

#endif
