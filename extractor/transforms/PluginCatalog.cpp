// SPDX-License-Identifier: GPL-2.0-or-later
#include "PluginCatalog.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <vamp-hostsdk/PluginHostAdapter.h>
#include <vamp-hostsdk/PluginLoader.h>

#include "PluginListing.h"
#include "PluginMessages.h"
#include "PluginSizes.h"
#include "ProgramLocation.h"
#include "TransformSettings.h"

namespace orvanta::extract {

using Vamp::HostExt::PluginLoader;
namespace fs = std::filesystem;

namespace {

// Finds the Vamp plugins a request names and turns them into loaded instances. A request runs from
// the loader's keys through name matching to a cached probe instance, whose outputs, parameters
// and sizes then fill the transform; the listing takes the same first steps and passes each plugin
// on to be described. The mutex guards both the SDK loader and the probe cache. It is not
// recursive, and the methods that touch the loader take it themselves, as does the deleter of each
// instance, so neither may run while it is held.
void setSearchPath()
{
    std::vector<std::string> folders;
    const std::string own = PluginCatalog::ownPluginFolder(ProgramLocation::binary().string());
    if (!own.empty()) folders.push_back(own);
    // An empty VAMP_PATH counts as unset. The pointer refers to the environment itself, so its
    // text is copied into the list before setenv replaces the variable. The value may hold several
    // folders joined by colons; it stays one entry here, and the join below keeps it intact.
    const char *user = std::getenv("VAMP_PATH");
    if (user && *user) {
        folders.push_back(user);
    } else {
        for (const std::string &p : Vamp::PluginHostAdapter::getPluginPath()) folders.push_back(p);
#ifdef ORVANTA_MULTIARCH_VAMP_DIR
        // Debian installs its Vamp plugin packages in the multiarch folder.
        std::error_code ec;
        if (fs::is_directory(ORVANTA_MULTIARCH_VAMP_DIR, ec)
            && std::find(folders.begin(), folders.end(), ORVANTA_MULTIARCH_VAMP_DIR) == folders.end()) {
            folders.push_back(ORVANTA_MULTIARCH_VAMP_DIR);
        }
#endif
    }
    std::string path;
    // The colon goes in only once something precedes it: "/a" and "/b" become "/a:/b", with no
    // empty first entry.
    for (const std::string &f : folders) path += (path.empty() ? "" : ":") + f;
    setenv("VAMP_PATH", path.c_str(), 1);
}

}

PluginCatalog &PluginCatalog::instance()
{
    // The language runs this initialiser once even when threads race to it, so the search path is
    // set before any caller gets the catalogue.
    static PluginCatalog *catalog = new PluginCatalog;
    return *catalog;
}

// Pointers handed out by probe dangle after this, so no resolve or listing may still be using one.
void PluginCatalog::release()
{
    std::map<std::string, Instance> kept;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The instances are moved out under the lock and destroyed when kept goes out of scope,
        // after the lock is gone. Clearing the map here instead would deadlock, since each deleter
        // locks the same mutex.
        kept.swap(m_probes);
    }
}

PluginCatalog::PluginCatalog() { setSearchPath(); }

// The first place that fits wins, so the order of the tests is the order of preference. An empty
// result means no folder was found, and setSearchPath then adds none.
std::string PluginCatalog::ownPluginFolder(const std::string &programPath)
{
    const fs::path program(programPath);
#ifdef ORVANTA_BUILD_DIR
    std::error_code ec;
    if (ProgramLocation::inBuildTree(program)) return fs::weakly_canonical(ORVANTA_BUILD_DIR, ec).string();
#endif
        // Installed: the program in <prefix>/bin, the Python module deeper in
        // <prefix>/lib; the plugins where this build installs them below the
        // prefix, wherever the prefix was moved to, else in <prefix>/lib/vamp.
#ifdef ORVANTA_RELATIVE_PLUGIN_DIR
    const fs::path moved =
        ProgramLocation::besidePrefix(program, fs::path(ORVANTA_RELATIVE_PLUGIN_DIR) / "orvanta-plugins.so");
    if (!moved.empty()) return moved.parent_path().string();
#endif
    const fs::path library = ProgramLocation::besidePrefix(program, "lib/vamp/orvanta-plugins.so");
    if (!library.empty()) return library.parent_path().string();
#ifdef ORVANTA_INSTALLED_PLUGIN_DIR
    std::error_code missing;
    if (fs::is_directory(ORVANTA_INSTALLED_PLUGIN_DIR, missing)) return ORVANTA_INSTALLED_PLUGIN_DIR;
#endif
    return "";
}

