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

namespace orvanta::extract {

using Vamp::HostExt::PluginLoader;
namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &s : items) out += (out.empty() ? "" : ", ") + s;
    return out.empty() ? "(none)" : out;
}

void setSearchPath()
{
    std::vector<std::string> folders;
    const std::string own = PluginCatalog::ownPluginFolder(ProgramLocation::binary().string());
    if (!own.empty()) folders.push_back(own);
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
    for (const std::string &f : folders) path += (path.empty() ? "" : ":") + f;
    setenv("VAMP_PATH", path.c_str(), 1);
}

std::string describeRange(const Vamp::Plugin::ParameterDescriptor &p)
{
    std::ostringstream out;
    out << p.minValue << " to " << p.maxValue;
    if (!p.valueNames.empty()) {
        out << " (";
        for (size_t i = 0; i < p.valueNames.size(); ++i) {
            out << (i ? ", " : "") << p.minValue + float(i) * (p.quantizeStep > 0 ? p.quantizeStep : 1) << " = "
                << p.valueNames[i];
        }
        out << ")";
    }
    return out.str();
}

// A parameter value as written: a number, or one of the value names.
bool parseValue(const Vamp::Plugin::ParameterDescriptor &p, const std::string &text, float &value)
{
    for (size_t i = 0; i < p.valueNames.size(); ++i) {
        if (p.valueNames[i] == text) {
            value = p.minValue + float(i) * (p.quantizeStep > 0 ? p.quantizeStep : 1);
            return true;
        }
    }
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    value = float(v);
    return true;
}

// "20ms" or "0.5s": a duration in seconds; false for anything else.
bool parseDuration(const std::string &text, double &seconds)
{
    const bool ms = text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0;
    const bool s = !ms && text.size() > 1 && text.back() == 's';
    if (!ms && !s) return false;
    const std::string number = text.substr(0, text.size() - (ms ? 2 : 1));
    char *end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    if (end == number.c_str() || *end != '\0' || !(v > 0) || v > 1e5) return false;
    seconds = ms ? v / 1000 : v;
    return true;
}

bool parseSize(const std::string &text, size_t &size)
{
    if (text.empty()) {
        size = 0;
        return true;
    }
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || v < 1 || v > (1LL << 30)) return false;
    size = size_t(v);
    return true;
}

}

PluginCatalog &PluginCatalog::instance()
{
    static PluginCatalog *catalog = new PluginCatalog;
    return *catalog;
}

void PluginCatalog::release()
{
    std::map<std::string, Instance> kept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        kept.swap(probes);
    }
}

PluginCatalog::PluginCatalog()
{
    setSearchPath();
}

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
    std::lock_guard<std::mutex> lock(mutex);
    return PluginLoader::getInstance()->listPlugins();
}

PluginCatalog::Instance PluginCatalog::create(const std::string &key, float rate)
{
    std::lock_guard<std::mutex> lock(mutex);
    Vamp::Plugin *plugin = PluginLoader::getInstance()->loadPlugin(
        key, rate, PluginLoader::ADAPT_INPUT_DOMAIN | PluginLoader::ADAPT_CHANNEL_COUNT);
    // Deleting an instance tells the loader, whose book-keeping is shared.
    return Instance(plugin, [this](Vamp::Plugin *p) {
        std::lock_guard<std::mutex> deleting(mutex);
        delete p;
    });
}

const Vamp::Plugin *PluginCatalog::probe(const std::string &key, std::string &error)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = probes.find(key);
        if (it != probes.end()) return it->second.get();
    }
    Instance plugin = create(key, 44100);
    if (!plugin) {
        error = "plugin " + key + " could not be loaded";
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex);
    return (probes[key] = std::move(plugin)).get();
}

