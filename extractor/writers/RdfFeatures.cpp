// SPDX-License-Identifier: GPL-2.0-or-later
#include "RdfFeatures.h"

#include <cmath>

#include "NumberText.h"
#include "TurtleTransforms.h"
#include "TurtleWriter.h"

namespace orvanta::extract {

namespace RdfFeatures {

namespace {

using Descriptor = Vamp::Plugin::OutputDescriptor;

// A time as an XML Schema duration, to the nanosecond: "PT1.011609977S".
std::string duration(const Vamp::RealTime &t)
{
    // Only the magnitude is turned into digits, and the sign goes in front of "PT", where XML
    // Schema wants it.
    const bool negative = t < Vamp::RealTime::zeroTime;
    const Vamp::RealTime a = negative ? Vamp::RealTime::zeroTime - t : t;
    // Adding 1000000000 and cutting the leading 1 pads to nine digits: 11609977 becomes
    // 1011609977, then "011609977". Trailing zeros go next, and a whole second has no fraction at
    // all.
    std::string fraction = std::to_string(1000000000 + a.nsec).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return std::string(negative ? "-" : "") + "PT" + std::to_string(a.sec) + (fraction.empty() ? "" : "." + fraction)
           + "S";
}

// These are the XML Schema spellings for floats. NaN fails both comparisons and so falls through
// to the last case.
std::string number(float v)
{
    return std::isfinite(v) ? NumberText::shortest(v) : v > 0 ? "INF" : v < 0 ? "-INF" : "NaN";
}

std::string values(const std::vector<float> &v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + number(v[i]);
    return out;
}

// Outputs of one value set per step: a signal rather than events.
bool isSignal(const Descriptor &d)
{
    // A fixed bin count is needed because signalFeature joins the values into one row that only
    // the dimensions divide. The positive rate is needed because hop divides by it.
    return !d.hasDuration && d.hasFixedBinCount && d.binCount > 0
           && (d.sampleType == Descriptor::OneSamplePerStep
               || (d.sampleType == Descriptor::FixedSampleRate && d.sampleRate > 0));
}

// Writes the whole graph in one pass: prefixes, the audio signal, then for each output its
// transform and either one signal feature or a list of events. Nodes are tied together by name
// alone, with the output's index as suffix, so the same index has to be used wherever a node is
// defined or referred to. An object serves for one document.
class Document
{
public:
    Document(FILE *out, const ResultContext &c) : m_w(out, "#"), m_c(c) {}

