// SPDX-License-Identifier: GPL-2.0-or-later
#include "Skeleton.h"

#include <nlohmann/json.hpp>

#include "NumberText.h"
#include "TurtleTransforms.h"

namespace orvanta::extract {

namespace Skeleton {

// Resolves the name with no parameters given, then copies the library, plugin, outputs and
// parameter values found back into a request, from which both formats are filled.
bool of(PluginCatalog &catalog, const std::string &name, bool turtle, std::string &text, std::string &error)
{
    TransformRequest request;
    if (!TransformRequest::parseTarget(name, request, error)) return false;
    Transform t;
    if (!catalog.resolve(request, t, error)) return false;
    TransformRequest skeleton;
    skeleton.library = t.library;
    skeleton.plugin = t.plugin;
    for (const auto &o : t.outputs) skeleton.outputs.push_back(o.identifier);
    for (const auto &p : t.parameters) skeleton.parameters[p.first] = NumberText::shortest(p.second);
    if (turtle) {
        text = TurtleTransforms::write({skeleton});
        return true;
    }
    nlohmann::ordered_json item;
    item["plugin"] = t.key;
    item["outputs"] = skeleton.outputs;
    // Made an object at once, so that a plugin without parameters writes {}; a value left unset
    // would write null, which TransformFile refuses for "parameters".
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    // The value goes in through its text: a float of 0.1 handed over directly would widen to a
    // double and print as 0.10000000149011612.
    for (const auto &p : t.parameters)
        parameters[p.first] = nlohmann::ordered_json::parse(NumberText::shortest(p.second));
    item["parameters"] = parameters;
    text = nlohmann::ordered_json::array({item}).dump(2) + "\n";
    return true;
}

}

} // namespace orvanta::extract