bool PluginCatalog::resolve(const TransformRequest &request, Transform &t, std::string &error)
{
    const std::vector<std::string> all = keys();
    std::vector<std::string> matches;
    TransformRequest s = request;
    auto findKeys = [&](const std::string &library, const std::string &plugin) {
        std::vector<std::string> found;
        for (const std::string &k : all) {
            const size_t colon = k.find(':');
            if (k.substr(colon + 1) == plugin && (library.empty() || k.substr(0, colon) == library)) {
                found.push_back(k);
            }
        }
        return found;
    };
    matches = findKeys(s.library, s.plugin);
    // "A:B" names library A's plugin B when there is one, else plugin A's output B.
    // (A transforms file may name the outputs apart: "LIBRARY:PLUGIN" then.)
    if (s.library.empty() && !s.outputs.empty()) {
        const std::vector<std::string> asLibrary = findKeys(s.plugin, s.outputs[0]);
        if (!asLibrary.empty() && matches.empty()) {
            matches = asLibrary;
            s.library = s.plugin;
            s.plugin = s.outputs[0];
            s.outputs.erase(s.outputs.begin());
        }
    }
    // "A:B" where A is a library: the plugin B is what is missing.
    const bool libraryNamed = s.library.empty() && !s.outputs.empty()
                              && std::any_of(all.begin(), all.end(), [&](const std::string &k) {
                                     return k.substr(0, k.find(':')) == s.plugin;
                                 });
    if (matches.empty() && libraryNamed) {
        error = "unknown plugin '" + s.plugin + ":" + s.outputs[0] + "'; the plugins on the Vamp path are: " + joined(all);
        return false;
    }
    if (matches.empty()) {
        error = "unknown plugin '" + (s.library.empty() ? s.plugin : s.library + ":" + s.plugin)
                + "'; the plugins on the Vamp path are: " + joined(all);
        return false;
    }
    if (matches.size() > 1) {
        error = "plugin '" + s.plugin + "' is in more than one library; name one of: " + joined(matches);
        return false;
    }
    t = Transform();
    t.key = matches[0];
    t.library = t.key.substr(0, t.key.find(':'));
    t.plugin = t.key.substr(t.key.find(':') + 1);
    t.name = t.plugin;
    const Vamp::Plugin *plugin = probe(t.key, error);
    if (!plugin) return false;
    t.pluginName = plugin->getName();
    t.pluginVersion = plugin->getPluginVersion();
    {
        std::lock_guard<std::mutex> lock(mutex);
        t.libraryPath = PluginLoader::getInstance()->getLibraryPathForPlugin(t.key);
    }

    const Vamp::Plugin::OutputList outputs = plugin->getOutputDescriptors();
    std::vector<std::string> outputIds;
    for (const auto &o : outputs) outputIds.push_back(o.identifier);
    if (s.outputs.empty()) {
        for (size_t i = 0; i < outputs.size(); ++i) t.outputIndices.push_back(int(i));
    }
    for (const std::string &wanted : s.outputs) {
        size_t i = 0;
        while (i < outputs.size() && outputs[i].identifier != wanted) ++i;
        if (i == outputs.size()) {
            error = "plugin " + t.key + " has no output '" + wanted + "'; its outputs are: " + joined(outputIds);
            return false;
        }
        t.outputIndices.push_back(int(i));
    }
    for (int i : t.outputIndices) t.outputs.push_back(outputs[size_t(i)]);

    const Vamp::Plugin::ParameterList parameters = plugin->getParameterDescriptors();
    std::vector<std::string> parameterIds;
    for (const auto &p : parameters) {
        parameterIds.push_back(p.identifier);
        t.parameters[p.identifier] = p.defaultValue;
    }
    for (const auto &given : s.parameters) {
        auto p = parameters.begin();
        while (p != parameters.end() && p->identifier != given.first) ++p;
        if (p == parameters.end()) {
            error = "plugin " + t.key + " has no parameter '" + given.first + "'; its parameters are: "
                    + joined(parameterIds);
            return false;
        }
        float value = 0;
        double seconds = 0;
        const std::string &unit = p->unit;
        if (parseDuration(given.second, seconds)) {
            // A duration: samples at each recording's rate, or the unit's own number.
            if (unit == "samples") {
                t.sampleSeconds[given.first] = seconds;
                t.given.push_back(given.first);
                continue;
            }
            if (unit == "ms") value = float(seconds * 1000);
            else if (unit == "s" || unit == "seconds") value = float(seconds);
            else {
                error = "parameter '" + given.first + "' of " + t.key + " is no duration; it takes a number from "
                        + describeRange(*p);
                return false;
            }
        } else if (!parseValue(*p, given.second, value)) {
            error = "parameter '" + given.first + "' of " + t.key + " takes a number from " + describeRange(*p)
                    + ", not '" + given.second + "'";
            return false;
        }
        if (value < p->minValue || value > p->maxValue) {
            error = "parameter '" + given.first + "' of " + t.key + " is " + given.second + ", outside its range "
                    + describeRange(*p);
            return false;
        }
        t.parameters[given.first] = value;
        t.given.push_back(given.first);
    }
    if (!parseDuration(s.block, t.blockSeconds) && !parseSize(s.block, t.block)) {
        error = "block size of " + t.key + " must be a whole number of samples from 1 or a duration (such as 46ms), not '"
                + s.block + "'";
        return false;
    }
    t.workingRate = s.workingRate;
    if (!parseDuration(s.step, t.stepSeconds) && !parseSize(s.step, t.step)) {
        error = "step size of " + t.key + " must be a whole number of samples from 1 or a duration (such as 10ms), not '"
                + s.step + "'";
        return false;
    }
    return true;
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
        const size_t end = comma == std::string::npos ? line.size() : comma + 2;
        const std::string piece = line.substr(start, end - start);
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
        if (only.empty() || only == key || only == plugin) chosen.push_back(key);
    }
    if (chosen.empty()) {
        error = "unknown plugin '" + only + "'; the plugins on the Vamp path are: " + joined(all);
        return false;
    }
    for (const std::string &key : chosen) {
        std::string loadError;
        const Vamp::Plugin *p = probe(key, loadError);
        if (!p) {
            out << key << "\n    (cannot be loaded)\n\n";
            continue;
        }
        std::ostringstream head;
        head << key << "  " << p->getName() << ", version " << p->getPluginVersion() << ", by " << p->getMaker();
        out << folded(head.str(), 4);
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
            if (o.hasFixedBinCount) line << ", " << o.binCount << (o.binCount == 1 ? " value" : " values");
            out << folded(line.str(), 8);
        }
        const auto parameters = p->getParameterDescriptors();
        if (!parameters.empty()) out << "    parameters:\n";
        for (const auto &q : parameters) {
            std::string name = q.name;
            for (char &c : name) if (c == '\n') c = ' ';
            std::ostringstream line;
            line << "      " << q.identifier << "  " << name;
            if (!q.unit.empty()) line << " [" << q.unit << "]";
            line << ": " << describeRange(q) << ", default " << q.defaultValue;
            out << folded(line.str(), 8);
        }
        out << "\n";
    }
    return true;
}

} // namespace orvanta::extract
