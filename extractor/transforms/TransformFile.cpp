// SPDX-License-Identifier: GPL-2.0-or-later
#include "TransformFile.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "TransformXml.h"
#include "TurtleTransforms.h"

namespace orvanta::extract {

using nlohmann::json;

namespace TransformFile {

namespace {

// Turns a JSON scalar into the text a user would have written, since a request keeps its values as
// text until the plugin is known. Null, lists and objects give an empty text, as an empty string
// does, and the callers report that as an error.
std::string scalarText(const json &v)
{
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number()) {
        std::ostringstream out;
        // 17 significant digits bring back the same double when the text is read again, though 0.1
        // is then written as 0.10000000000000001.
        out.precision(17);
        out << v.get<double>();
        return out.str();
    }
    // Written as numbers, so that true and false can set a parameter that switches between 1 and
    // 0.
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    return "";
}

// Fills one request from one list item, stopping at the first member of the wrong kind. Values are
// checked here only as far as JSON can tell; whether the plugin has such outputs, parameters or
// sizes is for TransformSettings.
bool readOne(const json &item, size_t index, TransformRequest &request, std::string &error)
{
    // Counted from 1 in messages: the item at index 0 is "transform 1".
    const std::string where = "transform " + std::to_string(index + 1);
    if (!item.is_object() || !item.contains("plugin") || !item["plugin"].is_string()) {
        error = where + " needs a \"plugin\" name";
        return false;
    }
    // Must come before the other members are read, because parseTarget starts the request afresh
    // and would wipe whatever had been set.
    if (!TransformRequest::parseTarget(item["plugin"].get<std::string>(), request, error)) return false;
    if (item.contains("library")) {
        if (!item["library"].is_string()) {
            error = where + ": \"library\" must be a name";
            return false;
        }
        // Replaces a library that the plugin name may have carried.
        request.library = item["library"].get<std::string>();
    }
    // Adds to the outputs already there, so one named in "plugin", one in "output" and those in
    // "outputs" all end up in the same list.
    auto addOutput = [&](const json &o) {
        if (!o.is_string()) return false;
        request.outputs.push_back(o.get<std::string>());
        return true;
    };
    if (item.contains("output") && !addOutput(item["output"])) {
        error = where + ": \"output\" must be an output identifier";
        return false;
    }
    if (item.contains("outputs")) {
        const json &list = item["outputs"];
        bool ok = list.is_array();
        // Once ok is false nothing more is added, and when the member is no list nothing is added
        // at all. An empty list passes and adds no output.
        for (const json &o : list) ok = ok && addOutput(o);
        if (!ok) {
            error = where + ": \"outputs\" must be a list of output identifiers";
            return false;
        }
    }
    if (item.contains("parameters")) {
        const json &p = item["parameters"];
        if (!p.is_object()) {
            error = where + ": \"parameters\" must be an object of identifier to value";
            return false;
        }
        // A value stays text here: 3 becomes "3", and a string such as "20ms" or a value name
        // passes unchanged.
        for (auto it = p.begin(); it != p.end(); ++it) {
            const std::string value = scalarText(it.value());
            if (value.empty()) {
                error = where + ": parameter '" + it.key() + "' needs a number or a value name";
                return false;
            }
            request.parameters[it.key()] = value;
        }
    }
    if (item.contains("workingrate")) {
        const json &r = item["workingrate"];
        // The type is tested first because get throws on a string. 44100.0 is refused too, being a
        // floating-point number in JSON.
        if (!r.is_number_integer() || r.get<long long>() < 1 || r.get<long long>() > 1000000) {
            error = where + ": \"workingrate\" must be a rate in Hz, a whole number from 1 to 1000000";
            return false;
        }
        request.workingRate = int(r.get<long long>());
    }
    if (item.contains("declick")) {
        if (!item["declick"].is_boolean()) {
            error = where + ": \"declick\" must be true or false";
            return false;
        }
        request.declick = item["declick"].get<bool>();
    }
    // Both members are names handled alike; the first letter, w or p, picks the field to fill.
    for (const char *text : {"window", "program"}) {
        if (!item.contains(text)) continue;
        if (!item[text].is_string()) {
            error = where + ": \"" + text + "\" must be a name";
            return false;
        }
        (text[0] == 'w' ? request.window : request.program) = item[text].get<std::string>();
    }
    // As above, s picks the start and d the duration. Zero is accepted for both and means the same
    // as leaving the member out.
    for (const char *time : {"start", "duration"}) {
        if (!item.contains(time)) continue;
        if (!item[time].is_number() || !(item[time].get<double>() >= 0)) {
            error = where + ": \"" + time + "\" must be a number of seconds from 0";
            return false;
        }
        (time[0] == 's' ? request.start : request.duration) = item[time].get<double>();
    }
    for (const char *size : {"block", "step"}) {
        if (!item.contains(size)) continue;
        // Kept as text, so that 2048 and "46ms" both pass; readSizes tells a sample count from a
        // duration later.
        const std::string value = scalarText(item[size]);
        if (value.empty()) {
            error = where + ": \"" + size + "\" needs a number";
            return false;
        }
        (std::string(size) == "block" ? request.block : request.step) = value;
    }
    return true;
}

}

// Adds to the requests rather than replacing them, and those before a bad item are already added
// when it returns false. The source is used only to name the text in messages.
bool parse(const std::string &text, const std::string &source, std::vector<TransformRequest> &requests,
           std::string &error)
{
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error &e) {
        error = source + " is not valid JSON: " + e.what();
        return false;
    }
    // Points into the document in both forms, so the document has to outlive the loop below.
    const json *list = &document;
    if (document.is_object() && document.contains("transforms")) list = &document["transforms"];
    if (!list->is_array() || list->empty()) {
        error = source + " must hold a list of transforms";
        return false;
    }
    for (size_t i = 0; i < list->size(); ++i) {
        TransformRequest request;
        if (!readOne((*list)[i], i, request, error)) {
            // Puts the source before the message readOne or parseTarget left, as in "FILE:
            // transform 2 needs a "plugin" name".
            error = source + ": " + error;
            return false;
        }
        requests.push_back(std::move(request));
    }
    return true;
}

