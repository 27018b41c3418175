// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef HOST_LIBRARY_H
#define HOST_LIBRARY_H

#include <memory>
#include <string>
#include <vector>

#include <vamp-hostsdk/PluginHostAdapter.h>
#include <vamp/vamp.h>

// The built plugin library, loaded as a host loads it: dlopen, then the C
// entry point, with the Vamp host SDK's adapter around each descriptor.
class HostLibrary
{
public:
    static HostLibrary &instance();

    using DescriptorFunction = const VampPluginDescriptor *(*)(unsigned int, unsigned int);
    DescriptorFunction entry() const { return m_function; }

    // The descriptors the library answers with, in index order.
    std::vector<const VampPluginDescriptor *> descriptors() const;

    // A new plugin instance of the descriptor with that identifier, or null.
    std::unique_ptr<Vamp::Plugin> create(const std::string &identifier, float rate) const;
    std::unique_ptr<Vamp::Plugin> create(const VampPluginDescriptor *descriptor, float rate) const;

private:
    HostLibrary();
    void *m_handle;
    DescriptorFunction m_function;
};

#endif