    bool write()
    {
        // Turtle requires a prefix to be declared before its first use, so these come ahead of any
        // statement.
        for (const auto &[name, uri] : prefixes) m_w.prefix(name, uri);
        signal();
        for (size_t i = 0; i < m_c.result.outputs.size(); ++i) {
            // Leaves the loop but still goes on to finish, whose result is returned in this case
            // too.
            if (m_c.abandoned()) break;
            output(m_c.result.outputs[i], i);
        }
        return m_w.finish();
    }

private:
    // The empty prefix at the end is what makes names such as ":signal" local to the document.
    static constexpr std::pair<const char *, const char *> prefixes[] = {
        {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
        {"rdfs", "http://www.w3.org/2000/01/rdf-schema#"},
        {"xsd", "http://www.w3.org/2001/XMLSchema#"},
        {"dc", "http://purl.org/dc/elements/1.1/"},
        {"mo", "http://purl.org/ontology/mo/"},
        {"af", "http://purl.org/ontology/af/"},
        {"event", "http://purl.org/NET/c4dm/event.owl#"},
        {"tl", "http://purl.org/NET/c4dm/timeline.owl#"},
        {"vamp", "http://purl.org/ontology/vamp/"},
        {"", "#"},
    };

    void signal()
    {
        const RecordingResult &r = m_c.result;
        // The source is preferred over the path. With both empty the file statements are skipped,
        // but the signal is still described, because the features refer to it.
        const std::string audio = r.source.empty() ? r.path : r.source;
        if (!audio.empty()) {
            m_w.link("<" + TurtleTransforms::fileUri(audio) + ">", "rdf:type", "mo:AudioFile");
            m_w.link("<" + TurtleTransforms::fileUri(audio) + ">", "mo:encodes", ":signal");
        }
        m_w.link(":signal", "rdf:type", "mo:Signal");
        m_w.literal(":signal", "mo:sample_rate", std::to_string(r.rate), "xsd:float");
        m_w.literal(":signal", "mo:channels", std::to_string(r.channels), "xsd:int");
        m_w.open(":signal", "mo:time");
        m_w.inner("rdf:type", "tl:Interval");
        m_w.inner("tl:onTimeLine", ":signal_timeline");
        // For an excerpt the interval begins at its first frame, not at zero.
        m_w.innerLiteral("tl:beginsAt", duration(Vamp::RealTime::frame2RealTime(long(r.startFrame), unsigned(r.rate))),
                         "xsd:duration");
        m_w.innerLiteral("tl:duration", duration(Vamp::RealTime::frame2RealTime(long(r.frames), unsigned(r.rate))),
                         "xsd:duration");
        m_w.close();
        m_w.link(":signal_timeline", "rdf:type", "tl:Timeline");
    }

    // Matches by address, so the output has to point into the context's vector. The vector's size
    // means no match, and callers compare the index with each list before using it.
    size_t transformIndex(const OutputResult &o) const
    {
        for (size_t i = 0; i < m_c.transforms.size(); ++i) {
            if (&m_c.transforms[i] == o.transform) return i;
        }
        return m_c.transforms.size();
    }

    // The frames between a signal's values.
    long hop(const OutputResult &o, size_t t) const
    {
        // At 44100 Hz an output of 100 values a second has a hop of 441. The lower bound of 1
        // keeps an output faster than the audio from getting a hop of 0.
        if (o.descriptor.sampleType == Descriptor::FixedSampleRate)
            return std::max(1L, long(std::lround(m_c.result.rate / o.descriptor.sampleRate)));
        return t < m_c.result.steps.size() ? long(m_c.result.steps[t]) : 1;
    }

    // Describes the run behind one output. Two outputs of the same transform each get a node of
    // their own, since the node's name comes from the output's index.
    void transform(const OutputResult &o, size_t t, const std::string &node)
    {
        const std::string library = o.transform && !o.transform->library.empty() ? o.transform->library : "unknown";
        const std::string plugin = o.transform ? o.transform->plugin : "unknown";
        // The closing bracket is left off on purpose, so that the output and parameter names can
        // be added: plugin "p" with output "o" ends in "#p_output_o>".
        const std::string base = "<http://vamp-plugins.org/rdf/plugins/" + library + "#" + plugin;
        m_w.link(node, "rdf:type", "vamp:Transform");
        m_w.link(node, "vamp:plugin", base + ">");
        m_w.link(node, "vamp:output", base + "_output_" + o.descriptor.identifier + ">");
        if (t < m_c.result.steps.size())
            m_w.literal(node, "vamp:step_size", std::to_string(m_c.result.steps[t]), "xsd:int");
        if (t < m_c.result.blocks.size())
            m_w.literal(node, "vamp:block_size", std::to_string(m_c.result.blocks[t]), "xsd:int");
        m_w.literal(node, "vamp:sample_rate", std::to_string(m_c.result.rate), "xsd:float");
        if (o.transform) m_w.literal(node, "vamp:plugin_version", std::to_string(o.transform->pluginVersion));
        // The empty map in the last branch makes the whole expression a temporary, so this is a
        // copy that the const reference keeps alive to the end of the method.
        const auto &parameters = t < m_c.result.parameters.size() ? m_c.result.parameters[t]
                                 : o.transform                    ? o.transform->parameters
                                                                  : std::map<std::string, float>();
        for (const auto &[id, value] : parameters) {
            m_w.open(node, "vamp:parameter_binding");
            m_w.inner("vamp:parameter", base + "_param_" + id + ">");
            m_w.innerLiteral("vamp:value", number(value), "xsd:float");
            m_w.close();
        }
    }

    void describe(const std::string &type, const char *superclass, const Descriptor &d)
    {
        m_w.link(type, "rdfs:subClassOf", superclass);
        // The identifier stands in for a missing name, so the title is not blank just because the
        // plugin gave none.
        m_w.literal(type, "dc:title", d.name.empty() ? d.identifier : d.name);
        m_w.literal(type, "dc:format", d.unit);
        if (!d.description.empty()) m_w.literal(type, "dc:description", d.description);
    }

    void output(const OutputResult &o, size_t i)
    {
        const std::string n = std::to_string(i);
        const size_t t = transformIndex(o);
        transform(o, t, ":transform_" + n);
        if (isSignal(o.descriptor)) signalFeature(o, t, n);
        else events(o, n);
    }

    // Values carry no times of their own here. The feature gets a discrete timeline, and the map
    // ties that to the signal's timeline through the hop and window sizes, from which a reader
    // works out the time of each value.
    void signalFeature(const OutputResult &o, size_t t, const std::string &n)
    {
        const std::string timeline = ":feature_timeline_" + n, map = ":feature_timeline_map_" + n;
        const std::string feature = ":feature_" + n, type = ":feature_type_" + n;
        m_w.link(timeline, "rdf:type", "tl:DiscreteTimeLine");
        m_w.link(map, "rdf:type", "tl:UniformSamplingWindowingMap");
        m_w.link(map, "tl:rangeTimeLine", timeline);
        m_w.link(map, "tl:domainTimeLine", ":signal_timeline");
        m_w.literal(map, "tl:sampleRate", std::to_string(m_c.result.rate), "xsd:int");
        if (t < m_c.result.blocks.size())
            m_w.literal(map, "tl:windowLength", std::to_string(m_c.result.blocks[t]), "xsd:int");
        m_w.literal(map, "tl:hopSize", std::to_string(hop(o, t)), "xsd:int");
        describe(type, "af:Signal", o.descriptor);
        m_w.link(":signal", "af:signal_feature", feature);
        m_w.link(feature, "rdf:type", type);
        m_w.open(feature, "mo:time");
        m_w.inner("rdf:type", "tl:Interval");
        m_w.inner("tl:onTimeLine", timeline);
        // Without features there is no first timestamp to read, so the start is left out.
        if (!o.features.empty())
            m_w.innerLiteral("tl:beginsAt", duration(o.features.front().timestamp), "xsd:duration");
        m_w.close();
        m_w.link(feature, "vamp:computed_by", ":transform_" + n);
        // Bins first, then features: 12 bins over 300 features give "12 300", and the row below
        // then holds 3600 values, each feature's bins together.
        m_w.literal(feature, "af:dimensions",
                    std::to_string(o.descriptor.binCount) + " " + std::to_string(o.features.size()));
        std::string all;
        for (const auto &f : o.features) all += (all.empty() ? "" : " ") + values(f.values);
        m_w.literal(feature, "af:value", all);
    }

    void events(const OutputResult &o, const std::string &n)
    {
        const std::string type = ":event_type_" + n;
        describe(type, "event:Event", o.descriptor);
        for (size_t k = 0; k < o.features.size(); ++k) {
            // The mask is zero at 0, 1024, 2048 and so on, which keeps the check cheap in long
            // lists.
            if ((k & 1023) == 0 && m_c.abandoned()) return;
            const auto &f = o.features[k];
            // The underscore between the numbers keeps names apart: event 23 of output 1 is
            // ":event_1_23", event 3 of output 12 is ":event_12_3".
            const std::string event = ":event_" + n + "_" + std::to_string(k);
            m_w.link(event, "rdf:type", type);
            m_w.open(event, "event:time");
            m_w.inner("rdf:type", f.hasDuration ? "tl:Interval" : "tl:Instant");
            m_w.inner("tl:onTimeLine", ":signal_timeline");
            // The properties follow the type chosen above: an interval has a beginning and a
            // duration, an instant a single time.
            if (f.hasDuration) {
                m_w.innerLiteral("tl:beginsAt", duration(f.timestamp), "xsd:duration");
                m_w.innerLiteral("tl:duration", duration(f.duration), "xsd:duration");
            } else {
                m_w.innerLiteral("tl:at", duration(f.timestamp), "xsd:duration");
            }
            m_w.close();
            m_w.link(event, "vamp:computed_by", ":transform_" + n);
            if (!f.values.empty()) m_w.literal(event, "af:feature", values(f.values));
            if (!f.label.empty()) m_w.literal(event, "rdfs:label", f.label);
        }
    }

    TurtleWriter m_w;
    // Held by reference, so the context has to outlive the document.
    const ResultContext &m_c;
};

}

// The error text is set only on failure and is otherwise left as the caller passed it.
bool write(FILE *out, const ResultContext &context, const OutputResult *, std::string &error)
{
    Document document(out, context);
    if (document.write()) return true;
    error = "cannot write the Turtle document";
    return false;
}

}

} // namespace orvanta::extract
