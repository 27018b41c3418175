// SPDX-License-Identifier: GPL-2.0-or-later
#include "PluginCatalog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <vamp-hostsdk/PluginHostAdapter.h>
#include <vamp-hostsdk/PluginLoader.h>

#include "ProgramLocation.h"
#include "TransformSettings.h"

namespace orvanta::extract {

using Vamp::HostExt::PluginLoader;
namespace fs = std::filesystem;

namespace {

// Puts together the folders to search and hands them to the Vamp SDK through VAMP_PATH, with this
// program's own plugins first. The constructor calls it, so the path is set before keys() or
// create() reach the loader.
void setSearchPath()
{
    std::vector<std::string> folders;
    const std::string own = PluginCatalog::ownPluginFolder(ProgramLocation::binary().string());
    if (!own.empty()) folders.push_back(own);
    const char *user = std::getenv("VAMP_PATH");
    // A VAMP_PATH set by the user replaces the SDK's default folders instead of adding to them. An
    // empty one counts as not set.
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
    // A user value that already holds several folders is one element here and keeps its own
    // colons.
    for (const std::string &f : folders) path += (path.empty() ? "" : ":") + f;
    // This overwrites the variable for the whole process, and child processes inherit it. The
    // user's value was copied into folders before, since setenv may invalidate what getenv
    // returned.
    setenv("VAMP_PATH", path.c_str(), 1);
}

}

PluginCatalog &PluginCatalog::instance()
{
    // The catalogue is allocated once and not destroyed, so no plugin instance is deleted during
    // static destruction at exit. release() is the way to let the kept instances go earlier.
    static PluginCatalog *catalog = new PluginCatalog;
    return *catalog;
}

void PluginCatalog::release()
{
    // The instances are moved out under the lock and destroyed when kept goes out of scope, after
    // the inner block has let the lock go. Clearing m_probes under the lock would deadlock,
    // because each instance's deleter takes m_mutex itself. Pointers handed out by probe() are
    // dead afterwards.
    std::map<std::string, Instance> kept;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        kept.swap(m_probes);
    }
}

PluginCatalog::PluginCatalog()
{
    setSearchPath();
}

// Tries the places in order and returns the first that fits: the build folder when the program
// runs from there, the folders found beside its prefix, then the folder fixed at build time. An
// empty result means none was found, and setSearchPath() then adds no folder of its own.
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
    const fs::path moved = ProgramLocation::besidePrefix(program, fs::path(ORVANTA_RELATIVE_PLUGIN_DIR) / "orvanta-plugins.so");
    // besidePrefix is asked for the plugin library itself, so the folder wanted is its parent.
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

// Loads a fresh instance that belongs to the caller. The result is empty when the loader cannot
// load the key, so callers must test it before use.
PluginCatalog::Instance PluginCatalog::create(const std::string &key, float rate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Vamp::Plugin *plugin = PluginLoader::getInstance()->loadPlugin(
        key, rate, PluginLoader::ADAPT_INPUT_DOMAIN | PluginLoader::ADAPT_CHANNEL_COUNT);
    // Deleting an instance tells the loader, whose book-keeping is shared.
    return Instance(plugin, [this](Vamp::Plugin *p) {
        // The lock is taken by whichever thread lets go of the instance. No instance may therefore
        // be destroyed by code that already holds m_mutex, since a std::mutex cannot be locked
        // twice by one thread.
        std::lock_guard<std::mutex> deleting(m_mutex);
        delete p;
    });
}

// Gives an instance kept for questions about names, outputs and parameters, loading one when the
// key has none yet. The catalogue owns it: callers must not delete it or use it after release().
const Vamp::Plugin *PluginCatalog::probe(const std::string &key, std::string &error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_probes.find(key);
        if (it != m_probes.end()) return it->second.get();
    }
    // create() takes m_mutex itself, so the lock above has to end before this call. The preferred
    // sizes that list() prints hold for the rate given here.
    Instance plugin = create(key, 44100);
    if (!plugin) {
        error = "plugin " + key + " could not be loaded";
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return (m_probes[key] = std::move(plugin)).get();
}

