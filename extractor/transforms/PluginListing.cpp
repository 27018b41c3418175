// SPDX-License-Identifier: GPL-2.0-or-later
#include "PluginListing.h"

#include <sstream>

#include "TransformSettings.h"

namespace orvanta::extract {

namespace {

// Builds the text that describes one plugin: a head, its outputs and its parameters, each line
// passed through a common folding step that breaks at ", ". The outputs come from the unstarted
// plugin, while their value counts are taken from the instances started on one and two channels
// where those exist. Nothing here starts a plugin or keeps state, so the caller must supply the
// started instances and keep them alive during the call.
const size_t listWidth = 100;

// A line folded at ", " to fit the width, its further lines indented below
// the first's text.
std::string folded(const std::string &line, size_t indent)
{
    if (line.size() <= listWidth) return line + "\n";
    std::string out, current;
    size_t start = 0;
    while (start < line.size()) {
        size_t comma = line.find(", ", start);
        // The separator stays with the piece before it, so a folded line ends in its comma: "a, b"
        // is cut into "a, " and "b".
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

std::string counted(size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string head(const std::string &key, const Vamp::Plugin &p)
{
    std::ostringstream line;
    line << key << "  " << p.getName() << ", version " << p.getPluginVersion() << ", by " << p.getMaker();
    std::string text = folded(line.str(), 4);
    // Many plugins have nothing to add to their name, so an empty or identical description gets no
    // line.
    if (!p.getDescription().empty() && p.getDescription() != p.getName()) {
        text += folded("    " + p.getDescription(), 4);
    }
    std::ostringstream input;
    // The rate in this text is fixed. It is true because the catalogue makes its probe instances
    // at 44100, so the two must change together.
    input << "    input: " << (p.getInputDomain() == Vamp::Plugin::FrequencyDomain ? "spectra" : "audio")
          << "; preferred block " << p.getPreferredBlockSize() << ", step " << p.getPreferredStepSize()
          << " (at 44100 Hz; 0 = the host's choice)";
    return text + folded(input.str(), 4);
}

// The output at index as the started plugin describes it; null when it
// describes another there (a plugin may change its outputs as it starts).
const Vamp::Plugin::OutputDescriptor *startedOutput(const Vamp::Plugin::OutputList &started, size_t index,
                                                    const std::string &identifier)
{
    // The range is tested before the element is read. The result points into the list passed in,
    // so that list must outlive it.
    return index < started.size() && started[index].identifier == identifier ? &started[index] : nullptr;
}

std::string outputs(const std::string &key, const Vamp::Plugin &p, PluginListing::Started started,
                    const std::vector<int> &shown)
{
    const Vamp::Plugin::OutputList declared = p.getOutputDescriptors();
    // The lists are held in locals because startedOutput returns pointers into them. An absent
    // instance gives an empty list, in which no output is found.
    const Vamp::Plugin::OutputList mono =
        started.mono ? started.mono->getOutputDescriptors() : Vamp::Plugin::OutputList();
    const Vamp::Plugin::OutputList stereo =
        started.stereo ? started.stereo->getOutputDescriptors() : Vamp::Plugin::OutputList();
    std::string text = "    outputs:\n";
    for (int index : shown) {
        // The sign is tested before the cast, since a negative index would become a huge unsigned
        // one.
        if (index < 0 || size_t(index) >= declared.size()) continue;
        const auto &o = declared[size_t(index)];
        std::ostringstream line;
        line << "      " << o.identifier << "  " << o.name;
        if (!o.unit.empty()) line << " [" << o.unit << "]";
        line << PluginListing::valueCount(o, startedOutput(mono, size_t(index), o.identifier),
                                          startedOutput(stereo, size_t(index), o.identifier));
        text += folded(line.str(), 8);
    }
    // With five outputs declared and two shown, the line reads "(3 more outputs: --list KEY)",
    // which tells the reader how to see the rest.
    if (shown.size() < declared.size()) {
        text += "      (" + counted(declared.size() - shown.size(), "more output", "more outputs") + ": --list " + key
                + ")\n";
    }
    return text;
}

std::string parameters(const Vamp::Plugin &p)
{
    const auto list = p.getParameterDescriptors();
    std::string text = list.empty() ? "" : "    parameters:\n";
    for (const auto &q : list) {
        std::string name = q.name;
        for (char &c : name) {
            // A line break inside a name would split the parameter's line, and folding would then
            // measure the two parts as one.
            if (c == '\n') c = ' ';
        }
        std::ostringstream line;
        line << "      " << q.identifier << "  " << name;
        if (!q.unit.empty()) line << " [" << q.unit << "]";
        line << ": " << TransformSettings::describeRange(q) << ", default " << q.defaultValue;
        text += folded(line.str(), 8);
    }
    return text;
}

}

std::string PluginListing::of(const std::string &key, const Vamp::Plugin &plugin, Started started,
                              const std::vector<int> &shown)
{
    // Each part ends its own last line, so the extra newline leaves a blank line between entries.
    return head(key, plugin) + outputs(key, plugin, started, shown) + parameters(plugin) + "\n";
}

// Examples: 513 declared and 513 once started gives ", 513 values"; 1 declared but 513 started
// gives ", 513 values by default"; 12 on one channel and 24 on two gives ", 12 values by default
// on one channel, 24 on two". Without a mono instance the stereo one is not consulted.
std::string PluginListing::valueCount(const Output &declared, const Output *mono, const Output *stereo)
{
    if (!mono) {
        // Unstarted, a plugin may not know its count yet: no count is no claim.
        const bool known = declared.hasFixedBinCount && declared.binCount > 0;
        return known ? ", " + counted(declared.binCount, "value", "values") : "";
    }
    if (!mono->hasFixedBinCount) return "";
    const bool channelsMatter = stereo && stereo->hasFixedBinCount && stereo->binCount != mono->binCount;
    // Zero values on one channel means times only if two channels do not differ. With 0 and 2,
    // both counts are given instead.
    if (mono->binCount == 0 && !channelsMatter) return ", times only";
    const std::string count = ", " + counted(mono->binCount, "value", "values");
    if (channelsMatter) return count + " by default on one channel, " + std::to_string(stereo->binCount) + " on two";
    // A count that the start changed depends on the sizes or the
    // parameters: the one given is a default run's.
    const bool settled = declared.hasFixedBinCount && declared.binCount == mono->binCount;
    return settled ? count : count + " by default";
}

} // namespace orvanta::extract
