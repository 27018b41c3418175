// SPDX-License-Identifier: GPL-2.0-or-later
#include "RunOptions.h"

#include <nlohmann/json.hpp>

namespace orvanta::extract {

using nlohmann::json;

namespace {

template <typename T>
void take(const json &j, const char *key, T &field)
{
    const auto found = j.find(key);
    if (found != j.end()) found->get_to(field);
}

}

void to_json(json &j, const RunOptions &o)
{
    j = {{"outputFolder", o.outputFolder},
         {"formats", o.formats.names()},
         {"jobs", o.jobs},
         {"force", o.force},
         {"summaryPath", o.summaryPath},
         {"summaryRows", o.summaryRows},
         {"nonfinite", o.nonFinite == NonFiniteSamples::Policy::Zero ? "zero" : "refuse"},
         {"summary",
          {{"bins", o.summary.bins},
           {"boundaries", o.summary.boundaries},
           {"every", o.summary.every},
           {"segmentsFrom", o.summary.segmentsFrom}}},
         {"excerpt", {{"start", o.excerpt.start}, {"duration", o.excerpt.duration}}}};
}

void from_json(const json &j, RunOptions &o)
{
    take(j, "outputFolder", o.outputFolder);
    if (j.contains("formats")) {
        std::string names, error;
        for (const std::string &name : j.at("formats").get<std::vector<std::string>>()) {
            names += (names.empty() ? "" : ",") + name;
        }
        if (!FormatTable::parse(names, o.formats, error)) {
            throw json::other_error::create(501, error, &j);
        }
    }
    take(j, "jobs", o.jobs);
    take(j, "force", o.force);
    take(j, "summaryPath", o.summaryPath);
    take(j, "summaryRows", o.summaryRows);
    if (j.contains("nonfinite")) {
        o.nonFinite = j.at("nonfinite").get<std::string>() == "zero" ? NonFiniteSamples::Policy::Zero
                                                                     : NonFiniteSamples::Policy::Refuse;
    }
    const json summary = j.value("summary", json::object());
    take(summary, "bins", o.summary.bins);
    take(summary, "boundaries", o.summary.boundaries);
    take(summary, "every", o.summary.every);
    take(summary, "segmentsFrom", o.summary.segmentsFrom);
    const json excerpt = j.value("excerpt", json::object());
    take(excerpt, "start", o.excerpt.start);
    take(excerpt, "duration", o.excerpt.duration);
}

} // namespace orvanta::extract