// Turns a request into a full transform: find the key, open the plugin, copy its identity, then
// let TransformSettings check the outputs, parameters and sizes. On failure error tells why, and t
// may already be partly filled.
bool PluginCatalog::resolve(const TransformRequest &request, Transform &t, std::string &error)
{
    // findPlugin() may move names between library, plugin and outputs, so it works on a copy and
    // the caller's request stays as it was. The steps below must use named, not request.
    TransformRequest named = request;
    std::string key;
    if (!findPlugin(named, key, error)) return false;
    const Vamp::Plugin *plugin = probe(key, error);
    if (!plugin) return false;
    t = Transform();
    t.key = key;
    // A key has the form library:plugin and is split at its first colon.
    t.library = key.substr(0, key.find(':'));
    t.plugin = key.substr(key.find(':') + 1);
    t.name = t.plugin;
    t.pluginName = plugin->getName();
    t.pluginVersion = plugin->getPluginVersion();
    {
        // The lock is taken for this one call, after probe() has returned, because probe() locks
        // m_mutex too.
        std::lock_guard<std::mutex> lock(m_mutex);
        t.libraryPath = PluginLoader::getInstance()->getLibraryPathForPlugin(key);
    }
    // The first step that fails ends the chain, so error keeps the message of that step.
    return TransformSettings::readOutputs(*plugin, named.outputs, t, error)
           && TransformSettings::readParameters(*plugin, named.parameters, t, error)
           && TransformSettings::readSizes(*plugin, named, t, error);
}

// Finds the one key a request means, and rewrites the request when its first output turns out to
// be the plugin. No match and several matches both fail, each with a message that lists the keys
// to choose from.
bool PluginCatalog::findPlugin(TransformRequest &request, std::string &key, std::string &error)
{
    const std::vector<std::string> all = keys();
    auto keysOf = [&](const std::string &library, const std::string &plugin) {
        std::vector<std::string> found;
        for (const std::string &k : all) {
            const size_t colon = k.find(':');
            // Without a library the plugin's name matches in any library, which is how one request
            // can have several matches.
            if (k.substr(colon + 1) == plugin && (library.empty() || k.substr(0, colon) == library)) {
                found.push_back(k);
            }
        }
        return found;
    };
    std::vector<std::string> matches = keysOf(request.library, request.plugin);
    // "A:B" names library A's plugin B when there is one, else plugin A's output B.
    // (A transforms file may name the outputs apart: "LIBRARY:PLUGIN" then.)
    if (matches.empty() && request.library.empty() && !request.outputs.empty()) {
        // Reached when no library has a plugin called A, so a plugin of that name wins over a
        // library. Plugin "A" with outputs "B" and "C" is then read as library A, plugin B, output
        // C.
        const std::vector<std::string> asLibrary = keysOf(request.plugin, request.outputs[0]);
        if (!asLibrary.empty()) {
            matches = asLibrary;
            // The order matters: the plugin's name must move to library before it is overwritten,
            // and the first output must be copied before it is erased.
            request.library = request.plugin;
            request.plugin = request.outputs[0];
            request.outputs.erase(request.outputs.begin());
        }
    }
    if (matches.size() == 1) {
        key = matches[0];
        return true;
    }
    if (matches.size() > 1) {
        error = "plugin '" + request.plugin + "' is in more than one library; name one of: "
                + TransformSettings::listed(matches);
        return false;
    }
    // "A:B" where A is a library: the plugin B is what is missing.
    const bool libraryNamed = request.library.empty() && !request.outputs.empty()
                              && std::any_of(all.begin(), all.end(), [&](const std::string &k) {
                                     return k.substr(0, k.find(':')) == request.plugin;
                                 });
    // The message names the request as the user meant it: A:B when A is a known library, the bare
    // plugin when no library was given, and library:plugin otherwise.
    const std::string missing = libraryNamed ? request.plugin + ":" + request.outputs[0]
                                : request.library.empty() ? request.plugin
                                                          : request.library + ":" + request.plugin;
    error = "unknown plugin '" + missing + "'; the plugins on the Vamp path are: " + TransformSettings::listed(all);
    return false;
}