std::vector<std::string> PluginCatalog::keys()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return PluginLoader::getInstance()->listPlugins();
}

// The instance may be used without the lock, but must not be destroyed by a thread that holds it.
// A null plugin is never passed to the deleter, so callers only need to test the result.
PluginCatalog::Instance PluginCatalog::create(const std::string &key, float rate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Vamp::Plugin *plugin = PluginLoader::getInstance()->loadPlugin(
        key, rate, PluginLoader::ADAPT_INPUT_DOMAIN | PluginLoader::ADAPT_CHANNEL_COUNT);
    // Deleting an instance tells the loader, whose book-keeping is shared.
    return Instance(plugin, [this](Vamp::Plugin *p) {
        std::lock_guard<std::mutex> deleting(m_mutex);
        delete p;
    });
}

const Vamp::Plugin *PluginCatalog::probe(const std::string &key, std::string &error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_probes.find(key);
        if (it != m_probes.end()) return it->second.get();
    }
    // create locks the mutex itself, which is why the lookup above sits in a block that has
    // already ended. A failed load is not remembered: the next call tries again.
    Instance plugin = create(key, 44100);
    if (!plugin) {
        error = "plugin " + key + " could not be loaded";
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return (m_probes[key] = std::move(plugin)).get();
}

bool PluginCatalog::resolve(const TransformRequest &request, Transform &t, std::string &error)
{
    // findPlugin rewrites the request it is given, so it works on a copy, and the settings below
    // are read from that copy rather than from the caller's request.
    TransformRequest named = request;
    std::string key;
    if (!findPlugin(named, key, error)) return false;
    const Vamp::Plugin *plugin = probe(key, error);
    if (!plugin) return false;
    // The caller's transform stays untouched until the plugin is loaded. A failure in the settings
    // after this point leaves it partly filled.
    t = Transform();
    t.key = key;
    // The key splits at its first colon: "lib:beat" gives library "lib" and plugin "beat".
    t.library = key.substr(0, key.find(':'));
    t.plugin = key.substr(key.find(':') + 1);
    t.name = t.plugin;
    t.pluginName = plugin->getName();
    t.pluginVersion = plugin->getPluginVersion();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        t.libraryPath = PluginLoader::getInstance()->getLibraryPathForPlugin(key);
    }
    // The chain stops at the first reader that fails, so the later ones do not run.
    return TransformSettings::readOutputs(*plugin, named.outputs, t, error)
           && TransformSettings::readParameters(*plugin, named.parameters, t, error)
           && TransformSettings::readSizes(*plugin, named, t, error);
}

namespace {

// The keys of the plugins a request names. "A:B" names library A's plugin B
// when there is one, else plugin A's output B; the request is set to what
// was found. (A transforms file may name the outputs apart: "LIBRARY:PLUGIN"
// then.)
std::vector<std::string> matchingKeys(TransformRequest &request, const std::vector<std::string> &all)
{
    // An empty library matches every library, so one plugin name can yield several keys.
    auto keysOf = [&](const std::string &library, const std::string &plugin) {
        std::vector<std::string> found;
        for (const std::string &k : all) {
            const size_t colon = k.find(':');
            if (k.substr(colon + 1) == plugin && (library.empty() || k.substr(0, colon) == library)) {
                found.push_back(k);
            }
        }
        return found;
    };
    std::vector<std::string> matches = keysOf(request.library, request.plugin);
    // A plugin of the given name in any library wins; only when there is none is the name tried as
    // a library. With the key "lib:beat", a request for plugin "lib" and output "beat" finds no
    // plugin "lib", then matches that key and becomes library "lib", plugin "beat", with no
    // outputs left.
    if (matches.empty() && request.library.empty() && !request.outputs.empty()) {
        const std::vector<std::string> asLibrary = keysOf(request.plugin, request.outputs[0]);
        if (!asLibrary.empty()) {
            matches = asLibrary;
            // The library must take the old plugin name before the next line overwrites it.
            request.library = request.plugin;
            request.plugin = request.outputs[0];
            request.outputs.erase(request.outputs.begin());
        }
    }
    return matches;
}

// The message for a request that names no plugin on the path.
std::string unknownPlugin(const TransformRequest &request, const std::vector<std::string> &all)
{
    // "A:B" where A is a library: the plugin B is what is missing.
    const bool libraryNamed = request.library.empty() && !request.outputs.empty()
                              && std::any_of(all.begin(), all.end(), [&](const std::string &k) {
                                     return k.substr(0, k.find(':')) == request.plugin;
                                 });
    const std::string missing = libraryNamed              ? request.plugin + ":" + request.outputs[0]
                                : request.library.empty() ? request.plugin
                                                          : request.library + ":" + request.plugin;
    return "unknown plugin '" + missing + "'; the plugins on the Vamp path are: " + TransformSettings::listed(all);
}

}

