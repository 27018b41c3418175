// SPDX-License-Identifier: GPL-2.0-or-later
#include "SvSession.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <vector>

#include "Bzip2Stream.h"
#include "Decibels.h"
#include "MarkupText.h"
#include "NumberText.h"
#include "OutputKind.h"

namespace orvanta::extract {

namespace SvSession {

namespace {

// Writes a recording's results as session XML through a compressing stream. The data part comes
// first: the recording's own model, then for each output a model, its dataset and the layer that
// shows it, tied together by ids from one counter. Each layer is also noted in m_placed, from
// which the display part, written last, builds the panes; it names layers by those ids, so the
// outputs must come before it. The attr overloads build every variable attribute, and the string
// one escapes the text.
std::string attr(const char *name, const std::string &value)
{
    return std::string(" ") + name + "=\"" + MarkupText::escaped(value) + "\"";
}
// Frame numbers, held as int64_t, are cast to double for this overload: uncast they would be
// ambiguous among the numeric ones. A double holds whole numbers exactly up to 2^53.
std::string attr(const char *name, double value) { return attr(name, NumberText::shortest(value)); }
// Values as the float they are, not as the double it widens to.
std::string attr(const char *name, float value) { return attr(name, NumberText::shortest(value)); }
std::string attr(const char *name, int value) { return attr(name, std::to_string(value)); }

// The layer an output becomes, and the pane that shows it.
enum class Layer { Instants, Values, Notes, Grid };

// Picks the layer by the kind of output. Any kind without a case of its own becomes a curve.
Layer layerOf(const OutputResult &o)
{
    switch (OutputKinds::of(o)) {
    case OutputKind::Events:
        return Layer::Instants;
    case OutputKind::Segments: {
        // One feature with a value is enough to make the whole output notes; segments without any
        // values keep only their starts, as instants.
        const bool valued =
            std::any_of(o.features.begin(), o.features.end(), [](const auto &f) { return !f.values.empty(); });
        return valued ? Layer::Notes : Layer::Instants;
    }
    case OutputKind::Grid:
        return Layer::Grid;
    default:
        return Layer::Values;
    }
}

// Used both for the layer in the data part and for its mention in a pane, so the two carry the
// same type.
const char *layerType(Layer l)
{
    switch (l) {
    case Layer::Instants:
        return "timeinstants";
    case Layer::Values:
        return "timevalues";
    case Layer::Notes:
        return "notes";
    default:
        return "colour3dplot";
    }
}

// What a pane repeats of a layer already written: its id, type, name and model.
struct Placed {
    int layer = 0;
    Layer kind = Layer::Values;
    std::string name;
    int model = 0;
};

class Session
{
public:
    // Keeps references to the stream and the context, so both must outlive the session.
    Session(Bzip2Stream &out, const ResultContext &c) : m_out(out), m_c(c), m_rate(c.result.rate) {}

    bool write(std::string &error)
    {
        const RecordingResult &r = m_c.result;
        std::error_code ec;
        // The source is preferred to the path. Only a result without a source has its path checked
        // for existence; a given source is named as it stands.
        const std::string audio = std::filesystem::absolute(r.source.empty() ? r.path : r.source, ec).string();
        if (r.source.empty() && !std::filesystem::exists(audio)) {
            error = "a Sonic Visualiser session needs the recording as a file: these samples came from memory";
            return false;
        }
        // Set before anything is written: the model's end here and the centre and zoom of each
        // pane depend on it.
        m_total = fileFrames(r);
        m_out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE sonic-visualiser>\n<sv>\n  <data>\n";
        m_out << "    <model" + attr("id", 0) + attr("name", std::filesystem::path(audio).filename().string())
                     + attr("sampleRate", m_rate) + attr("start", 0) + attr("end", double(m_total))
                     + " type=\"wavefile\"" + attr("file", audio) + " mainModel=\"true\"/>\n";
        m_out << "    <layer id=\"1\" type=\"timeruler\" name=\"Ruler\" model=\"0\"/>\n"
                 "    <layer id=\"2\" type=\"waveform\" name=\"Waveform\" model=\"0\"/>\n";
        // Ids 0, 1 and 2 are taken by the recording's model, the ruler and the waveform.
        m_next = 3;
        for (const OutputResult &o : r.outputs) {
            // Giving up is no error: the result is true though the document stops here, without
            // its display part.
            if (m_c.abandoned()) return true;
            output(o);
        }
        m_out << "  </data>\n";
        display();
        m_out << "  <selections/>\n</sv>\n";
        return true;
    }

private:
    // The frames of the file the session opens: the whole recording, of
    // which the results may hold an excerpt.
    static int64_t fileFrames(const RecordingResult &r) { return r.startFrame + r.frames; }