// Members still at their defaults are left out, since readOne leaves those fields at the same
// defaults. Block, step and parameter values are written as strings, which scalarText hands back
// unchanged, so "46ms" and "2048" both survive.
std::string toJson(const std::vector<TransformRequest> &requests)
{
    // Made an array at once, so that no requests give [] rather than null.
    json list = json::array();
    for (const TransformRequest &r : requests) {
        json item;
        item["plugin"] = r.plugin;
        if (!r.library.empty()) item["library"] = r.library;
        if (!r.outputs.empty()) item["outputs"] = r.outputs;
        if (!r.parameters.empty()) item["parameters"] = r.parameters;
        if (!r.block.empty()) item["block"] = r.block;
        if (!r.step.empty()) item["step"] = r.step;
        if (r.workingRate > 0) item["workingrate"] = r.workingRate;
        if (r.declick) item["declick"] = true;
        if (!r.window.empty()) item["window"] = r.window;
        if (r.start > 0) item["start"] = r.start;
        if (r.duration > 0) item["duration"] = r.duration;
        if (!r.program.empty()) item["program"] = r.program;
        list.push_back(item);
    }
    return list.dump();
}

// Picks the format and hands over. JSON is what remains when neither of the others matches, so a
// file of some other kind is reported as invalid JSON.
bool read(const std::string &path, std::vector<TransformRequest> &requests, std::string &error)
{
    // Settled by the path alone, before the file is opened, as the Turtle reader takes the path
    // and not the text.
    if (TurtleTransforms::isTurtle(path)) return TurtleTransforms::read(path, requests, error);
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the transforms file " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Needs the text as well as the path, because XML can also be known by how it starts.
    if (TransformXml::isXml(path, text.str())) return TransformXml::parse(text.str(), path, requests, error);
    return parse(text.str(), path, requests, error);
}

}

} // namespace orvanta::extract
