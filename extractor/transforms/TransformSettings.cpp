// SPDX-License-Identifier: GPL-2.0-or-later
#include "TransformSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "WindowShape.h"

namespace orvanta::extract {

namespace {

using Descriptor = Vamp::Plugin::ParameterDescriptor;

// The value the i-th value name stands for: the names count up from the
// minimum in quantize steps.
float valueOfName(const Descriptor &p, size_t i)
{
    // With a minimum of 1 and a step of 0.5 the name at index 2 stands for 2. A step of 0 counts
    // as 1.
    return p.minValue + float(i) * (p.quantizeStep > 0 ? p.quantizeStep : 1);
}

// A number written whole, as a value or as a value name.
bool parseNumber(const std::string &text, float &value)
{
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end must have moved and must stand
    // at the end of the text: "" and "3x" both fail. The last test refuses "nan", "inf" and
    // numbers too large for a double.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    value = float(v);
    return true;
}

// A parameter value as written: a number, or one of the value names.
bool parseValue(const Descriptor &p, const std::string &text, float &value)
{
    // Names are tried before numbers: where the names "1" and "2" start from a minimum of 0, the
    // text "2" means the value 1.
    for (size_t i = 0; i < p.valueNames.size(); ++i) {
        if (p.valueNames[i] == text) {
            value = valueOfName(p, i);
            return true;
        }
    }
    return parseNumber(text, value);
}

// The value names worth showing, with their values: an empty name says
// nothing, and a name that is its own value ("4" for 4) adds nothing to the
// number.
std::vector<std::pair<float, std::string>> shownNames(const Descriptor &p)
{
    std::vector<std::pair<float, std::string>> shown;
    for (size_t i = 0; i < p.valueNames.size(); ++i) {
        const float value = valueOfName(p, i);
        float named = 0;
        // A number as a name is dropped only when it equals the value it stands for; "4" standing
        // for 2 is still shown, because there the number alone would mislead.
        if (p.valueNames[i].empty() || (parseNumber(p.valueNames[i], named) && named == value)) continue;
        shown.emplace_back(value, p.valueNames[i]);
    }
    return shown;
}

// The names worth showing with their values: "0 = no, 1 = yes"; empty for none.
std::string namedValues(const Descriptor &p)
{
    std::ostringstream out;
    const auto names = shownNames(p);
    for (size_t i = 0; i < names.size(); ++i) out << (i ? ", " : "") << names[i].first << " = " << names[i].second;
    return out.str();
}

std::string rangeOf(const Descriptor &p)
{
    std::ostringstream out;
    out << p.minValue << " to " << p.maxValue;
    return out.str();
}

// What a parameter takes, for a message about a value it does not take.
std::string accepted(const Descriptor &p)
{
    // For a switch this gives "a value name (0 = no, 1 = yes) or a number from 0 to 1". The
    // brackets around the choice keep the number range in the message when there are no names.
    const std::string names = namedValues(p);
    return (names.empty() ? "" : "a value name (" + names + ") or ") + "a number from " + rangeOf(p);
}

// "20ms" or "0.5s": a duration in seconds; false for anything else.
bool parseDuration(const std::string &text, double &seconds)
{
    // Tested before the plain "s", since "20ms" ends in s as well. The size tests ask for at least
    // one character in front of the unit.
    const bool ms = text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0;
    const bool s = !ms && text.size() > 1 && text.back() == 's';
    if (!ms && !s) return false;
    const std::string number = text.substr(0, text.size() - (ms ? 2 : 1));
    char *end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    // Zero, negative numbers and NaN fail the first comparison. The upper limit applies to the
    // number before its unit, so it is 100000 s for seconds but 100 s for milliseconds. On false
    // the caller's seconds are left as they were.
    if (end == number.c_str() || *end != '\0' || !(v > 0) || v > 1e5) return false;
    seconds = ms ? v / 1000 : v;
    return true;
}

// A whole number of samples; empty for the plugin's or the host's choice (0).
bool parseSize(const std::string &text, size_t &size)
{
    // Only an empty text gives 0; a written "0" is refused below.
    if (text.empty()) {
        size = 0;
        return true;
    }
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // A number too large for long long comes back from strtoll as the largest one, which the upper
    // limit then refuses. That limit is also where Transform::samplesAt stops.
    if (end == text.c_str() || *end != '\0' || v < 1 || v > (1LL << 30)) return false;
    size = size_t(v);
    return true;
}

// Tells the durations that must wait for a recording's rate from those readValue can convert at
// once. readParameters and readSizes both ask it, so they agree on which values are left to which.
bool isSampleDuration(const Descriptor &p, const std::string &text)
{
    double seconds = 0;
    return p.unit == "samples" && parseDuration(text, seconds);
}

// One given value in the parameter's own unit, checked against its range.
bool readValue(const Descriptor &p, const std::string &text, const std::string &key, float &value, std::string &error)
{
    double seconds = 0;
    // The duration is brought into the parameter's unit before the range check: "0.5s" becomes 500
    // for a parameter in ms. In other units a duration has no meaning and is an error, except for
    // sample counts, which readParameters keeps away from here.
    if (parseDuration(text, seconds)) {
        if (p.unit == "ms") value = float(seconds * 1000);
        else if (p.unit == "s" || p.unit == "seconds") value = float(seconds);
        else {
            error = "parameter '" + p.identifier + "' of " + key + " is no duration; it takes " + accepted(p);
            return false;
        }
    } else if (!parseValue(p, text, value)) {
        error = "parameter '" + p.identifier + "' of " + key + " takes " + accepted(p) + ", not '" + text + "'";
        return false;
    }
    // Covers all three ways of writing a value: duration, value name and number. A value between
    // two quantize steps passes as it is.
    if (value < p.minValue || value > p.maxValue) {
        error = "parameter '" + p.identifier + "' of " + key + " is " + text + ", outside its range "
                + TransformSettings::describeRange(p);
        return false;
    }
    return true;
}

}

// Appends to both output lists, so the transform should come in with them empty, and with its key
// set for the message.
bool TransformSettings::readOutputs(const Vamp::Plugin &plugin, const std::vector<std::string> &wanted, Transform &t,
                                    std::string &error)
{
    const Vamp::Plugin::OutputList outputs = plugin.getOutputDescriptors();
    std::vector<std::string> outputIds;
    for (const auto &o : outputs) outputIds.push_back(o.identifier);
    // No output named means all of them, in the plugin's order; otherwise they follow the order
    // asked for.
    if (wanted.empty()) {
        for (size_t i = 0; i < outputs.size(); ++i) t.outputIndices.push_back(int(i));
    }
    for (const std::string &id : wanted) {
        size_t i = 0;
        while (i < outputs.size() && outputs[i].identifier != id) ++i;
        // The search ran off the end, so no output has this identifier; the message lists those
        // that can be asked for.
        if (i == outputs.size()) {
            error = "plugin " + t.key + " has no output '" + id + "'; its outputs are: " + listed(outputIds);
            return false;
        }
        t.outputIndices.push_back(int(i));
    }
    // Taken from the indices in one pass, so that outputs[n] describes the output at
    // outputIndices[n].
    for (int i : t.outputIndices) t.outputs.push_back(outputs[size_t(i)]);
    return true;
}

// Puts the defaults of all parameters in first and then lays the given values over them, so the
// transform holds a value for every parameter the plugin has.
bool TransformSettings::readParameters(const Vamp::Plugin &plugin, const std::map<std::string, std::string> &given,
                                       Transform &t, std::string &error)
{
    // Has to live to the end of the method: descriptorOf returns pointers into this list.
    const Vamp::Plugin::ParameterList parameters = plugin.getParameterDescriptors();
    std::vector<std::string> parameterIds;
    for (const auto &p : parameters) {
        parameterIds.push_back(p.identifier);
        t.parameters[p.identifier] = p.defaultValue;
    }
    for (const auto &[id, text] : given) {
        const Descriptor *p = descriptorOf(parameters, id);
        if (!p) {
            error = "plugin " + t.key + " has no parameter '" + id + "'; its parameters are: " + listed(parameterIds);
            return false;
        }
        // Noted before the value is read, so that parameters given as sample durations count as
        // given too.
        t.given.push_back(id);
        // Samples cannot be worked out without a rate, so the parameter keeps its default here and
        // readSizes records the seconds. Both methods must therefore run for a complete transform.
        if (isSampleDuration(*p, text)) continue;
        float value = 0;
        if (!readValue(*p, text, t.key, value, error)) return false;
        t.parameters[id] = value;
    }
    return true;
}

// Reads the rest of the request: sizes, recording settings, window, part, program and the sample
// durations that readParameters passed over.
bool TransformSettings::readSizes(const Vamp::Plugin &plugin, const TransformRequest &request, Transform &t,
                                  std::string &error)
{
    // The duration is tried first, and parseSize runs only if it fails, so at most one of the two
    // fields is set: "46ms" gives blockSeconds 0.046 and leaves block at 0, "2048" the reverse. An
    // empty text is no duration and gives a block of 0.
    if (!parseDuration(request.block, t.blockSeconds) && !parseSize(request.block, t.block)) {
        error = "block size of " + t.key
                + " must be a whole number of samples from 1 or a duration (such as 46ms), not '" + request.block + "'";
        return false;
    }
    if (!parseDuration(request.step, t.stepSeconds) && !parseSize(request.step, t.step)) {
        error = "step size of " + t.key
                + " must be a whole number of samples from 1 or a duration (such as 10ms), not '" + request.step + "'";
        return false;
    }
    t.workingRate = request.workingRate;
    t.declick = request.declick;
    if (!request.window.empty() && !WindowShape::canonical(request.window, t.window)) {
        error = "window of " + t.key + " must be one of " + WindowShape::names() + ", not '" + request.window + "'";
        return false;
    }
    // With the name cleared, asking for the default window and naming none give the same
    // fingerprintText.
    if (t.window == "hanning") t.window.clear(); // what every run uses when none is named
    // Written as a negated comparison so that NaN is refused along with negative times.
    if (!(request.start >= 0) || !(request.duration >= 0)) {
        error = "the start and duration of " + t.key + " must be times from 0";
        return false;
    }
    t.start = request.start;
    t.duration = request.duration;
    const std::vector<std::string> programs = plugin.getPrograms();
    // Only checks that the plugin lists the program. The plugin is const here, and the name is
    // stored for whoever makes the instance to select.
    if (!request.program.empty() && std::find(programs.begin(), programs.end(), request.program) == programs.end()) {
        error = t.key + " has no program '" + request.program + "'; its programs are: " + listed(programs);
        return false;
    }
    t.program = request.program;
    const Vamp::Plugin::ParameterList parameters = plugin.getParameterDescriptors();
    for (const auto &[id, text] : request.parameters) {
        const Descriptor *p = descriptorOf(parameters, id);
        // An unknown identifier is passed over without a message, because readParameters is the
        // one that reports it.
        if (!p || !isSampleDuration(*p, text)) continue;
        // The result needs no check, as isSampleDuration has just accepted the same text. The
        // subscript creates the entry, and its presence is what marks the parameter as given by
        // duration in fingerprintText.
        parseDuration(text, t.sampleSeconds[id]);
    }
    return true;
}

// Returns a pointer into the list passed in, or null when nothing matches. The caller must keep
// that list alive while using it, so a temporary straight from getParameterDescriptors will not
// do.
const Descriptor *TransformSettings::descriptorOf(const Vamp::Plugin::ParameterList &parameters, const std::string &id)
{
    for (const Descriptor &p : parameters) {
        if (p.identifier == id) return &p;
    }
    return nullptr;
}

// The range with any value names worth showing after it, such as "0 to 1 (0 = no, 1 = yes)".
std::string TransformSettings::describeRange(const Descriptor &p)
{
    const std::string names = namedValues(p);
    return rangeOf(p) + (names.empty() ? "" : " (" + names + ")");
}

std::string TransformSettings::listed(const std::vector<std::string> &items)
{
    std::string out;
    // The separator goes in only once something has been written, so "a" and "b" give "a, b" with
    // no comma at either end.
    for (const std::string &s : items) out += (out.empty() ? "" : ", ") + s;
    // Keeps a message readable for a plugin that has no parameters or programs at all.
    return out.empty() ? "(none)" : out;
}

} // namespace orvanta::extract
