// The compiled part of the Python module: the extractor's own library
// over numpy arrays and files. The pure-Python layer (orvanta/__init__.py)
// turns what these functions return into friendly objects.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "AudioFile.h"
#include "DiagnosticLog.h"
#include "Extractor.h"
#include "InputCollector.h"
#include "PluginCatalog.h"
#include "RecordingAnalysis.h"
#include "TransformFile.h"

namespace py = pybind11;

namespace {

double seconds(const Vamp::RealTime &t)
{
    return t.sec + t.nsec / 1e9;
}

py::dict describeOutput(const Vamp::Plugin::OutputDescriptor &o)
{
    py::dict d;
    d["identifier"] = o.identifier;
    d["name"] = o.name;
    d["description"] = o.description;
    d["unit"] = o.unit;
    d["bin_count"] = o.hasFixedBinCount ? py::object(py::int_(o.binCount)) : py::object(py::none());
    d["bin_names"] = o.binNames;
    d["has_duration"] = o.hasDuration;
    const char *type = o.sampleType == Vamp::Plugin::OutputDescriptor::OneSamplePerStep ? "one per step"
                       : o.sampleType == Vamp::Plugin::OutputDescriptor::FixedSampleRate ? "fixed rate"
                                                                                          : "variable rate";
    d["sample_type"] = type;
    return d;
}

py::list plugins()
{
    PluginCatalog &catalog = PluginCatalog::instance();
    py::list out;
    for (const std::string &key : catalog.keys()) {
        PluginCatalog::Instance p = catalog.create(key, 44100);
        if (!p) continue;
        py::dict d;
        d["key"] = key;
        d["library"] = key.substr(0, key.find(':'));
        d["identifier"] = p->getIdentifier();
        d["name"] = p->getName();
        d["description"] = p->getDescription();
        d["maker"] = p->getMaker();
        d["version"] = p->getPluginVersion();
        py::list outputs;
        for (const auto &o : p->getOutputDescriptors()) outputs.append(describeOutput(o));
        d["outputs"] = outputs;
        py::list parameters;
        for (const auto &q : p->getParameterDescriptors()) {
            py::dict e;
            e["identifier"] = q.identifier;
            e["name"] = q.name;
            e["description"] = q.description;
            e["unit"] = q.unit;
            e["minimum"] = q.minValue;
            e["maximum"] = q.maxValue;
            e["default"] = q.defaultValue;
            e["quantize_step"] = q.isQuantized ? py::object(py::float_(q.quantizeStep)) : py::object(py::none());
            e["value_names"] = q.valueNames;
            parameters.append(e);
        }
        d["parameters"] = parameters;
        out.append(d);
    }
    return out;
}

// Transforms from the JSON text of a list of transform objects, checked
// against the plugins; ValueError with the valid choices otherwise.
std::vector<Transform> resolveTransforms(const std::string &json)
{
    std::vector<TransformRequest> requests;
    std::string error;
    if (!TransformFile::parse(json, "the transforms", requests, error)) throw py::value_error(error);
    std::vector<Transform> transforms;
    if (!Extractor::resolve(PluginCatalog::instance(), requests, transforms, error)) throw py::value_error(error);
    return transforms;
}

// The transforms' result names; ValueError when one does not check out.
std::vector<std::string> checkTransforms(const std::string &json)
{
    std::vector<std::string> names;
    for (const Transform &t : resolveTransforms(json)) names.push_back(t.name);
    return names;
}

void checkOutputFolder(const std::string &outDir)
{
    Extractor::Options o;
    o.outputFolder = outDir;
    std::string error;
    if (!Extractor(PluginCatalog::instance(), {}, o).checkOutputFolder(error)) throw py::value_error(error);
}

py::dict featuresOf(const OutputResult &o)
{
    const size_t n = o.features.size();
    py::array_t<double> times(n), durations(n);
    auto t = times.mutable_unchecked<1>();
    auto d = durations.mutable_unchecked<1>();
    for (size_t i = 0; i < n; ++i) {
        t(i) = seconds(o.features[i].timestamp);
        d(i) = o.features[i].hasDuration ? seconds(o.features[i].duration) : 0.0;
    }
    py::list labels;
    for (const auto &f : o.features) labels.append(py::str(f.label));
    bool fixed = o.descriptor.hasFixedBinCount;
    for (const auto &f : o.features) fixed = fixed && f.values.size() == o.descriptor.binCount;
    py::object values;
    if (fixed) {
        const size_t bins = o.descriptor.binCount;
        py::array_t<float> grid({n, bins});
        auto g = grid.mutable_unchecked<2>();
        for (size_t i = 0; i < n; ++i) {
            for (size_t b = 0; b < bins; ++b) g(i, b) = o.features[i].values[b];
        }
        values = grid;
    } else {
        py::list rows;
        for (const auto &f : o.features) rows.append(py::array_t<float>(f.values.size(), f.values.data()));
        values = rows;
    }
    py::dict r;
    r["times"] = times;
    r["durations"] = o.descriptor.hasDuration ? py::object(durations) : py::object(py::none());
    r["values"] = values;
    r["labels"] = labels;
    return r;
}

// One plugin over channels × frames of float32 samples, one contiguous row
// per channel; the interpreter lock is released while it runs.
NonFiniteSamples::Policy nonFinitePolicy(const std::string &name)
{
    if (name == "refuse") return NonFiniteSamples::Policy::Refuse;
    if (name == "zero") return NonFiniteSamples::Policy::Zero;
    throw py::value_error("nonfinite must be 'refuse' or 'zero', not '" + name + "'");
}

py::dict run(py::array_t<float, py::array::c_style> audio, double rate, const std::string &transformJson,
             const std::string &nonFinite)
{
    const NonFiniteSamples::Policy policy = nonFinitePolicy(nonFinite);
    if (audio.ndim() != 2) throw py::type_error("audio must be 1-D (mono) or 2-D (channels × frames)");
    if (!(rate >= 1) || rate > 1e7) throw py::value_error("the sample rate must be a positive number of hertz");
    const std::vector<Transform> transforms = resolveTransforms(transformJson);
    const int channels = int(audio.shape(0));
    const int64_t frames = int64_t(audio.shape(1));
    if (channels < 1) throw py::value_error("audio has no channels");
    std::vector<const float *> rows(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) rows[size_t(c)] = audio.data() + size_t(c) * size_t(frames);

    RecordingResult result;
    std::string error;
    bool ok;
    {
        py::gil_scoped_release unlocked;
        RecordingAnalysis analysis(PluginCatalog::instance(), transforms, policy);
        ok = analysis.runSamples(rows.data(), channels, frames, int(std::lround(rate)), result, error);
    }
    if (!ok) throw py::value_error(error);
    py::dict out;
    for (const OutputResult &o : result.outputs) out[py::str(o.descriptor.identifier)] = featuresOf(o);
    py::dict settings;
    settings["block_size"] = result.blocks.empty() ? 0 : result.blocks[0];
    settings["step_size"] = result.steps.empty() ? 0 : result.steps[0];
    py::dict all;
    all["outputs"] = out;
    all["settings"] = settings;
    return all;
}

// A whole audio file as channels × frames of float32, and its rate.
py::tuple readAudio(const std::string &path)
{
    AudioFile file;
    if (!file.open(path)) {
        PyErr_SetString(PyExc_OSError, (path + ": " + file.error()).c_str());
        throw py::error_already_set();
    }
    const int channels = file.channels();
    std::vector<float> interleaved;
    std::vector<float> all;
    long got = 0;
    {
        py::gil_scoped_release unlocked;
        while ((got = file.read(interleaved, 65536)) > 0) all.insert(all.end(), interleaved.begin(), interleaved.end());
    }
    if (got < 0) {
        PyErr_SetString(PyExc_OSError, (path + ": " + file.error()).c_str());
        throw py::error_already_set();
    }
    const size_t frames = all.size() / size_t(channels);
    py::array_t<float> audio({size_t(channels), frames});
    auto a = audio.mutable_unchecked<2>();
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) a(c, i) = all[i * size_t(channels) + size_t(c)];
    }
    return py::make_tuple(audio, file.rate());
}

