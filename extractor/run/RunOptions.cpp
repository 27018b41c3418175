// SPDX-License-Identifier: GPL-2.0-or-later
#include "RunOptions.h"

#include <nlohmann/json.hpp>

namespace orvanta::extract {

using nlohmann::json;

namespace {

// Converts run options to a nested JSON object and reads such an object back over an existing
// RunOptions. The two functions must use the same keys, because take leaves a field alone when its
// key is absent, so a mismatch passes without an error. A value of the wrong type throws from
// get_to instead. Formats, the non-finite policy and the separator travel as text and are decoded
// separately.
template <typename T>
void take(const json &j, const char *key, T &field)
{
    const auto found = j.find(key);
    if (found != j.end()) found->get_to(field);
}

}

void to_json(json &j, const RunOptions &o)
{
    // The braces become an object only because each element is a pair that begins with a string;
    // one element of another shape would make the whole list an array.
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
         {"excerpt", {{"start", o.excerpt.start}, {"duration", o.excerpt.duration}}},
         {"writing",
          {{"csvGrids", o.writing.csvGrids},
           {"linearAxis", o.writing.linearAxis},
           {"csvSeparator", std::string(1, o.writing.csvSeparator)},
           {"csvDigits", o.writing.csvDigits},
           {"csvSampleTiming", o.writing.csvSampleTiming},
           {"csvEndTimes", o.writing.csvEndTimes},
           {"csvFillEnds", o.writing.csvFillEnds},
           {"labValues", o.writing.labValues}}},
         {"normalise", o.normalise},
         {"urlCache", o.urlCache},
         {"urlCacheBytes", o.urlCacheBytes}};
}

// Fields are assigned in order, so a throw partway leaves the earlier ones changed. j must be an
// object, as value() throws on anything else.
void from_json(const json &j, RunOptions &o)
{
    take(j, "outputFolder", o.outputFolder);
    if (j.contains("formats")) {
        std::string names, error;
        for (const std::string &name : j.at("formats").get<std::vector<std::string>>()) {
            names += (names.empty() ? "" : ",") + name;
        }
        // Needed only for the call to parse and then dropped: o.writing is filled from the writing
        // object below.
        WriterOptions named;
        // None at all: a run of the summary alone (--summary-only).
        if (names.empty()) {
            o.formats = FormatSet();
        } else if (!FormatTable::parse(names, o.formats, named, error)) {
            throw json::other_error::create(501, error, &j);
        }
    }
    take(j, "jobs", o.jobs);
    take(j, "force", o.force);
    take(j, "summaryPath", o.summaryPath);
    take(j, "summaryRows", o.summaryRows);
    // A string other than "zero" reads as Refuse, with no error for an unknown word.
    if (j.contains("nonfinite")) {
        o.nonFinite = j.at("nonfinite").get<std::string>() == "zero" ? NonFiniteSamples::Policy::Zero
                                                                     : NonFiniteSamples::Policy::Refuse;
    }
    // A missing group becomes an empty object, so the takes from it change nothing.
    const json summary = j.value("summary", json::object());
    take(summary, "bins", o.summary.bins);
    take(summary, "boundaries", o.summary.boundaries);
    take(summary, "every", o.summary.every);
    take(summary, "segmentsFrom", o.summary.segmentsFrom);
    const json excerpt = j.value("excerpt", json::object());
    take(excerpt, "start", o.excerpt.start);
    take(excerpt, "duration", o.excerpt.duration);
    const json writing = j.value("writing", json::object());
    take(writing, "csvGrids", o.writing.csvGrids);
    take(writing, "linearAxis", o.writing.linearAxis);
    // Travels as a string because a bare char would become a JSON number. The size counts bytes,
    // so one non-ASCII UTF-8 character is refused too.
    if (writing.contains("csvSeparator")) {
        const std::string separator = writing.at("csvSeparator").get<std::string>();
        if (separator.size() != 1) throw json::other_error::create(501, "csvSeparator is one character", &j);
        o.writing.csvSeparator = separator[0];
    }
    take(writing, "csvDigits", o.writing.csvDigits);
    take(writing, "csvSampleTiming", o.writing.csvSampleTiming);
    take(writing, "csvEndTimes", o.writing.csvEndTimes);
    take(writing, "csvFillEnds", o.writing.csvFillEnds);
    take(writing, "labValues", o.writing.labValues);
    take(j, "normalise", o.normalise);
    take(j, "urlCache", o.urlCache);
    take(j, "urlCacheBytes", o.urlCacheBytes);
}

} // namespace orvanta::extract
