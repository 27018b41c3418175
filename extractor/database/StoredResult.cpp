// SPDX-License-Identifier: GPL-2.0-or-later
#include "StoredResult.h"

#include <hdf5.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Hdf5Format.h"
#include "Hdf5Handle.h"

namespace orvanta::extract {

using nlohmann::json;

namespace {

using Handle = Hdf5Handle;

// H5Lexists answers only for the last link of a path and needs the earlier ones to be there, so a
// caller with "a/b" checks "a" first. A negative return, an error, counts as absent.
bool exists(hid_t in, const std::string &name) { return H5Lexists(in, name.c_str(), H5P_DEFAULT) > 0; }

// Yields "" alike for an attribute that is absent, unreadable or empty, so callers cannot tell
// these apart.
std::string textAttribute(hid_t on, const char *name)
{
    if (H5Aexists(on, name) <= 0) return "";
    Handle a(H5Aopen(on, name, H5P_DEFAULT), H5Aclose);
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    char *value = nullptr;
    if (!a.ok() || H5Aread(a, type, &value) < 0 || !value) return "";
    std::string text(value);
    // For a variable-length string HDF5 allocates the text itself; it is copied first and then
    // given back to the library's own allocator, not to free or delete.
    H5free_memory(value);
    return text;
}

// HDF5 converts the stored numeric type to double during the read, so one helper serves integer
// and floating attributes. Absent or unreadable gives 0.
double numberAttribute(hid_t on, const char *name)
{
    double value = 0;
    if (H5Aexists(on, name) <= 0) return 0;
    Handle a(H5Aopen(on, name, H5P_DEFAULT), H5Aclose);
    if (!a.ok() || H5Aread(a, H5T_NATIVE_DOUBLE, &value) < 0) return 0;
    return value;
}

// A dataset's sizes (empty when it cannot be opened).
std::vector<hsize_t> dimensions(hid_t dataset)
{
    Handle space(H5Dget_space(dataset), H5Sclose);
    const int rank = space.ok() ? H5Sget_simple_extent_ndims(space) : -1;
    if (rank < 0) return {};
    std::vector<hsize_t> dims(static_cast<size_t>(rank));
    H5Sget_simple_extent_dims(space, dims.data(), nullptr);
    return dims;
}

// Reads a whole dataset flat, whatever its rank. T and memoryType must describe the same type,
// since HDF5 writes straight into the vector's memory.
template <typename T>
bool numbers(hid_t in, const char *name, hid_t memoryType, std::vector<T> &out)
{
    Handle d(H5Dopen2(in, name, H5P_DEFAULT), H5Dclose);
    if (!d.ok()) return false;
    // The product starts at 1, so a scalar dataset, which has no dimensions, counts as one value.
    // A 2 by 3 dataset gives 6 values, row after row, and a dimension of 0 gives none, in which
    // case the read is skipped.
    size_t count = 1;
    for (hsize_t n : dimensions(d)) count *= size_t(n);
    out.assign(count, T());
    return count == 0 || H5Dread(d, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) >= 0;
}

// Reads a one-dimensional dataset of variable-length strings; only the first dimension is counted.
// On failure out is left as it was.
bool texts(hid_t in, const char *name, std::vector<std::string> &out)
{
    Handle d(H5Dopen2(in, name, H5P_DEFAULT), H5Dclose);
    if (!d.ok()) return false;
    const std::vector<hsize_t> dims = dimensions(d);
    const size_t count = dims.empty() ? 0 : size_t(dims[0]);
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    std::vector<char *> pointers(count, nullptr);
    if (count > 0 && H5Dread(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data()) < 0) return false;
    out.clear();
    for (char *p : pointers) {
        // A null pointer stands for an empty string here, so out keeps one entry per element and
        // its indices still match those of the times.
        out.emplace_back(p ? p : "");
        H5free_memory(p);
    }
    return true;
}

// The inverse of outputLine: the keys must match the ones written there. A missing key takes the
// default given, but a key holding the wrong JSON type throws, which load catches.
Vamp::Plugin::OutputDescriptor descriptorOf(const json &o)
{
    Vamp::Plugin::OutputDescriptor d;
    d.identifier = o.value("identifier", "");
    d.name = o.value("name", "");
    d.description = o.value("description", "");
    d.unit = o.value("unit", "");
    d.hasFixedBinCount = o.value("hasFixedBinCount", false);
    d.binCount = o.value("binCount", size_t(0));
    d.binNames = o.value("binNames", std::vector<std::string>());
    d.hasKnownExtents = o.value("hasKnownExtents", false);
    d.minValue = o.value("minValue", 0.0f);
    d.maxValue = o.value("maxValue", 0.0f);
    d.isQuantized = o.value("isQuantized", false);
    d.quantizeStep = o.value("quantizeStep", 0.0f);
    d.sampleType = Vamp::Plugin::OutputDescriptor::SampleType(o.value("sampleType", 0));
    d.sampleRate = o.value("sampleRate", 0.0f);
    d.hasDuration = o.value("hasDuration", false);
    return d;
}

// The features of one output group: times, durations, values and labels.
bool featuresOf(hid_t group, OutputResult &o, std::string &error)
{
    std::vector<double> times, durations;
    std::vector<std::string> labels;
    std::vector<float> values;
    if (!numbers(group, "times", H5T_NATIVE_DOUBLE, times) || !texts(group, "labels", labels)
        || !numbers(group, "values", H5T_NATIVE_FLOAT, values)) {
        error = "the HDF5 file lacks the times, values or labels of " + o.descriptor.identifier;
        return false;
    }
    const bool withDurations = exists(group, "durations");
    // A failed read leaves durations empty, so for a group that has features the size check below
    // rejects it rather than passing them on without durations.
    if (withDurations && !numbers(group, "durations", H5T_NATIVE_DOUBLE, durations)) durations.clear();
    const size_t n = times.size();
    // How many values belong to each feature. Groups with value_counts store values end to end
    // with a varying number per feature; without it values is a matrix with a row per feature, so
    // its second dimension is everyone's count.
    std::vector<uint64_t> counts;
    if (exists(group, "value_counts")) {
        if (!numbers(group, "value_counts", H5T_NATIVE_UINT64, counts)) counts.clear();
    } else {
        Handle d(H5Dopen2(group, "values", H5P_DEFAULT), H5Dclose);
        const std::vector<hsize_t> dims = dimensions(d);
        // With values of 3 by 4 each of the 3 features gets 4 values, 12 in total. Any other rank
        // gives 0 per feature, which the check below accepts only when values is empty.
        const uint64_t bins = dims.size() == 2 ? dims[1] : 0;
        counts.assign(n, bins);
    }
    uint64_t total = 0;
    for (uint64_t c : counts) total += c;
    // The loop below indexes labels, counts and durations by the feature's number and slices
    // values by the counts, so all of them must agree before it runs.
    if (labels.size() != n || counts.size() != n || total != values.size()
        || (withDurations && durations.size() != n)) {
        error = "the HDF5 file's datasets of " + o.descriptor.identifier + " do not agree in size";
        return false;
    }
    o.features.resize(n);
    // Start of the current feature's slice in values. Counts of 2, 0 and 3 give the slices 0 to 2,
    // 2 to 2 (no values) and 2 to 5, ends excluded.
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        Vamp::Plugin::Feature &f = o.features[i];
        f.hasTimestamp = true;
        f.timestamp = Vamp::RealTime::fromSeconds(times[i]);
        f.hasDuration = withDurations;
        if (withDurations) f.duration = Vamp::RealTime::fromSeconds(durations[i]);
        f.values.assign(values.begin() + long(at), values.begin() + long(at + counts[i]));
        at += size_t(counts[i]);
        f.label = labels[i];
    }
    return true;
}

// Fills in the transform from the attributes of its group; the name is set by the caller. Missing
// attributes leave "" or 0, and the key is the library and plugin joined by a colon.
void describeTransform(hid_t group, Transform &t)
{
    t.library = textAttribute(group, "library");
    t.plugin = textAttribute(group, "plugin");
    t.key = t.library + ":" + t.plugin;
    t.pluginName = textAttribute(group, "plugin_name");
    t.pluginVersion = int(numberAttribute(group, "plugin_version"));
    t.libraryPath = textAttribute(group, "library_path");
}

}

