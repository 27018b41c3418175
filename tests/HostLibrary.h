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
    // The project's own plugins beside the sixteen.
    static HostLibrary &tracks();
    // Every plugin library the project builds, the sixteen first: the
    // table that the tests walking every plugin loop over.
    static const std::vector<HostLibrary *> &libraries();
    // The identifiers of every plugin of every library, in library order.
    static std::vector<std::string> everyIdentifier();
    // A new instance of the plugin with that identifier, from whichever
    // library reports it, or null.
    static std::unique_ptr<Vamp::Plugin> createAny(const std::string &identifier, float rate);

    // The library's file and its name as hosts see it ("orvanta-plugins").
    const std::string &path() const { return m_path; }
    std::string name() const;

    using DescriptorFunction = const VampPluginDescriptor *(*)(unsigned int, unsigned int);
    DescriptorFunction entry() const { return m_function; }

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
