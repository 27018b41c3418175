// SPDX-License-Identifier: GPL-2.0-or-later
#include "TransformRequest.h"

#include <algorithm>
#include <tuple>

namespace orvanta::extract {

namespace {

// Gives one part more than there are colons and keeps the empty ones: "a::b" gives "a", "" and
// "b", and an empty text gives one empty part. parseTarget relies on this to refuse them.
std::vector<std::string> splitColons(const std::string &text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return parts;
}

}

bool TransformRequest::parseTarget(const std::string &text, TransformRequest &request, std::string &error)
{
    const std::vector<std::string> parts = splitColons(text);
    for (const std::string &p : parts) {
        if (p.empty()) {
            error = "'" + text + "' is not of the form [LIBRARY:]PLUGIN[:OUTPUT]";
            return false;
        }
    }
    // Clears what an earlier use left, so callers must set further members after this call. A text
    // with an empty part has returned by now and leaves the request untouched; one with too many
    // parts does not.
    request = TransformRequest();
    // Two parts are PLUGIN:OUTPUT unless the first names a library; the
    // catalogue settles which when it resolves the transform.
    switch (parts.size()) {
    case 1:
        request.plugin = parts[0];
        break;
    case 2:
        request.plugin = parts[0];
        request.outputs = {parts[1]};
        break;
    case 3:
        request.library = parts[0];
        request.plugin = parts[1];
        request.outputs = {parts[2]};
        break;
    default:
        error = "'" + text + "' is not of the form [LIBRARY:]PLUGIN[:OUTPUT]";
        return false;
    }
    return true;
}

// Keeps the order of first appearance: A with output x, then B, then A with output y become A with
// x and y, then B.
void TransformRequest::mergeOutputs(std::vector<TransformRequest> &requests)
{
    // Everything except the outputs. A member added to TransformRequest must be added here too, or
    // transforms that differ only in it would be merged. Values are compared as written, so "1"
    // and "1.0" keep two transforms apart.
    auto settings = [](const TransformRequest &r) {
        return std::tie(r.library, r.plugin, r.parameters, r.block, r.step, r.workingRate, r.declick, r.window, r.start,
                        r.duration, r.program);
    };
    std::vector<TransformRequest> merged;
    for (TransformRequest &r : requests) {
        // A transform that names no output asks for all of them: nothing to merge.
        auto same = std::find_if(merged.begin(), merged.end(), [&](const TransformRequest &m) {
            return !m.outputs.empty() && !r.outputs.empty() && settings(m) == settings(r);
        });
        if (same == merged.end()) {
            // r is moved from here, so the outputs below must not be read for it; continue sees to
            // that.
            merged.push_back(std::move(r));
            continue;
        }
        for (const std::string &o : r.outputs) {
            // An output asked for twice is kept once, at its first place.
            if (std::find(same->outputs.begin(), same->outputs.end(), o) == same->outputs.end())
                same->outputs.push_back(o);
        }
    }
    requests = std::move(merged);
}

// Splits at the first equals sign, so "a=b=c" sets a to "b=c". An identifier or value left empty
// is refused, and a later assignment to the same identifier replaces the earlier one.
bool TransformRequest::addParameter(const std::string &assignment, std::string &error)
{
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == assignment.size()) {
        error = "parameter '" + assignment + "' is not of the form ID=VALUE";
        return false;
    }
    parameters[assignment.substr(0, eq)] = assignment.substr(eq + 1);
    return true;
}

} // namespace orvanta::extract