// Written without indentation, and with line breaks inside strings escaped, so the result is a
// single line. load reads these same keys back, so a key changed here must change there too.
std::string StoredResult::recordingLine(const RecordingResult &r)
{
    json parameters = json::array();
    for (const auto &p : r.parameters) parameters.push_back(p);
    return json{{"path", r.path},
                {"source", r.source},
                {"rate", r.rate},
                {"channels", r.channels},
                {"frames", r.frames},
                {"startFrame", r.startFrame},
                {"checksum", r.checksum},
                {"nonFiniteZeroed", r.nonFiniteZeroed},
                {"firstNonFinite", r.firstNonFinite},
                {"excerpt", r.excerpt},
                {"blocks", r.blocks},
                {"steps", r.steps},
                {"parameters", parameters},
                {"adjustments", r.adjustments}}
        .dump();
}

// The transform is stored by name only, as load uses that name to find the HDF5 group. An output
// without a transform gets "", which load refuses when it reads outputs.
std::string StoredResult::outputLine(const OutputResult &o)
{
    const auto &d = o.descriptor;
    return json{{"transform", o.transform ? o.transform->name : ""},
                {"identifier", d.identifier},
                {"name", d.name},
                {"description", d.description},
                {"unit", d.unit},
                {"hasFixedBinCount", d.hasFixedBinCount},
                {"binCount", d.binCount},
                {"binNames", d.binNames},
                {"hasKnownExtents", d.hasKnownExtents},
                {"minValue", d.minValue},
                {"maxValue", d.maxValue},
                {"isQuantized", d.isQuantized},
                {"quantizeStep", d.quantizeStep},
                {"sampleType", int(d.sampleType)},
                {"sampleRate", d.sampleRate},
                {"hasDuration", d.hasDuration}}
        .dump();
}

