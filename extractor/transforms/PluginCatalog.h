// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PLUGIN_CATALOG_H
#define ORVANTA_PLUGIN_CATALOG_H

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <vamp-hostsdk/Plugin.h>

#include "Transform.h"
#include "TransformRequest.h"

namespace orvanta::extract {

// The Vamp plugins a run may use, found through the host SDK's plugin
// loader on the Vamp path: checks transforms against them, lists them,
// and makes plugin instances (safely from several threads).
class PluginCatalog
{
public:
    using Instance = std::unique_ptr<Vamp::Plugin, std::function<void(Vamp::Plugin *)>>;

    // The catalogue of the process's Vamp path. The first call sets the
    // path: VAMP_PATH, with this project's own plugin folder in front (the
    // build tree when the program runs from it, the installed folder next
    // to the program otherwise).
    static PluginCatalog &instance();

    // The plugin folder that belongs with the program at programPath.
    static std::string ownPluginFolder(const std::string &programPath);

    // Checks a transform; on failure returns false with a message that
    // names the valid choices.
    bool resolve(const TransformRequest &request, Transform &transform, std::string &error);

    // A new instance of the transform's plugin at a rate, with the input
    // domain and channel adapters; null when it cannot be loaded.
    Instance create(const std::string &key, float rate);

    // Every plugin with its outputs and parameters, for a person to read,
    // in lines of at most 100 columns; or only the plugin named as a
    // transform names it ([LIBRARY:]PLUGIN[:OUTPUT]), with only the output
    // named. False with the valid choices when the plugin or the output is
    // not there.
    bool list(std::ostream &out, const std::string &only, std::string &error);

    std::vector<std::string> keys();

    // Deletes the instances kept to hold libraries loaded. Call it before
    // the process ends: at exit the libraries' own statics may be gone
    // before the catalogue's, which therefore is never destroyed.
    void release();

private:
    PluginCatalog();
    const Vamp::Plugin *probe(const std::string &key, std::string &error);
    // The plugin a request names ("PLUGIN", "LIBRARY:PLUGIN", or "PLUGIN:OUTPUT"
    // taken apart as such), its key "LIBRARY:PLUGIN"; the request's library,
    // plugin and outputs are set to what was found.
    bool findPlugin(TransformRequest &request, std::string &key, std::string &error);
    // A new instance started at its default sizes on that many channels, as
    // a run of it with nothing given starts it; null when it refuses them.
    Instance startedAtDefaults(const std::string &key, int channels);
    // The plugin's entry of the listing, with only the outputs named (all
    // for none).
    bool describe(const std::string &key, const std::vector<std::string> &outputs, std::string &entry,
                  std::string &error);

    std::mutex m_mutex;
    // One instance of every plugin used so far, kept so that its library
    // stays loaded for the whole run.
    std::map<std::string, Instance> m_probes;
};

} // namespace orvanta::extract

#endif