// The recordings (path, relative folder, result name) the inputs name, and
// the files in searched folders that are no audio this build reads (path,
// reason); nothing below the excluded folder (the results) is taken.
py::tuple collect(const std::vector<std::string> &inputs, const std::string &exclude)
{
    InputCollector collector;
    if (!exclude.empty()) collector.exclude(exclude);
    for (const std::string &i : inputs) collector.add(i);
    py::list recordings, rejected;
    for (const Recording &r : collector.recordings()) recordings.append(py::make_tuple(r.path, r.relative, r.stem));
    for (const auto &r : collector.rejected()) rejected.append(py::make_tuple(r.path, r.reason));
    return py::make_tuple(recordings, rejected);
}

const char *statusName(Extractor::Status s)
{
    switch (s) {
    case Extractor::Status::Done: return "done";
    case Extractor::Status::UpToDate: return "up to date";
    default: return "failed";
    }
}

py::dict reportOf(const Extractor::Report &r, const std::vector<std::string> &rows)
{
    py::dict d;
    d["path"] = r.path;
    d["status"] = statusName(r.status);
    d["reason"] = r.reason;
    d["result_folder"] = r.resultFolder;
    d["stem"] = r.stem;
    d["audio_seconds"] = r.audioSeconds;
    d["summary_rows"] = rows;
    return d;
}