    int64_t frameOf(const Vamp::RealTime &t) const
    {
        // Rounds to the nearest frame, since a time in whole nanoseconds can fall just short of
        // its frame: 11609977 ns at 44100 Hz is 511.99999 frames, which must give 512, not 511.
        return int64_t(std::llround((double(t.sec) + double(t.nsec) * 1e-9) * m_rate));
    }

    std::string title(const OutputResult &o) const
    {
        const std::string name = o.descriptor.name.empty() ? o.descriptor.identifier : o.descriptor.name;
        return (o.transform ? o.transform->name + ": " : std::string()) + name;
    }

    // The frames between features of a regular output: its step.
    int64_t resolution(const OutputResult &o) const
    {
        // The descriptor's own rate comes first: 100 features a second at 44100 Hz give 441
        // frames. Each way of finding the step is held to at least 1.
        if (o.descriptor.sampleType == Vamp::Plugin::OutputDescriptor::FixedSampleRate && o.descriptor.sampleRate > 0)
            return std::max<int64_t>(1, std::llround(m_rate / o.descriptor.sampleRate));
        const size_t t = transformIndex(o);
        // The steps are looked up by the transform's index; an output whose transform isn't found
        // falls through to the spacing of its features.
        if (o.descriptor.sampleType == Vamp::Plugin::OutputDescriptor::OneSamplePerStep && t < m_c.result.steps.size())
            return std::max<int64_t>(1, int64_t(m_c.result.steps[t]));
        // Only the first two features are measured; if they share a frame the step is 1.
        if (o.features.size() >= 2)
            return std::max<int64_t>(1, frameOf(o.features[1].timestamp) - frameOf(o.features[0].timestamp));
        return t < m_c.result.steps.size() ? std::max<int64_t>(1, int64_t(m_c.result.steps[t])) : 1;
    }

    size_t transformIndex(const OutputResult &o) const
    {
        // Compares addresses, not contents: the output must point into the context's own list, as
        // a copy of the transform would not be found. The list's size stands for not found, and
        // callers check the index against the array they read.
        for (size_t i = 0; i < m_c.transforms.size(); ++i) {
            if (&m_c.transforms[i] == o.transform) return i;
        }
        return m_c.transforms.size();
    }

    std::string modelHead(int id, const OutputResult &o, int64_t start, int64_t end) const
    {
        // Leaves the tag open for the caller to add its type and close. The end is kept at least
        // one frame after the start, so the model is never empty.
        return "    <model" + attr("id", id) + attr("name", title(o)) + attr("sampleRate", m_rate)
               + attr("start", double(start)) + attr("end", double(std::max(end, start + 1)));
    }

    void output(const OutputResult &o)
    {
        const Layer kind = layerOf(o);
        // Taken before writing because the elements refer to one another: the model names its
        // dataset, the layer its model. The first output gets 3, 4 and 5, the next 6, 7 and 8.
        const int model = m_next++, dataset = m_next++, layer = m_next++;
        const int64_t step = resolution(o);
        const int64_t start = o.features.empty() ? 0 : frameOf(o.features.front().timestamp);
        // One step past the last feature, so that its own stretch lies within the model.
        const int64_t end = o.features.empty() ? 1 : frameOf(o.features.back().timestamp) + step;
        std::string layerAttributes;
        if (kind == Layer::Grid) {
            // Both branches write the model and dataset at once and hand back the attributes for
            // the layer element that follows them.
            layerAttributes = grid(o, model, dataset, start, step);
        } else {
            layerAttributes = sparse(o, kind, model, dataset, start, end, step);
        }
        m_out << "    <layer" + attr("id", layer) + attr("type", layerType(kind)) + attr("name", title(o))
                     + attr("model", model) + layerAttributes + "/>\n";
        m_placed.push_back({layer, kind, title(o), model});
    }

