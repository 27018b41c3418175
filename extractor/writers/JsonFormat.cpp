// SPDX-License-Identifier: GPL-2.0-or-later
#include "JsonFormat.h"

#include <cmath>
#include <cstdio>

#include "NumberText.h"
#include "OutputKind.h"

namespace orvanta::extract {

namespace JsonFormat {

// Writes a recording's results as one JSON document, in pieces, straight to the stream. The
// audio's description comes first, then the transforms, then the outputs. An output refers to its
// transform by position in the transforms list, so that list has to be written in the order of the
// context's vector. Separators are written before an item, and optional members bring their own
// leading comma, which lets them be left out freely. The string quoting is shared with the JAMS
// writer.
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    // The unsigned type matters: as negative chars, the bytes of UTF-8 text from 0x80 up would
    // pass the control character test below. So 0xC3 0xA9 is copied as it is, and the text is
    // expected to be UTF-8 already.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

namespace {

// JSON has no infinities or NaN: those values are null.
std::string number(float v) { return std::isfinite(v) ? NumberText::shortest(v) : "null"; }

// The same text appended: a grid's rows have thousands of values.
void appendNumber(std::string &out, float v)
{
    // Appends in place, which spares a temporary string for each finite value.
    if (std::isfinite(v)) {
        NumberText::appendShortest(out, v);
    } else {
        out += "null";
    }
}

void put(FILE *out, const std::string &text) { std::fwrite(text.data(), 1, text.size(), out); }

// Samples that were NaN or infinite and were read as 0, where there were any.
std::string nonFiniteNote(const RecordingResult &result)
{
    if (result.nonFiniteZeroed == 0) return "";
    // The position is given in seconds: frame 22050 at a rate of 44100 is 0.5. The cast keeps the
    // division from being cut to a whole number.
    return ", \"nonfinite\": {\"samples\": " + std::to_string(result.nonFiniteZeroed)
           + ", \"first\": " + NumberText::shortest(double(result.firstNonFinite) / result.rate) + ", \"readAs\": 0}";
}

// The part analysed, when it is not the whole recording.
std::string excerptNote(const RecordingResult &result)
{
    if (!result.excerpt) return "";
    return ", \"excerpt\": {\"start\": " + NumberText::shortest(double(result.startFrame) / result.rate)
           + ", \"end\": " + NumberText::shortest(result.endSeconds()) + "}";
}

// The result's blocks, steps, parameters and adjustments run parallel to the transforms by index.
// Each may be shorter than the transforms, so each has its own bounds check and fallback.
void writeTransforms(FILE *out, const RecordingResult &result, const std::vector<Transform> &transforms)
{
    put(out, "  \"transforms\": [");
    for (size_t i = 0; i < transforms.size(); ++i) {
        const Transform &t = transforms[i];
        put(out, std::string(i ? "," : "") + "\n    {\"library\": " + quoted(t.library)
                     + ", \"plugin\": " + quoted(t.plugin) + ", \"name\": " + quoted(t.pluginName) + ", \"version\": "
                     + std::to_string(t.pluginVersion) + ", \"libraryPath\": " + quoted(t.libraryPath));
        put(out, ", \"block\": " + std::to_string(i < result.blocks.size() ? result.blocks[i] : 0)
                     + ", \"step\": " + std::to_string(i < result.steps.size() ? result.steps[i] : 0));
        put(out, ", \"parameters\": {");
        bool first = true;
        // The parameters recorded for the run are preferred; the transform's own stand in when the
        // result has none at this index.
        for (const auto &p : i < result.parameters.size() ? result.parameters[i] : t.parameters) {
            put(out, std::string(first ? "" : ", ") + quoted(p.first) + ": " + number(p.second));
            first = false;
        }
        put(out, "}");
        // What a transform asks beyond its sizes and parameters, only where given.
        if (!t.window.empty()) put(out, ", \"window\": " + quoted(t.window));
        // Either one being set writes both: a duration of 30 with no start gives "start" 0 and
        // "duration" 30.
        if (t.start > 0 || t.duration > 0)
            put(out, ", \"start\": " + NumberText::shortest(t.start)
                         + ", \"duration\": " + NumberText::shortest(t.duration));
        if (!t.program.empty()) put(out, ", \"program\": " + quoted(t.program));
        if (i < result.adjustments.size() && !result.adjustments[i].empty()) {
            put(out, ", \"adjustments\": [");
            for (size_t k = 0; k < result.adjustments[i].size(); ++k)
                put(out, std::string(k ? ", " : "") + quoted(result.adjustments[i][k]));
            put(out, "]");
        }
        put(out, ", \"outputs\": [");
        for (size_t k = 0; k < t.outputs.size(); ++k)
            put(out, std::string(k ? ", " : "") + quoted(t.outputs[k].identifier));
        put(out, "]}");
    }
    put(out, "\n  ],\n");
}

void writeOutput(FILE *out, const OutputResult &o, size_t transformIndex, const ResultContext &c)
{
    const auto &d = o.descriptor;
    put(out, "    {\"transform\": " + std::to_string(transformIndex) + ", \"plugin\": " + quoted(o.transform->plugin)
                 + ", \"output\": " + quoted(d.identifier) + ", \"name\": " + quoted(d.name)
                 + ", \"unit\": " + quoted(d.unit));
    // An output whose features vary in their count gets no "binCount"; a reader takes the length
    // of each "values" list.
    if (d.hasFixedBinCount) put(out, ", \"binCount\": " + std::to_string(d.binCount));
    if (!d.binNames.empty()) {
        put(out, ", \"binNames\": [");
        for (size_t i = 0; i < d.binNames.size(); ++i) put(out, std::string(i ? ", " : "") + quoted(d.binNames[i]));
        put(out, "]");
    }
    // This branch closes the output's object itself and returns. "features" is null here, which
    // sets a grid kept elsewhere apart from an output that found nothing and has an empty array.
    if (OutputKinds::of(o) == OutputKind::Grid && c.gridsInHdf5()) {
        put(out, ", \"file\": " + quoted(c.stem + ".h5") + ", \"group\": "
                     + quoted("/" + o.transform->name + "/" + d.identifier) + ", \"features\": null}");
        return;
    }
    put(out, ",\n     \"features\": [");
    std::string line;
    for (size_t i = 0; i < o.features.size(); ++i) {
        // Leaves the array and the object open, so the text of an abandoned run is incomplete.
        if (c.abandoned()) return;
        const auto &f = o.features[i];
        line = std::string(i ? "," : "") + "\n      {\"time\": " + NumberText::seconds(f.timestamp);
        // Duration and label are left out where the feature has none, so a reader can tell a
        // missing duration from one of zero.
        if (f.hasDuration) line += ", \"duration\": " + NumberText::seconds(f.duration);
        line += ", \"values\": [";
        for (size_t k = 0; k < f.values.size(); ++k) {
            if (k) line += ", ";
            appendNumber(line, f.values[k]);
        }
        line += "]";
        if (!f.label.empty()) line += ", \"label\": " + quoted(f.label);
        line += "}";
        put(out, line);
    }
    put(out, "]}");
}

}

bool write(FILE *out, const ResultContext &c, const OutputResult *, std::string &)
{
    const RecordingResult &result = c.result;
    const std::vector<Transform> &transforms = c.transforms;
    const std::string &extractorVersion = c.extractorVersion;
    char crc[16];
    // Eight digits with leading zeros, so 0x1a2b reads "00001a2b". The cast gives the unsigned int
    // that the format asks for.
    std::snprintf(crc, sizeof crc, "%08x", unsigned(result.checksum));
    put(out, "{\n  \"extractor\": {\"name\": \"orvanta-extract\", \"version\": " + quoted(extractorVersion)
                 + ", \"license\": \"GPL-2.0-or-later\"},\n");
    put(out, "  \"audio\": {\"path\": " + quoted(result.path) + ", \"rate\": " + std::to_string(result.rate)
                 + ", \"channels\": " + std::to_string(result.channels) + ", \"frames\": "
                 + std::to_string(result.frames) + ", \"duration\": " + NumberText::shortest(result.seconds())
                 + ", \"crc32\": \"" + crc + "\"" + nonFiniteNote(result) + excerptNote(result) + "},\n");
    writeTransforms(out, result, transforms);
    put(out, "  \"outputs\": [\n");
    for (size_t i = 0; i < result.outputs.size(); ++i) {
        const OutputResult &o = result.outputs[i];
        // Compares addresses, so the output has to point into the context's own vector. Without a
        // match the index ends at the number of transforms, one past the last valid position.
        size_t index = 0;
        while (index < transforms.size() && &transforms[index] != o.transform) ++index;
        if (i) put(out, ",\n");
        writeOutput(out, o, index, c);
    }
    put(out, "\n  ]\n}\n");
    return true;
}

}

} // namespace orvanta::extract