Extractor::Options optionsOf(const std::string &outDir, const std::vector<std::string> &formats, int jobs, bool force,
                             const std::string &summary, const std::string &nonFinite)
{
    Extractor::Options o;
    o.outputFolder = outDir;
    o.formats = {false, false, false};
    for (const std::string &f : formats) {
        if (f == "csv") o.formats.csv = true;
        else if (f == "json") o.formats.json = true;
        else if (f == "png") o.formats.png = true;
        else throw py::value_error("unknown format '" + f + "'; the formats are csv, json and png");
    }
    o.jobs = jobs > 0 ? jobs : int(std::max(1u, std::thread::hardware_concurrency()));
    o.force = force;
    o.summaryPath = summary;
    o.nonFinite = nonFinitePolicy(nonFinite);
    return o;
}

// Recordings (path, relative folder, result name) through the batch run.
py::list extract(const std::vector<std::tuple<std::string, std::string, std::string>> &recordings,
                 const std::string &transformJson, const std::string &outDir, const std::vector<std::string> &formats,
                 int jobs, bool force, const std::string &summary, bool progress, const std::string &nonFinite)
{
    const std::vector<Transform> transforms = resolveTransforms(transformJson);
    Extractor extractor(PluginCatalog::instance(), transforms,
                        optionsOf(outDir, formats, jobs, force, summary, nonFinite));
    std::string error;
    if (!extractor.checkOutputFolder(error)) throw py::value_error(error);
    std::vector<Recording> list;
    for (const auto &r : recordings) list.push_back({std::get<0>(r), std::get<1>(r), std::get<2>(r)});

    std::vector<Extractor::Report> reports;
    {
        py::gil_scoped_release unlocked;
        DiagnosticLog log;
        log.start((std::filesystem::path(outDir) / "orvanta-extract.log").string(), false);
        ProgressReport report(log.terminal(), progress ? ProgressReport::modeFor(log.terminal(), false)
                                                      : ProgressReport::Mode::Quiet, list.size());
        reports = extractor.run(list, report, nullptr);
        log.stop();
    }
    py::list out;
    for (const auto &r : reports) out.append(reportOf(r, {}));
    return out;
}

// One recording, as a cluster worker runs it: its report and summary rows.
py::dict extractOne(const std::tuple<std::string, std::string, std::string> &recording, const std::string &transformJson,
                    const std::string &outDir, const std::vector<std::string> &formats, bool force, bool summaryRows,
                    const std::string &nonFinite)
{
    const std::vector<Transform> transforms = resolveTransforms(transformJson);
    // The client has checked the output folder; a worker that cannot write
    // there reports it for the recording.
    Extractor::Options options = optionsOf(outDir, formats, 1, force, "", nonFinite);
    options.summaryRows = summaryRows;
    Extractor extractor(PluginCatalog::instance(), transforms, options);
    const Recording r{std::get<0>(recording), std::get<1>(recording), std::get<2>(recording)};
    std::vector<std::string> rows;
    Extractor::Report report;
    {
        py::gil_scoped_release unlocked;
        report = extractor.runOne(r, rows);
    }
    return reportOf(report, rows);
}

void writeSummary(const std::string &path, const std::vector<std::vector<std::string>> &rows)
{
    std::string error;
    if (!Extractor::writeSummary(path, rows, error)) throw py::value_error(error + " " + path);
}

}

PYBIND11_MODULE(_orvanta, m)
{
    m.doc() = "Vamp plugins on arrays and files, through the orvanta extractor's library";
    m.attr("__version__") = Extractor::version();
    m.def("plugins", &plugins, "Every plugin on the Vamp path, described as dictionaries.");
    m.def("run", &run, py::arg("audio"), py::arg("rate"), py::arg("transform_json"), py::arg("nonfinite") = "refuse");
    m.def("read_audio", &readAudio, py::arg("path"));
    m.def("check_transforms", &checkTransforms, py::arg("transform_json"));
    m.def("check_output_folder", &checkOutputFolder, py::arg("out_dir"));
    m.def("collect", &collect, py::arg("inputs"), py::arg("exclude") = "");
    m.def("extract", &extract, py::arg("recordings"), py::arg("transform_json"), py::arg("out_dir"),
          py::arg("formats"), py::arg("jobs"), py::arg("force"), py::arg("summary"), py::arg("progress"),
          py::arg("nonfinite") = "refuse");
    m.def("extract_one", &extractOne, py::arg("recording"), py::arg("transform_json"), py::arg("out_dir"),
          py::arg("formats"), py::arg("force"), py::arg("summary_rows") = false, py::arg("nonfinite") = "refuse");
    m.def("write_summary", &writeSummary, py::arg("path"), py::arg("rows"));
    // The plugin instances the catalogue keeps must go before the plugin
    // libraries' own statics do, at the interpreter's exit.
    py::module_::import("atexit").attr("register")(py::cpp_function([] { PluginCatalog::instance().release(); }));
}