    // Time instants, time values and notes: points with their frames.
    std::string sparse(const OutputResult &o, Layer kind, int model, int dataset, int64_t start, int64_t end,
                       int64_t step)
    {
        // Starting from an inverted infinite range lets the first finite value set both ends. With
        // none the range stays inverted, which the test after the loop turns into 0 to 0.
        float low = std::numeric_limits<float>::infinity(), high = -low;
        for (const auto &f : o.features) {
            if (f.values.empty() || !std::isfinite(f.values[0])) continue;
            low = std::min(low, f.values[0]);
            high = std::max(high, f.values[0]);
        }
        if (!(low <= high)) low = high = 0;
        // Instants have a frame only, curves add a value, notes add a duration too.
        const int dimensions = kind == Layer::Instants ? 1 : kind == Layer::Values ? 2 : 3;
        std::string head = modelHead(model, o, start, end) + " type=\"sparse\"" + attr("dimensions", dimensions)
                           + attr("resolution", double(step)) + " notifyOnAdd=\"true\"" + attr("dataset", dataset);
        if (kind != Layer::Instants)
            head += std::string(kind == Layer::Notes ? " subtype=\"note\" valueQuantization=\"0\"" : " subtype=\"\"")
                    + attr("minimum", low) + attr("maximum", high) + attr("units", o.descriptor.unit);
        m_out << head + "/>\n    <dataset" + attr("id", dataset) + attr("dimensions", dimensions) + ">\n";
        std::string points;
        for (const auto &f : o.features) {
            // Instants are written whether or not they have a value; the other layers drop a point
            // without a finite one.
            const bool valued = !f.values.empty() && std::isfinite(f.values[0]);
            if (kind != Layer::Instants && !valued) continue; // a gap in a curve, no point at 0
            points += "      <point" + attr("frame", double(frameOf(f.timestamp)));
            if (kind != Layer::Instants) points += attr("value", f.values[0]);
            if (kind == Layer::Notes)
                points += attr("duration", double(f.hasDuration ? frameOf(f.duration) : 0)) + attr("level", 1);
            points += attr("label", f.label) + "/>\n";
            // Passed on in pieces of some 65536 characters, so the buffer doesn't grow with the
            // number of features.
            if (points.size() > 65536) {
                m_out << points;
                points.clear();
            }
        }
        m_out << points + "    </dataset>\n";
        return kind == Layer::Values ? " plotStyle=\"3\" verticalScale=\"0\"" : "";
    }

    // A grid as a dense model of rows, one a feature, step frames apart.
    std::string grid(const OutputResult &o, int model, int dataset, int64_t start, int64_t step)
    {
        const bool decibels = Decibels::levels(o, parametersOf(o));
        float low = std::numeric_limits<float>::infinity(), high = -low, lowPositive = low;
        size_t bins = o.descriptor.hasFixedBinCount ? o.descriptor.binCount : 0;
        for (const auto &f : o.features) {
            // Features may hold more values than the descriptor declares: a declared 12 and a
            // feature of 13 give 13 bins, so no value is cut.
            bins = std::max(bins, f.values.size());
            for (float v : f.values) {
                if (!std::isfinite(v)) continue;
                low = std::min(low, v);
                high = std::max(high, v);
                if (v > 0) lowPositive = std::min(lowPositive, v);
            }
        }
        if (!(low <= high)) low = high = 0;
        // Levels: the 100 dB below the loudest; magnitudes: on a log scale
        // from the least above 0.
        bool logScale = false;
        if (decibels) {
            // With a loudest value of -10 the range starts at -110, or at the quietest value if
            // that is higher, say -60.
            low = std::max(low, high - 100.0f);
        } else if (low >= 0 && std::isfinite(lowPositive) && lowPositive < high) {
            logScale = true;
            // At most six decades are shown: a largest value of 2 and a least positive one of 1e-9
            // start the range at 2e-6. A grid whose positive values are all equal has no such
            // range and stays linear.
            low = std::max(lowPositive, high * 1e-6f);
        }
        // Counted in rows, not taken from the last timestamp, because a dense model places row n
        // at start + n * step.
        const int64_t end = start + int64_t(o.features.size()) * step;
        m_out << modelHead(model, o, start, end) + " type=\"dense\" dimensions=\"3\"" + attr("windowSize", double(step))
                     + attr("yBinCount", double(bins)) + attr("minimum", low) + attr("maximum", high)
                     + attr("dataset", dataset) + attr("startFrame", double(start)) + "/>\n";
        m_out << "    <dataset" + attr("id", dataset) + " dimensions=\"3\" separator=\" \">\n";
        for (size_t b = 0; b < o.descriptor.binNames.size() && b < bins; ++b) {
            if (!o.descriptor.binNames[b].empty())
                m_out << "      <bin" + attr("number", double(b)) + attr("name", o.descriptor.binNames[b]) + "/>\n";
        }
        std::string rows;
        for (size_t n = 0; n < o.features.size(); ++n) {
            rows += "      <row n=\"" + std::to_string(n) + "\">";
            const auto &values = o.features[n].values;
            for (size_t b = 0; b < bins; ++b) {
                // Short rows are filled up and non-finite values replaced by the bottom of the
                // range, so each row has the same number of bins. Finite values below the range
                // are written unchanged.
                const float v = b < values.size() && std::isfinite(values[b]) ? values[b] : low;
                rows += (b ? " " : "") + NumberText::shortest(v);
            }
            rows += "</row>\n";
            if (rows.size() > 65536) {
                m_out << rows;
                rows.clear();
                if (m_c.abandoned()) return "";
            }
        }
        m_out << rows + "    </dataset>\n";
        // scale 0 is linear, 1 logarithmic; the range is the model's.
        return std::string(" scale=\"") + (logScale ? "1" : "0") + "\" colourMap=\"Green\" normalizeColumns=\"false\""
               + " normalizeVisibleArea=\"false\" opaque=\"true\" binScale=\"0\" invertVertical=\"false\"";
    }

