// SPDX-License-Identifier: GPL-2.0-or-later
// The compiled part of the Python module: the extractor's own library
// over numpy arrays and files. The pure-Python layer (orvanta/__init__.py)
// turns what these functions return into friendly objects.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <exception>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "AudioFile.h"
#include "BatchRun.h"
#include "CommandLine.h"
#include "DiagnosticLog.h"
#include "Extractor.h"
#include "InputCollector.h"
#include "PresetLibrary.h"
#include "ProgressReport.h"
#include "PluginCatalog.h"
#include "RecordingAnalysis.h"
#include "TransformFile.h"

using namespace orvanta::extract;

namespace py = pybind11;

namespace {

double seconds(const Vamp::RealTime &t) { return t.sec + t.nsec / 1e9; }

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
    const char *type = o.sampleType == Vamp::Plugin::OutputDescriptor::OneSamplePerStep  ? "one per step"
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

CommandLine::Front frontNamed(const std::string &name)
{
    if (name == "extract") return CommandLine::Front::Extract;
    if (name == "cluster") return CommandLine::Front::Cluster;
    throw py::value_error("front must be 'extract' or 'cluster'");
}

const char *statusName(Extractor::Status s)
{
    switch (s) {
    case Extractor::Status::Done:
        return "done";
    case Extractor::Status::UpToDate:
        return "up to date";
    default:
        return "failed";
    }
}

py::dict reportOf(const Extractor::Report &r, const std::vector<std::string> &rows, const std::string &messages)
{
    py::dict d;
    d["path"] = r.path;
    d["status"] = statusName(r.status);
    d["reason"] = r.reason;
    d["result_folder"] = r.resultFolder;
    d["stem"] = r.stem;
    d["audio_seconds"] = r.audioSeconds;
    d["summary_rows"] = rows;
    d["messages"] = messages;
    return d;
}

Recording recordingOf(const py::tuple &t)
{
    if (t.size() != 4) throw py::value_error("a recording is (path, relative folder, name, source)");
    return {t[0].cast<std::string>(), t[1].cast<std::string>(), t[2].cast<std::string>(), t[3].cast<std::string>()};
}

// A batch run made from the command line's arguments (and transforms named
// or written as JSON, from keyword arguments), checked before any audio is
// read: ValueError with the command line's message otherwise.
class PythonRun
{
public:
    PythonRun(const std::vector<std::string> &args, const std::string &frontName,
              const std::vector<std::string> &transforms)
        : m_front(frontNamed(frontName))
    {
        ExtractOptions options;
        std::string error;
        if (!CommandLine::parse(args, m_front, options, error)) throw py::value_error(error);
        for (const std::string &t : transforms) {
            const bool written = !t.empty() && (t[0] == '{' || t[0] == '[');
            const bool ok = written ? TransformFile::parse(t, "the transforms", options.requests, error)
                                    : CommandLine::addTransforms(t, options, error);
            if (!ok) throw py::value_error(error);
        }
        m_action = options.action;
        m_run = std::make_unique<BatchRun>(PluginCatalog::instance(), options, m_front);
        if (m_action == ExtractOptions::Action::Run && !m_run->prepare(error)) throw py::value_error(error);
    }

    bool runs() const { return m_action == ExtractOptions::Action::Run; }

    // What the command prints for an action other than a run.
    std::string text() const
    {
        std::string out, error;
        if (!CommandLine::answer(m_run->options(), m_front, PluginCatalog::instance(), out, error)) {
            throw py::value_error(error);
        }
        return out;
    }