// Each transform once, in order of first use: outputs of A, B, A give A, B. They are compared by
// address, which works because load gives outputs of one transform the same pointer.
std::vector<const Transform *> StoredResult::transforms() const
{
    std::vector<const Transform *> all;
    for (const OutputResult &o : m_result.outputs) {
        if (std::find(all.begin(), all.end(), o.transform) == all.end()) all.push_back(o.transform);
    }
    return all;
}

// The completion record supplies the descriptions and the order of the outputs, the HDF5 file
// their features. An output points either into current, which must then outlive the result, or
// into m_described. After a false return m_result may be partly filled, so it is of use only after
// true.
bool StoredResult::load(const std::string &hdf5Path, const CompletionRecord &record,
                        const std::vector<Transform> *current, std::string &error)
{
    m_result = RecordingResult();
    m_described.clear();
    // With exceptions turned off, malformed or empty text gives a discarded value, which is not an
    // object and so fails the next check.
    const json r = json::parse(record.result, nullptr, false);
    if (!r.is_object()) {
        error = "the completion record holds no description of the result (made by an earlier version)";
        return false;
    }
    try {
        m_result.path = r.value("path", "");
        m_result.source = r.value("source", "");
        m_result.rate = r.value("rate", 0);
        m_result.channels = r.value("channels", 0);
        m_result.frames = r.value("frames", int64_t(0));
        m_result.startFrame = r.value("startFrame", int64_t(0));
        m_result.checksum = r.value("checksum", uint32_t(0));
        m_result.nonFiniteZeroed = r.value("nonFiniteZeroed", uint64_t(0));
        m_result.firstNonFinite = r.value("firstNonFinite", int64_t(-1));
        m_result.excerpt = r.value("excerpt", false);
        m_result.blocks = r.value("blocks", std::vector<size_t>());
        m_result.steps = r.value("steps", std::vector<size_t>());
        for (const json &p : r.value("parameters", json::array())) {
            m_result.parameters.push_back(p.get<std::map<std::string, float>>());
        }
        m_result.adjustments = r.value("adjustments", std::vector<std::vector<std::string>>());
    } catch (const json::exception &e) {
        error = std::string("the completion record's description of the result cannot be read: ") + e.what();
        return false;
    }

    // Without a file only the recording's description is wanted: the result is complete but has no
    // outputs.
    if (hdf5Path.empty()) return true;
    // Held until return. The handles are declared after it and so destroyed before it, which keeps
    // their closing calls under the lock too.
    std::lock_guard<std::mutex> lock(Hdf5Format::libraryMutex());
    // Stops HDF5 from printing its error stack; failures are reported through error instead.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Handle file(H5Fopen(hdf5Path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.ok()) {
        error = "cannot read " + hdf5Path;
        return false;
    }
    for (const std::string &line : record.outputs) {
        const json o = json::parse(line, nullptr, false);
        // The object test comes first because value throws on anything else. A missing key gives
        // null, which is not a string, and is refused here as well.
        if (!o.is_object() || !o.value("transform", json()).is_string()) {
            error = "the completion record's description of an output cannot be read";
            return false;
        }
        const std::string transform = o["transform"].get<std::string>();
        OutputResult out;
        try {
            out.descriptor = descriptorOf(o);
        } catch (const json::exception &e) {
            error = std::string("the completion record's description of an output cannot be read: ") + e.what();
            return false;
        }
        const std::string where = transform + "/" + out.descriptor.identifier;
        // The transform's group is tested before the path below it, as exists needs the parent to
        // be there.
        if (transform.empty() || !exists(file, transform) || !exists(file, where)) {
            error = hdf5Path + " holds no " + where;
            return false;
        }
        // The caller's own transforms are preferred, matched by name; one described from the file
        // serves only when none fits.
        if (current) {
            for (const Transform &t : *current) {
                if (t.name == transform) out.transform = &t;
            }
        }
        for (const Transform &t : m_described) {
            if (!out.transform && t.name == transform) out.transform = &t;
        }
        if (!out.transform) {
            Handle g(H5Gopen2(file, transform.c_str(), H5P_DEFAULT), H5Gclose);
            // Outputs keep the address of this element while later ones are added, so the
            // container must not move its elements as it grows.
            m_described.emplace_back();
            m_described.back().name = transform;
            describeTransform(g, m_described.back());
            out.transform = &m_described.back();
        }
        Handle g(H5Gopen2(file, where.c_str(), H5P_DEFAULT), H5Gclose);
        if (!g.ok() || !featuresOf(g, out, error)) return false;
        m_result.outputs.push_back(std::move(out));
    }
    return true;
}

} // namespace orvanta::extract
