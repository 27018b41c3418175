// SPDX-License-Identifier: GPL-2.0-or-later
#include "HtmlReport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "MarkupText.h"
#include "Canvas.h"
#include "ColourMap.h"
#include "CurveExtremes.h"
#include "Decibels.h"
#include "DurationText.h"
#include "FastPng.h"
#include "FeatureTime.h"
#include "GridRaster.h"
#include "NumberText.h"
#include "OutputKind.h"
#include "OverviewBands.h"
#include "PictureAxes.h"
#include "ReportAssets.h"
#include "ResultView.h"
#include "SummaryRows.h"
#include "Waveform.h"

namespace orvanta::extract {

namespace fs = std::filesystem;
using nlohmann::json;

namespace HtmlReport {

// Writes a recording's result as one HTML page whose plots are drawn in the browser. The results
// become JSON first: bands turns the bands of OverviewBands into objects of points, images and
// axes over one shared time span, and row sums up the outputs for an index. write then puts out
// the page in order, with the row in a comment at the top marked by this text, the readable header
// and provenance next, and the plot data ahead of the script call that reads it. Text goes in
// through escaped, paths in links through urlPath, and JSON through embeddable.
const char *const rowMark = "<!-- orvanta-row ";

namespace {

using Kind = OverviewBands::Kind;

// The plot areas' heights on the page, near enough for choosing ticks.
const double gridHeight = 230, curveHeight = 105;

// Three bytes become four digits of 6 bits. Missing bytes at the end count as 0 and their digits
// become "=": the single byte "M", 77, gives 19 and 16, so "TQ==".
std::string base64(const std::string &bytes)
{
    static const char *const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The casts to unsigned char matter where char is signed: a byte above 127 would otherwise
        // set the bits of its neighbours.
        const unsigned n = unsigned((unsigned char)bytes[i]) << 16
                           | (i + 1 < bytes.size() ? unsigned((unsigned char)bytes[i + 1]) << 8 : 0u)
                           | (i + 2 < bytes.size() ? unsigned((unsigned char)bytes[i + 2]) : 0u);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// Times to the microsecond, values as the shortest text of their float.
json seconds(double t) { return json::parse(NumberText::shortest(std::round(t * 1e6) / 1e6)); }

// JSON has no NaN or infinity, so these become null. Going through the shortest text keeps 0.1f as
// 0.1; converted to double directly it would be written as 0.10000000149011612.
json value(float v) { return std::isfinite(v) ? json::parse(NumberText::shortest(v)) : json(); }

// The features' first values; beyond mostPoints, the lowest and highest
// of each stretch, in time order, so peaks stay where they are.
void curve(const OutputResult &o, json &band)
{
    json times = json::array(), values = json::array();
    for (size_t i : CurveExtremes::of(o, mostPoints)) {
        const auto &f = o.features[i];
        times.push_back(seconds(featureSeconds(f.timestamp)));
        // A feature without values still adds a null, as times and values are matched by index.
        values.push_back(f.values.empty() ? json() : value(f.values[0]));
    }
    band["times"] = times;
    band["values"] = values;
}

json ticks(const std::vector<AxisScale::Tick> &all)
{
    json list = json::array();
    // A pair of number and label, in that order, which the library stores as an array.
    for (const auto &t : all) list.push_back({json::parse(NumberText::shortest(t.value)), t.label});
    return list;
}

// The colour scale beside a grid: its range, unit and ticks as the
// pictures' colour bars have them, and the colour map as a CSS gradient.
json colourScale(const ValueRange &range, const std::string &unit)
{
    // "to top" puts 0% at the bottom, so the lowest value's colour is there, as in the pictures'
    // colour bars.
    std::string gradient = "linear-gradient(to top";
    const int stops = 32;
    // 33 stops for 32 steps, both ends included, 3.125% apart.
    for (int i = 0; i <= stops; ++i) {
        const ColourMap::Rgb c = ColourMap::at(double(i) / stops);
        char stop[40];
        std::snprintf(stop, sizeof stop, ", #%02x%02x%02x %g%%", c.r, c.g, c.b, 100.0 * i / stops);
        gradient += stop;
    }
    return {{"low", range.low},
            {"high", range.high},
            {"unit", range.unit(unit)},
            {"ticks", ticks(PictureAxes::colourTicks(range, gridHeight))},
            {"gradient", gradient + ")"}};
}

json gridBand(const ResultContext &c, const OutputResult &o, const AxisScale &time)
{
    const BinAxis bins = ResultView::binsOf(c, o);
    const AxisScale scale = bins.scale(c.options.linearAxis);
    // One column per feature up to gridColumns, so a short output is not stretched into a larger
    // image than it has data for: 300 features make at most 300 columns. An output without
    // features still gets 1, as an image needs a width.
    const int columns = int(std::min<size_t>(std::max<size_t>(o.features.size(), 1), size_t(gridColumns)));
    const GridRaster raster = GridRaster::of(o, bins, scale, time, columns, 256);
    // The same call as in the overview picture, so a value has the same colour in both.
    const ValueRange range = GridRaster::rangeOf(o, bins.decibels());
    cairo_surface_t *image = raster.image(range);
    std::string png, error;
    // An image the encoder refuses (none that the raster makes) shows as none.
    if (!FastPng::encode(image, png, error)) png.clear();
    // The surface is needed until the encoder is done, and it is released whether or not that
    // succeeded.
    cairo_surface_destroy(image);
    const bool hertz = bins.frequencies();
    // The image travels inside the page as a data URL, so no picture file has to lie beside it.
    return {{"image", "data:image/png;base64," + base64(png)},
            {"scale", {{"low", scale.low()}, {"high", scale.high()}, {"log", scale.logarithmic()}}},
            {"unit", hertz ? "Hz" : "bin"},
            {"colours", colourScale(range, bins.valueUnit())}};
}

// A curve's or a pitch's value axis as the overview draws it, with ticks
// for the page's plot.
json curveAxis(const OutputResult &o, bool pitch)
{
    const std::optional<AxisScale> scale = PictureAxes::curveScale(o, pitch);
    // Null tells that no value can be drawn; the band itself is still listed.
    if (!scale) return json();
    return {{"low", scale->low()},
            {"high", scale->high()},
            {"log", scale->logarithmic()},
            {"ticks", ticks(PictureAxes::curveTicks(*scale, curveHeight))}};
}

// Float32 values, little-endian, in base64: the exact values in a quarter
// of the text that their decimal forms take.
std::string float32Base64(const std::vector<float> &values)
{
    std::string bytes;
    bytes.reserve(values.size() * 4);
    for (float v : values) {
        uint32_t bits = 0;
        // Copies the bit pattern; reading the float through an integer pointer would be undefined
        // behaviour.
        std::memcpy(&bits, &v, sizeof bits);
        // Shifting gives the lowest byte first whatever the machine's own byte order: 1.0f,
        // 0x3f800000, becomes 00 00 80 3f.
        for (int shift = 0; shift < 32; shift += 8) bytes += char((bits >> shift) & 0xff);
    }
    return base64(bytes);
}

// The waveform's columns, evenly spread from start over the duration (the
// i-th at start + (i + 0.5) * duration / columns), lowest and highest.
json waveformBand(const RecordingResult &result)
{
    const Waveform w = result.waveform.reduced(waveformColumns);
    // The same start as in ResultView::timeSpan, so that the columns line up with the page's time
    // axis.
    const double start = result.rate > 0 ? double(result.startFrame) / result.rate : 0;
    return {{"start", start},
            {"duration", result.seconds()},
            {"columns", w.low.size()},
            {"low", float32Base64(w.low)},
            {"high", float32Base64(w.high)}};
}

json bands(const ResultContext &c, const AxisScale &time)
{
    json all = json::array();
    for (const auto &b : OverviewBands::of(c).bands) {
        json band;
        band["name"] = b.output ? ResultView::outputName(*b.output) : "waveform";
        switch (b.kind) {
        case Kind::Waveform:
            // This assignment replaces the whole object, along with the name set above, so the
            // name is set again. The other cases add to the band and keep it.
            band = waveformBand(c.result);
            band["name"] = "waveform";
            band["kind"] = "waveform";
            break;
        case Kind::Grid:
            band.update(gridBand(c, *b.output, time));
            band["kind"] = "grid";
            break;
        case Kind::Onsets: {
            // Two lists matched by index, so each onset adds to both, even with an empty label.
            json times = json::array(), labels = json::array();
            for (const auto &f : b.output->features) {
                times.push_back(seconds(featureSeconds(f.timestamp)));
                labels.push_back(f.label);
            }
            band["times"] = times;
            band["labels"] = labels;
            band["kind"] = "onsets";
            break;
        }
        case Kind::Pitch:
        case Kind::Curve:
            curve(*b.output, band);
            band["axis"] = curveAxis(*b.output, b.kind == Kind::Pitch);
            band["kind"] = b.kind == Kind::Pitch ? "pitch" : "curve";
            band["unit"] = b.output->descriptor.unit;
            break;
        }
        // A waveform without columns is dropped from the page, where the overview picture shows a
        // notice in its place.
        if (b.kind == Kind::Waveform && band["columns"] == 0) continue;
        all.push_back(band);
    }
    return all;
}

// How many of the output's values, of every bin, lie below the decibel floor.
size_t belowFloor(const OutputResult &o)
{
    // Counts over all bins of all features, unlike the median or mean below, which take a
    // feature's first value.
    size_t below = 0;
    for (const auto &f : o.features)
        below += size_t(std::count_if(f.values.begin(), f.values.end(), Decibels::belowFloor));
    return below;
}

// The index's figures of one output: its count (events, grids) or the mean
// of a curve's finite values; for decibel outputs the median in place of
// the mean, and the count of values below the floor.
json indexFigures(const ResultContext &c, const OutputResult &o)
{
    // Decides two things at once: whether values below the floor are counted, and whether the
    // middle is a median. A few very low levels pull a mean far down: -20, -30 and -100 dB have
    // the mean -50 but the median -30.
    const bool levels = Decibels::levels(o, ResultView::parameters(c, ResultView::transformIndex(c, o)));
    json figures = json::object();
    if (levels) figures["below"] = belowFloor(o);
    const OutputKind kind = OutputKinds::of(o);
    // Whatever is neither a curve nor a pitch has no single value to average, so its features are
    // counted instead.
    if (kind != OutputKind::Curve && kind != OutputKind::Pitch) {
        figures["count"] = o.features.size();
        return figures;
    }
    std::vector<double> finite;
    for (const auto &f : o.features) {
        if (!f.values.empty() && std::isfinite(f.values[0])) finite.push_back(f.values[0]);
    }
    double sum = 0;
    for (double v : finite) sum += v;
    const double middle = levels ? SummaryRows::median(finite) : sum / double(finite.size());
    // With no finite value the figure is null. The mean would be 0 / 0 then, NaN, which must not
    // reach the JSON parser.
    figures[levels ? "median" : "mean"] = finite.empty() ? json() : json::parse(NumberText::shortest(middle));
    return figures;
}

// The index's row: the recording, its length and rate, and each output's figures.
json row(const ResultContext &c)
{
    json outputs = json::object();
    // Keyed by the output's name: two outputs of the same name would leave one entry, the later
    // one.
    for (const OutputResult &o : c.result.outputs) outputs[ResultView::outputName(o)] = indexFigures(c, o);
    return {{"recording", c.result.path},
            {"duration", json::parse(NumberText::shortest(c.result.seconds()))},
            {"rate", c.result.rate},
            {"channels", c.result.channels},
            {"overview", c.formats.has("overview") ? json(c.stem + "_overview.png") : json()},
            {"outputs", outputs}};
}

std::string provenance(const ResultContext &c, const std::string &extractorVersion)
{
    const RecordingResult &r = c.result;
    char crc[16];
    // Eight hexadecimal digits with leading zeros kept, so the text has a fixed length: 255
    // becomes 000000ff.
    std::snprintf(crc, sizeof crc, "%08x", unsigned(r.checksum));
    std::string html = "<table class=\"provenance\">\n";
    // Escapes both cells, so callers pass plain text. The second table is put together by hand and
    // must escape its own.
    auto line = [&](const std::string &name, const std::string &text) {
        html += "<tr><th>" + escaped(name) + "</th><td>" + escaped(text) + "</td></tr>\n";
    };
    line("recording", r.path);
    line("rate", std::to_string(r.rate) + " Hz");
    line("channels", std::to_string(r.channels));
    line("frames", std::to_string(r.frames));
    line("duration", DurationText::of(r.seconds()));
    if (r.excerpt)
        line("excerpt", DurationText::of(double(r.startFrame) / r.rate) + " to " + DurationText::of(r.endSeconds()));
    if (r.nonFiniteZeroed) line("non-finite samples read as 0", std::to_string(r.nonFiniteZeroed));
    line("CRC-32 of the samples", crc);
    line("extractor", "orvanta-extract " + extractorVersion);
    html +=
        "</table>\n<table class=\"provenance\">\n<tr><th>transform</th><th>plugin</th><th>version</th>"
        "<th>library</th><th>block</th><th>step</th><th>parameters (not the default: bold)</th></tr>\n";
    for (size_t i = 0; i < c.transforms.size(); ++i) {
        const Transform &t = c.transforms[i];
        std::string parameters;
        // Lists the parameters the transform ran with, not just those the user gave. One whose
        // default is unknown is bold too, as isDefault is false for it.
        for (const auto &p : ResultView::parameters(c, i)) {
            const bool given = !ResultView::isDefault(t, p.first, p.second);
            // Escaped before the bold tags are put around it, or these would show as text.
            const std::string text = escaped(p.first) + "=" + NumberText::shortest(p.second);
            parameters += (parameters.empty() ? "" : ", ") + (given ? "<b>" + text + "</b>" : text);
        }
        html += "<tr><td>" + escaped(t.name) + "</td><td>" + escaped(t.plugin + " (" + t.pluginName + ")") + "</td><td>"
                + std::to_string(t.pluginVersion) + "</td><td>" + escaped(t.library) + "</td><td>"
                + std::to_string(i < r.blocks.size() ? r.blocks[i] : 0) + "</td><td>"
                + std::to_string(i < r.steps.size() ? r.steps[i] : 0) + "</td><td>" + parameters + "</td></tr>\n";
    }
    return html + "</table>\n";
}

void put(FILE *out, const std::string &text) { std::fwrite(text.data(), 1, text.size(), out); }

}

std::string escaped(const std::string &text) { return MarkupText::escaped(text); }

std::string urlPath(const std::string &path)
{
    static const char *const hex = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, so a character of several bytes becomes several escapes: a space gives %20,
    // an é in UTF-8 gives %C3%A9. The unsigned type is needed, as std::isalnum is undefined for
    // negative values and the digits are looked up by ch >> 4.
    for (unsigned char ch : path) {
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~' || ch == '/') {
            out += char(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// In JSON, < and > can occur only inside strings, where these escapes mean the same characters, so
// parsing gives the same data. Left as they are, a label holding "</script>" would end the data's
// element early, and "-->" the comment with the row.
std::string embeddable(const std::string &json)
{
    std::string out;
    for (char ch : json) {
        if (ch == '<') out += "\\u003c";
        else if (ch == '>') out += "\\u003e";
        else out += ch;
    }
    return out;
}

bool write(FILE *out, const ResultContext &c, const OutputResult *, std::string &)
{
    const fs::path folder(c.folder);
    // The way from the page's folder to the shared assets, worked out from the paths' text without
    // asking the disk. For a page in out/a and the output folder out it starts with "..". Both
    // paths must be absolute or both relative, as there is no relative path between the two sorts.
    const std::string assets = urlPath((fs::path(c.outputFolder).lexically_relative(folder) / ReportAssets::folder)
                                           .lexically_normal()
                                           .generic_string());
    const AxisScale time = ResultView::timeSpan(c.result);
    // One time span serves the page and the rasters in its grid bands, so the images fit the axis
    // they are shown on.
    const json data = {{"start", seconds(time.low())}, {"end", seconds(time.high())}, {"bands", bands(c, time)}};
    const std::string audio =
        c.result.source.empty() ? "" : urlPath(fs::path(c.result.source).lexically_relative(folder).generic_string());
    const std::string title = ResultView::recordingName(c.result);
    // The row goes on a line of its own right after the doctype, where it can be found without
    // reading the rest of the page. embeddable keeps it from closing the comment.
    put(out, "<!DOCTYPE html>\n" + std::string(rowMark) + embeddable(row(c).dump()) + " -->\n");
    put(out, "<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + escaped(title) + "</title>\n");
    for (const char *sheet : {"dygraph.min.css", "report.css"})
        put(out, "<link rel=\"stylesheet\" href=\"" + assets + "/" + sheet + "\">\n");
    // Plain script tags load and run in this order, and before the call at the end of the body,
    // which needs OrvantaReport to exist.
    for (const char *script : {"dygraph.min.js", "report.js"})
        put(out, "<script src=\"" + assets + "/" + script + "\"></script>\n");
    put(out, "</head><body>\n<h1>" + escaped(title) + "</h1>\n<p class=\"note\">" + escaped(c.result.path) + ", "
                 + std::to_string(c.result.rate) + " Hz, " + NumberText::counted(uint64_t(c.result.channels), "channel") + ", "
                 + DurationText::of(c.result.seconds())
                 + ". Drag on a plot to zoom in time, shift-drag to pan, double-click to zoom out; a click "
                   "moves the audio there.</p>\n");
    // An element with the id "audio" is there in both cases; without a source file it has no
    // controls and nothing to play.
    if (!audio.empty())
        put(out, "<audio id=\"audio\" controls preload=\"auto\" src=\"" + escaped(audio) + "\"></audio>\n");
    else put(out, "<audio id=\"audio\"></audio>\n");
    put(out, "<button id=\"unzoom\" type=\"button\">whole recording</button>\n<div id=\"bands\"></div>\n");
    put(out, "<h2>Settings and provenance</h2>\n" + provenance(c, c.extractorVersion));
    // The browser does not run a script of this type and keeps its text as it stands. It must come
    // before the next script, which looks it up by its id as soon as it is reached.
    put(out, "<script type=\"application/json\" id=\"report-data\">" + embeddable(data.dump()) + "</script>\n");
    put(out,
        "<script>OrvantaReport.page(JSON.parse(document.getElementById(\"report-data\").textContent));</script>\n");
    put(out, "</body></html>\n");
    return true;
}

}

} // namespace orvanta::extract