bool PluginCatalog::findPlugin(TransformRequest &request, std::string &key, std::string &error)
{
    const std::vector<std::string> all = keys();
    const std::vector<std::string> matches = matchingKeys(request, all);
    // Only a single match is accepted. Several are reported with their full keys, any of which the
    // user can give to settle the choice; none falls through to the unknown plugin message.
    if (matches.size() == 1) {
        key = matches[0];
        return true;
    }
    if (matches.size() > 1) {
        error = "plugin '" + request.plugin
                + "' is in more than one library; name one of: " + TransformSettings::listed(matches);
        return false;
    }
    error = unknownPlugin(request, all);
    return false;
}

PluginCatalog::Instance PluginCatalog::startedAtDefaults(const std::string &key, int channels)
{
    // Declared outside the call so that the instance outlives the capture.
    Instance plugin;
    // What a plugin says as it starts belongs to no run: it is not shown.
    PluginMessages::capture([&] {
        // create takes the catalogue's mutex while capture holds its own. Calling capture with the
        // catalogue's mutex held would reverse that order and could deadlock.
        plugin = create(key, 44100);
        if (!plugin) return;
        const size_t block = PluginSizes::defaultBlock(*plugin);
        if (!plugin->initialise(size_t(channels), PluginSizes::defaultStep(*plugin, block), block)) plugin.reset();
    });
    return plugin;
}

bool PluginCatalog::describe(const std::string &key, const std::vector<std::string> &outputs, std::string &entry,
                             std::string &error)
{
    std::string loadError;
    const Vamp::Plugin *plugin = probe(key, loadError);
    // A plugin that cannot be loaded is an error only when outputs of it were asked for. Otherwise
    // it gets an entry saying so, and the rest of the listing goes on.
    if (!plugin && !outputs.empty()) {
        error = loadError;
        return false;
    }
    if (!plugin) {
        entry = key + "\n    (cannot be loaded)\n\n";
        return true;
    }
    Transform shown;
    shown.key = key;
    if (!TransformSettings::readOutputs(*plugin, outputs, shown, error)) return false;
    // Either may be null when the plugin refuses that channel count. The listing only borrows the
    // pointers, so both instances must live until the entry is made.
    const Instance mono = startedAtDefaults(key, 1), stereo = startedAtDefaults(key, 2);
    entry = PluginListing::of(key, *plugin, {mono.get(), stereo.get()}, shown.outputIndices);
    return true;
}

bool PluginCatalog::list(std::ostream &out, const std::string &only, std::string &error)
{
    const std::vector<std::string> all = keys();
    std::vector<std::string> chosen = all;
    TransformRequest request;
    if (!only.empty()) {
        if (!TransformRequest::parseTarget(only, request, error)) return false;
        // A plugin in several libraries: all of them.
        chosen = matchingKeys(request, all);
        if (chosen.empty()) {
            error = unknownPlugin(request, all);
            return false;
        }
    }
    // Nothing is written unless every entry can be.
    std::string text;
    for (const std::string &key : chosen) {
        std::string entry;
        // The outputs are those left after matching: if "A:B" turned out to be library A's plugin
        // B, none remain and all of its outputs are shown. With no name given the request is
        // empty, which also means all.
        if (!describe(key, request.outputs, entry, error)) return false;
        text += entry;
    }
    out << text;
    return true;
}

} // namespace orvanta::extract