    // The recordings here, on threads; returns the exit status and a report
    // for every recording.
    // The run goes on a thread of its own while this one answers Ctrl-C
    // as the command does: the run stops at once (the results being
    // written abandoned, redone by the next run) and KeyboardInterrupt is
    // raised when it has.
    py::tuple execute()
    {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
        int status = 0;
        std::exception_ptr failure;
        std::thread runner([&] {
            int s = 0;
            std::exception_ptr caught;
            try {
                s = m_run->run(stderr, &stop);
            } catch (...) {
                caught = std::current_exception();
            }
            const std::lock_guard<std::mutex> lock(mutex);
            status = s;
            failure = caught;
            finished = true;
            ended.notify_all();
        });
        bool interrupted = false;
        for (bool over = false; !over;) {
            {
                py::gil_scoped_release unlocked;
                std::unique_lock<std::mutex> lock(mutex);
                over = ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; });
            }
            if (!over && !interrupted && PyErr_CheckSignals() != 0) {
                interrupted = true;
                stop = true;
            }
        }
        runner.join();
        if (interrupted) throw py::error_already_set();
        if (failure) std::rethrow_exception(failure);
        return py::make_tuple(status, reports());
    }

    py::list reports() const
    {
        py::list out;
        for (const auto &r : m_run->reports()) out.append(reportOf(r, {}, ""));
        return out;
    }

    py::list recordings() const
    {
        py::list out;
        for (const Recording &r : m_run->recordings()) out.append(py::make_tuple(r.path, r.relative, r.stem, r.source));
        return out;
    }

    py::dict options() const
    {
        const ExtractOptions &o = m_run->options();
        py::dict d;
        d["output_folder"] = o.run.outputFolder;
        d["summary"] = o.run.summaryPath;
        d["scheduler"] = o.scheduler;
        d["workers"] = o.workers;
        d["timeout"] = o.timeout;
        d["quiet"] = o.quiet;
        d["verbose"] = o.verbose;
        return d;
    }

    std::string taskDescription() const { return m_run->taskDescription(); }

    // The progress of a run whose recordings run elsewhere, as the command
    // shows it: started here, told of each report, closed by finish.
    void startProgress()
    {
        const ExtractOptions &o = m_run->options();
        m_progress = std::make_unique<ProgressReport>(stderr, ProgressReport::modeFor(stderr, o.quiet),
                                                      m_run->recordings().size(), ProgressReport::Clock{},
                                                      CommandLine::program(m_front));
        m_expected = m_progress->estimatesTime() ? Extractor::expectedSeconds(m_run->recordings())
                                                 : std::vector<double>(m_run->recordings().size(), 0.0);
        double total = 0;
        for (double e : m_expected) total += e;
        m_progress->expect(total);
        m_run->startProgress(*m_progress);
    }

    void reported(size_t index, const py::dict &report)
    {
        if (!m_progress) throw py::value_error("the progress is not started");
        const double seconds = index < m_expected.size() ? m_expected[index] : 0.0;
        const std::string status = report["status"].cast<std::string>();
        m_run->recordFinished(index, reportFrom(report));
        if (status == "failed") {
            m_progress->failed(report["path"].cast<std::string>(), report["reason"].cast<std::string>(), seconds);
        } else {
            m_progress->finished(report["path"].cast<std::string>(), report["audio_seconds"].cast<double>(),
                                 status == "up to date", seconds);
        }
    }

    // The end of a run whose recordings ran elsewhere: their log lines, the
    // summary, the closing line. Returns the exit status.
    int finish(const py::list &reports)
    {
        std::vector<Extractor::Report> all;
        std::vector<std::vector<std::string>> rows;
        std::string log;
        for (const auto &item : reports) {
            const py::dict d = item.cast<py::dict>();
            all.push_back(reportFrom(d));
            rows.push_back(d["summary_rows"].cast<std::vector<std::string>>());
            log += d["messages"].cast<std::string>();
        }
        DiagnosticLog::append(m_run->logPath(), log, m_run->options().verbose ? stderr : nullptr);
        const std::string summary = m_run->options().run.summaryPath;
        std::string error;
        const std::vector<Extractor::Report> recordings = all;
        if (!summary.empty() && !Extractor::writeSummary(summary, rows, error)) {
            if (m_progress) m_progress->failed(summary, error);
            all.push_back({summary, "", "", Extractor::Status::Failed, error, 0, false, ""});
        }
        if (!m_run->writeIndex(recordings, error) && m_progress) m_progress->failed("index.html", error);
        if (m_progress) m_run->closeProgress(*m_progress, all, false);
        return BatchRun::exitStatus(all, false);
    }

private:
    static Extractor::Report reportFrom(const py::dict &d)
    {
        Extractor::Report r;
        r.path = d["path"].cast<std::string>();
        r.reason = d["reason"].cast<std::string>();
        const std::string status = d["status"].cast<std::string>();
        r.status = status == "done"         ? Extractor::Status::Done
                   : status == "up to date" ? Extractor::Status::UpToDate
                                            : Extractor::Status::Failed;
        return r;
    }

    CommandLine::Front m_front;
    ExtractOptions::Action m_action = ExtractOptions::Action::Run;
    std::unique_ptr<BatchRun> m_run;
    std::unique_ptr<ProgressReport> m_progress;
    std::vector<double> m_expected;
};

// One recording of a run, as a cluster's worker runs it.
py::dict runTask(const std::string &description, const py::tuple &recording)
{
    const Recording r = recordingOf(recording);
    std::vector<std::string> rows;
    std::string messages;
    Extractor::Report report;
    {
        py::gil_scoped_release unlocked;
        report = BatchRun::runTask(description, r, rows, messages);
    }
    return reportOf(report, rows, messages);
}

}

PYBIND11_MODULE(_orvanta, m)
{
    m.doc() = "Vamp plugins on arrays and files, through the orvanta extractor's library";
    m.attr("__version__") = Extractor::version();
    m.def("plugins", &plugins, "Every plugin on the Vamp path, described as dictionaries.");
    m.def("run", &run, py::arg("audio"), py::arg("rate"), py::arg("transform_json"), py::arg("nonfinite") = "refuse");
    m.def("read_audio", &readAudio, py::arg("path"));
    py::class_<PythonRun>(m, "Run")
        .def(py::init<const std::vector<std::string> &, const std::string &, const std::vector<std::string> &>(),
             py::arg("args"), py::arg("front") = "extract", py::arg("transforms") = std::vector<std::string>())
        .def_property_readonly("runs", &PythonRun::runs)
        .def("text", &PythonRun::text)
        .def("execute", &PythonRun::execute)
        .def("recordings", &PythonRun::recordings)
        .def("options", &PythonRun::options)
        .def("task_description", &PythonRun::taskDescription)
        .def("start_progress", &PythonRun::startProgress)
        .def("reported", &PythonRun::reported, py::arg("index"), py::arg("report"))
        .def("finish", &PythonRun::finish, py::arg("reports"));
    m.def("run_task", &runTask, py::arg("description"), py::arg("recording"));
    // The plugin instances the catalogue keeps must go before the plugin
    // libraries' own statics do, at the interpreter's exit.
    py::module_::import("atexit").attr("register")(py::cpp_function([] { PluginCatalog::instance().release(); }));
}