    std::map<std::string, float> parametersOf(const OutputResult &o) const
    {
        // The parameters stored with the result win over those the transform was given.
        const size_t t = transformIndex(o);
        if (t < m_c.result.parameters.size()) return m_c.result.parameters[t];
        return o.transform ? o.transform->parameters : std::map<std::string, float>();
    }

    void pane(const std::vector<const Placed *> &layers, bool waveform)
    {
        // Fits the recording to the 1200 width of the window in display(): 10584000 frames give a
        // zoom of 8820. Below 1200 frames the division gives 0, hence the lower bound.
        const int64_t zoom = std::max<int64_t>(1, m_total / 1200);
        m_out << "    <view" + attr("centre", double(m_total / 2)) + attr("zoom", double(zoom))
                     + " followPan=\"1\" followZoom=\"1\" tracking=\"page\" type=\"pane\" centreLineVisible=\"0\""
                     + attr("height", waveform ? 160 : 200) + ">\n";
        m_out << "      <layer id=\"1\" type=\"timeruler\" name=\"Ruler\" model=\"0\"/>\n";
        if (waveform) m_out << "      <layer id=\"2\" type=\"waveform\" name=\"Waveform\" model=\"0\"/>\n";
        for (const Placed *p : layers)
            m_out << "      <layer" + attr("id", p->layer) + attr("type", layerType(p->kind)) + attr("name", p->name)
                         + attr("model", p->model) + "/>\n";
        m_out << "    </view>\n";
    }

    void display()
    {
        m_out << "  <display>\n    <window width=\"1200\" height=\"900\"/>\n";
        pane({}, true);
        for (Layer kind : {Layer::Instants, Layer::Notes, Layer::Values}) {
            // The pointers into m_placed stay valid because nothing is added to it once the
            // display is being written.
            std::vector<const Placed *> same;
            for (const Placed &p : m_placed)
                if (p.kind == kind) same.push_back(&p);
            if (!same.empty()) pane(same, false);
        }
        // Grids are opaque: a pane each.
        for (const Placed &p : m_placed)
            if (p.kind == Layer::Grid) pane({&p}, false);
        m_out << "  </display>\n";
    }

    Bzip2Stream &m_out;
    const ResultContext &m_c;
    double m_rate;
    int64_t m_total = 0;
    int m_next = 0;
    std::vector<Placed> m_placed;
};

}

// The single output is ignored, as a session holds all the outputs of the context. Success also
// needs the stream to close without error.
bool write(FILE *out, const ResultContext &context, const OutputResult *, std::string &error)
{
    Bzip2Stream stream(out);
    Session session(stream, context);
    if (!session.write(error)) return false;
    return stream.close(error);
}

}

} // namespace orvanta::extract
