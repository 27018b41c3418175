// SPDX-License-Identifier: GPL-2.0-or-later
#include "JamsFormat.h"

#include <cmath>
#include <filesystem>
#include <string>

#include "JsonFormat.h"
#include "NumberText.h"
#include "OutputKind.h"

namespace orvanta::extract {

namespace JamsFormat {

namespace {

// Builds one JAMS document piece by piece and sends each piece to the stream, so the whole text is
// not held in memory. The outputs are walked in order: a grid is only noted for the closing
// sandbox, another kind becomes an annotation with an entry per feature. namespaceOf and valueOf
// switch on the same output kind and have to stay in step, since the namespace tells a reader what
// shape the values have. Pitch outputs of variable rate also get entries for the frames they leave
// out.
const char jamsVersion[] = "0.3.4";

// JSON has no spelling for NaN or an infinity; null keeps the value's place, so later values in a
// list do not shift.
std::string number(float v) { return std::isfinite(v) ? NumberText::shortest(v) : "null"; }

const char *namespaceOf(const OutputResult &o)
{
    switch (OutputKinds::of(o)) {
    case OutputKind::Events:
        return OutputKinds::isOnsets(o) ? "onset" : "tag_open";
    case OutputKind::Segments:
        return "segment_open";
    case OutputKind::Pitch:
        return "pitch_contour";
    default:
        return "vector";
    }
}

// Strips spaces and tabs at both ends and keeps those inside. For " C:maj " the first kept index
// is 1 and the last is 5, so 5 characters are copied. Blank text has to return early, because both
// searches would give npos.
std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string valueOf(const OutputResult &o, const Vamp::Plugin::Feature &f)
{
    switch (OutputKinds::of(o)) {
    case OutputKind::Events:
        if (OutputKinds::isOnsets(o)) return f.label.empty() ? "null" : JsonFormat::quoted(trimmed(f.label));
        return JsonFormat::quoted(trimmed(f.label));
    case OutputKind::Segments:
        return JsonFormat::quoted(trimmed(f.label));
    case OutputKind::Pitch: {
        // The sign carries the voicing: -220 becomes frequency 220 with voiced false. A feature
        // without values counts as 0 Hz, and NaN gives a null frequency; both are unvoiced.
        const float hz = f.values.empty() ? 0.0f : f.values[0];
        return "{\"index\": 0, \"frequency\": " + number(std::fabs(hz))
               + ", \"voiced\": " + (std::isfinite(hz) && hz > 0 ? "true" : "false") + "}";
    }
    default: {
        std::string list = "[";
        for (size_t k = 0; k < f.values.size(); ++k) list += (k ? ", " : "") + number(f.values[k]);
        return list + "]";
    }
    }
}

// Finds the transform by address, not by content, so the output has to point into this very
// vector; a pointer to a copy would not be found. With no match the result is the vector's size,
// which callers must check before indexing.
size_t transformIndex(const ResultContext &c, const OutputResult &o)
{
    size_t i = 0;
    while (i < c.transforms.size() && &c.transforms[i] != o.transform) ++i;
    return i;
}

std::string metadata(const ResultContext &c, const OutputResult &o)
{
    const size_t i = transformIndex(c, o);
    const Transform &t = *o.transform;
    std::string parameters = "{";
    bool first = true;
    // The parameters recorded for the run come first; the transform's own serve only when the
    // result has no entry at this index. Block and step below fall back to 0 in the same way.
    for (const auto &p : i < c.result.parameters.size() ? c.result.parameters[i] : t.parameters) {
        parameters += std::string(first ? "" : ", ") + JsonFormat::quoted(p.first) + ": " + number(p.second);
        first = false;
    }
    parameters += "}";
    const std::string block = std::to_string(i < c.result.blocks.size() ? c.result.blocks[i] : 0);
    const std::string step = std::to_string(i < c.result.steps.size() ? c.result.steps[i] : 0);
    return "{\"annotator\": {\"library\": " + JsonFormat::quoted(t.library)
           + ", \"plugin\": " + JsonFormat::quoted(t.plugin) + ", \"name\": " + JsonFormat::quoted(t.pluginName)
           + ", \"version\": " + std::to_string(t.pluginVersion)
           + ", \"output\": " + JsonFormat::quoted(o.descriptor.identifier) + ", \"parameters\": " + parameters
           + ", \"block\": " + block + ", \"step\": " + step + "}, \"annotation_tools\": "
           + JsonFormat::quoted("orvanta-extract " + c.extractorVersion + ", " + t.pluginName + " version "
                                + std::to_string(t.pluginVersion))
           + ", \"data_source\": " + JsonFormat::quoted(t.key + ":" + o.descriptor.identifier)
           + ", \"annotation_rules\": \"\", \"corpus\": \"\", \"curator\": {\"name\": \"\", \"email\": \"\"}"
           + ", \"validation\": \"\", \"version\": " + JsonFormat::quoted(c.extractorVersion) + "}";
}

void put(FILE *out, const std::string &text) { std::fwrite(text.data(), 1, text.size(), out); }

// A variable-rate pitch output has no feature for an unvoiced frame: the
// frames of its rate after `from` and before `to` are written unvoiced.
std::string unvoiced(const OutputResult &o, double from, double to)
{
    const double period = o.descriptor.sampleRate > 0 ? 1.0 / o.descriptor.sampleRate : 0.0;
    if (OutputKinds::of(o) != OutputKind::Pitch || period <= 0
        || o.descriptor.sampleType != Vamp::Plugin::OutputDescriptor::VariableSampleRate)
        return "";
    // A negative start means that no feature has come yet, so the grid is laid backwards from the
    // first one. With a period of 0.01 and the first feature at 0.035, the start becomes -0.005
    // and the loop fills 0.005, 0.015 and 0.025. The small addend keeps a quotient just below a
    // whole number from losing a frame.
    if (from < 0) from = to - (std::floor(to / period + 1e-6) + 1) * period; // the frames before the first
    std::string lines;
    // Stopping half a period before the end keeps rounding from adding an unvoiced entry on top of
    // the next real one. Each time is computed from k, so errors do not add up.
    for (long k = 1; from + double(k) * period < to - period / 2; ++k)
        lines += ",\n      {\"time\": " + NumberText::seconds(Vamp::RealTime::fromSeconds(from + double(k) * period))
                 + ", \"duration\": " + NumberText::seconds(Vamp::RealTime::zeroTime)
                 + ", \"value\": {\"index\": 0, \"frequency\": 0, \"voiced\": false}, \"confidence\": null}";
    return lines;
}

void writeAnnotation(FILE *out, const ResultContext &c, const OutputResult &o)
{
    const std::string duration = NumberText::shortest(c.result.seconds());
    put(out, "    {\"namespace\": \"" + std::string(namespaceOf(o)) + "\", \"time\": 0, \"duration\": " + duration
                 + ",\n     \"annotation_metadata\": " + metadata(c, o)
                 + ",\n     \"sandbox\": {\"transform\": " + JsonFormat::quoted(o.transform->name)
                 + ", \"output\": " + JsonFormat::quoted(o.descriptor.identifier)
                 + ", \"unit\": " + JsonFormat::quoted(o.descriptor.unit) + "},\n     \"data\": [");
    std::string line;
    // Negative until the first feature is written, which unvoiced takes as the sign to fill from
    // the start of the recording.
    double last = -1;
    for (size_t i = 0; i < o.features.size(); ++i) {
        if (c.abandoned()) return;
        const auto &f = o.features[i];
        const double time = f.timestamp.sec + f.timestamp.nsec * 1e-9;
        line = unvoiced(o, last, time);
        // Each filler entry begins with a comma. At the head of the array the first one is
        // dropped, and the test below then sees the text is not empty and puts a comma before the
        // feature itself.
        if (i == 0 && !line.empty()) line.erase(0, 1); // no comma before the first entry
        line += std::string(i || !line.empty() ? "," : "") + "\n      {\"time\": " + NumberText::seconds(f.timestamp)
                + ", \"duration\": " + NumberText::seconds(f.hasDuration ? f.duration : Vamp::RealTime::zeroTime)
                + ", \"value\": " + valueOf(o, f) + ", \"confidence\": null}";
        put(out, line);
        last = time;
    }
    // Fills the frames from the last feature to the end of the recording. An output without
    // features gets no fillers, so its data array stays empty.
    if (!o.features.empty()) put(out, unvoiced(o, last, c.result.seconds()));
    put(out, "]}");
}

// Where a grid output's values are, since JAMS has no namespace for them.
std::string gridEntry(const ResultContext &c, const OutputResult &o)
{
    const std::string base = c.stem + "_" + o.transform->name + "_" + o.descriptor.identifier;
    std::string where;
    // The HDF5 file is named first when both formats are chosen. For stem "song", transform "t"
    // and output "o" the group is "/t/o" in "song.h5", or else the file is "song_t_o.csv"; with
    // neither format the file is null.
    if (c.formats.has("h5")) {
        where = "\"file\": " + JsonFormat::quoted(c.stem + ".h5")
                + ", \"group\": " + JsonFormat::quoted("/" + o.transform->name + "/" + o.descriptor.identifier);
    } else if (c.formats.has("csv")) {
        where = "\"file\": " + JsonFormat::quoted(base + ".csv");
    } else {
        where = "\"file\": null";
    }
    return "{\"transform\": " + JsonFormat::quoted(o.transform->name)
           + ", \"output\": " + JsonFormat::quoted(o.descriptor.identifier) + ", " + where + "}";
}

}

bool write(FILE *out, const ResultContext &c, const OutputResult *, std::string &)
{
    // Only the last extension goes: "take.1.wav" gives the title "take.1".
    const std::string title = std::filesystem::path(c.result.path).stem().string();
    put(out, "{\n  \"file_metadata\": {\"title\": " + JsonFormat::quoted(title)
                 + ", \"artist\": \"\", \"release\": \"\", \"duration\": " + NumberText::shortest(c.result.seconds())
                 + ", \"identifiers\": {}, \"jams_version\": \"" + jamsVersion + "\"},\n  \"annotations\": [");
    bool first = true;
    std::string grids;
    for (const OutputResult &o : c.result.outputs) {
        // Grids are collected here because their list belongs after the annotations array, which
        // is still open at this point.
        if (OutputKinds::of(o) == OutputKind::Grid) {
            grids += std::string(grids.empty() ? "" : ", ") + gridEntry(c, o);
            continue;
        }
        // The separator hangs on a flag, not on the index: when the first output is a grid, an
        // index test would put a comma before the first annotation.
        put(out, first ? "\n" : ",\n");
        writeAnnotation(out, c, o);
        first = false;
    }
    put(out, "\n  ],\n  \"sandbox\": {\"orvanta\": {\"extractor\": "
                 + JsonFormat::quoted("orvanta-extract " + c.extractorVersion) + ", \"grids\": [" + grids + "]}}\n}\n");
    return true;
}

}

} // namespace orvanta::extract