namespace {

const size_t listWidth = 100;

// A line of the listing folded at ", " to fit the width, its further
// lines indented below the first's text.
std::string folded(const std::string &line, size_t indent)
{
    if (line.size() <= listWidth) return line + "\n";
    std::string out, current;
    size_t start = 0;
    while (start < line.size()) {
        size_t comma = line.find(", ", start);
        // Each piece keeps the comma and blank that end it, and the last piece runs to the end of
        // the line.
        const size_t end = comma == std::string::npos ? line.size() : comma + 2;
        const std::string piece = line.substr(start, end - start);
        // The extra 1 makes room for the blank after a comma, which is stripped when the line
        // breaks there. Pieces are not split, so one longer than the width still gets a line to
        // itself and overruns it.
        if (!current.empty() && current.size() + piece.size() > listWidth + 1) {
            while (!current.empty() && current.back() == ' ') current.pop_back();
            out += current + "\n";
            current = std::string(indent, ' ');
        }
        current += piece;
        start = end;
    }
    return out + current + "\n";
}

}

bool PluginCatalog::list(std::ostream &out, const std::string &only, std::string &error)
{
    std::vector<std::string> chosen;
    const std::vector<std::string> all = keys();
    for (const std::string &key : all) {
        const std::string plugin = key.substr(key.find(':') + 1);
        // only may be a whole key or just a plugin's name; a bare name lists that plugin from each
        // library that has it.
        if (only.empty() || only == key || only == plugin) chosen.push_back(key);
    }
    if (chosen.empty()) {
        error = "unknown plugin '" + only + "'; the plugins on the Vamp path are: " + TransformSettings::listed(all);
        return false;
    }
    for (const std::string &key : chosen) {
        std::string loadError;
        const Vamp::Plugin *p = probe(key, loadError);
        // A plugin that fails to load is noted and passed over, so one broken library does not
        // hide the rest of the listing.
        if (!p) {
            out << key << "\n    (cannot be loaded)\n\n";
            continue;
        }
        std::ostringstream head;
        head << key << "  " << p->getName() << ", version " << p->getPluginVersion() << ", by " << p->getMaker();
        out << folded(head.str(), 4);
        // The description is left out when it is empty or just repeats the name printed above.
        if (!p->getDescription().empty() && p->getDescription() != p->getName()) {
            out << folded("    " + p->getDescription(), 4);
        }
        std::ostringstream input;
        input << "    input: " << (p->getInputDomain() == Vamp::Plugin::FrequencyDomain ? "spectra" : "audio")
              << "; preferred block " << p->getPreferredBlockSize() << ", step " << p->getPreferredStepSize()
              << " (at 44100 Hz; 0 = the host's choice)";
        out << folded(input.str(), 4);
        out << "    outputs:\n";
        for (const auto &o : p->getOutputDescriptors()) {
            std::ostringstream line;
            line << "      " << o.identifier << "  " << o.name;
            if (!o.unit.empty()) line << " [" << o.unit << "]";
            // The number of values is printed when the plugin declares it fixed; otherwise
            // binCount says nothing to rely on.
            if (o.hasFixedBinCount) line << ", " << o.binCount << (o.binCount == 1 ? " value" : " values");
            out << folded(line.str(), 8);
        }
        const auto parameters = p->getParameterDescriptors();
        if (!parameters.empty()) out << "    parameters:\n";
        for (const auto &q : parameters) {
            std::string name = q.name;
            // A line break inside a name would upset the folding, which measures the text as one
            // line.
            for (char &c : name) if (c == '\n') c = ' ';
            std::ostringstream line;
            line << "      " << q.identifier << "  " << name;
            if (!q.unit.empty()) line << " [" << q.unit << "]";
            line << ": " << TransformSettings::describeRange(q) << ", default " << q.defaultValue;
            out << folded(line.str(), 8);
        }
        out << "\n";
    }
    return true;
}

} // namespace orvanta::extract
