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

#include <nlohmann/json.hpp>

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
#include "RecordingReport.h"
#include "RunEnd.h"
#include "TransformFile.h"

using namespace orvanta::extract;

namespace py = pybind11;

namespace {

// The divisor is a double, so the nanoseconds keep their fraction: 1 s and 500000000 ns give 1.5.
double seconds(const Vamp::RealTime &t) { return t.sec + t.nsec / 1e9; }

// Copies one output descriptor into a dictionary of plain Python values, for plugins() to list.
py::dict describeOutput(const Vamp::Plugin::OutputDescriptor &o)
{
    py::dict d;
    d["identifier"] = o.identifier;
    d["name"] = o.name;
    d["description"] = o.description;
    d["unit"] = o.unit;
    // Both branches are wrapped as py::object because the conditional needs one common type. None
    // says that the number of values may differ from feature to feature; the bin count means
    // something only when it is fixed.
    d["bin_count"] = o.hasFixedBinCount ? py::object(py::int_(o.binCount)) : py::object(py::none());
    d["bin_names"] = o.binNames;
    d["has_duration"] = o.hasDuration;
    const char *type = o.sampleType == Vamp::Plugin::OutputDescriptor::OneSamplePerStep  ? "one per step"
                       : o.sampleType == Vamp::Plugin::OutputDescriptor::FixedSampleRate ? "fixed rate"
                                                                                         : "variable rate";
    d["sample_type"] = type;
    return d;
}

// Descriptors can be read only from a live plugin, so one instance of each is created through the
// catalogue and questioned.
py::list plugins()
{
    PluginCatalog &catalog = PluginCatalog::instance();
    py::list out;
    for (const std::string &key : catalog.keys()) {
        // The rate is fixed, so a range or default that depends on the sample rate, such as a
        // frequency limit at half of it, is listed as it stands at 44100 Hz.
        PluginCatalog::Instance p = catalog.create(key, 44100);
        // A plugin that cannot be created is left out of the list and does not fail the whole
        // call.
        if (!p) continue;
        py::dict d;
        d["key"] = key;
        // The library is the part of the key before its first colon. With no colon, find gives
        // npos and substr returns the whole key.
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
            // The step counts only for a quantised parameter, so the others show None and not a
            // meaningless number.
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
    // Two stages share one error text: the JSON is first turned into requests, then the requests
    // are matched against the catalogue's plugins. The first stage to fail decides the message of
    // the ValueError.
    std::vector<TransformRequest> requests;
    std::string error;
    if (!TransformFile::parse(json, "the transforms", requests, error)) throw py::value_error(error);
    std::vector<Transform> transforms;
    if (!Extractor::resolve(PluginCatalog::instance(), requests, transforms, error)) throw py::value_error(error);
    return transforms;
}

// Turns the features of one output into columns with one entry per feature, all in the same order:
// index i of times, durations, values and labels is the same feature. Needs the interpreter lock,
// since it builds Python objects throughout.
py::dict featuresOf(const OutputResult &o)
{
    const size_t n = o.features.size();
    py::array_t<double> times(n), durations(n);
    // Unchecked access skips the bounds test on each element, so the loop below must stay within
    // the n entries allocated above.
    auto t = times.mutable_unchecked<1>();
    auto d = durations.mutable_unchecked<1>();
    for (size_t i = 0; i < n; ++i) {
        t(i) = seconds(o.features[i].timestamp);
        // A feature without a duration of its own gets 0.0, which keeps the column aligned with
        // times. The whole column is replaced by None further down when the output declares no
        // durations.
        d(i) = o.features[i].hasDuration ? seconds(o.features[i].duration) : 0.0;
    }
    py::list labels;
    for (const auto &f : o.features) labels.append(py::str(f.label));
    bool fixed = o.descriptor.hasFixedBinCount;
    // The descriptor's promise is checked against the data, because the grid below reads exactly
    // binCount values of each feature. Three features of 12 values with a bin count of 12 give a 3
    // × 12 array; if one of them held 11, all three would go out as separate rows. With no
    // features, a fixed output stays fixed and gives a 0 × 12 array.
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
        // Given no owner object, pybind11 copies the values into the new array, so the rows
        // outlive the result they come from.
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
    // The match is exact and case-sensitive. Any other text raises ValueError, so a mistyped
    // policy never falls back to one of the two.
    if (name == "refuse") return NonFiniteSamples::Policy::Refuse;
    if (name == "zero") return NonFiniteSamples::Policy::Zero;
    throw py::value_error("nonfinite must be 'refuse' or 'zero', not '" + name + "'");
}

// Checks every argument before any analysis, then runs the samples with the interpreter lock
// released and builds the Python result once it is held again. The c_style flag makes pybind11
// pass a C-contiguous array, copying if it must, which the row pointers below rely on.
py::dict run(py::array_t<float, py::array::c_style> audio, double rate, const std::string &transformJson,
             const std::string &nonFinite)
{
    const NonFiniteSamples::Policy policy = nonFinitePolicy(nonFinite);
    if (audio.ndim() != 2) throw py::type_error("audio must be 1-D (mono) or 2-D (channels × frames)");
    // Written as a negated comparison so that NaN is refused too, since every comparison with NaN
    // is false. The upper limit also refuses infinity and keeps the rounded rate well inside the
    // int range.
    if (!(rate >= 1) || rate > 1e7) throw py::value_error("the sample rate must be a positive number of hertz");
    const std::vector<Transform> transforms = resolveTransforms(transformJson);
    const int channels = int(audio.shape(0));
    const int64_t frames = int64_t(audio.shape(1));
    if (channels < 1) throw py::value_error("audio has no channels");
    std::vector<const float *> rows(static_cast<size_t>(channels));
    // Row c starts c × frames samples into the contiguous buffer: for 2 channels of 3 frames, row
    // 1 starts at sample 3. The pointers borrow from audio, which must live until runSamples
    // returns.
    for (int c = 0; c < channels; ++c) rows[size_t(c)] = audio.data() + size_t(c) * size_t(frames);

    RecordingResult result;
    std::string error;
    bool ok;
    {
        // No Python object may be created or raised inside this block. The outcome is kept in ok
        // and error, and turned into an exception only after the lock is back.
        py::gil_scoped_release unlocked;
        RecordingAnalysis analysis(PluginCatalog::instance(), transforms, policy);
        // The rate is rounded to the nearest whole number, halves upward: 44100.4 becomes 44100
        // and 22050.5 becomes 22051.
        ok = analysis.runSamples(rows.data(), channels, frames, int(std::lround(rate)), result, error);
    }
    if (!ok) throw py::value_error(error);
    py::dict out;
    for (const OutputResult &o : result.outputs) out[py::str(o.descriptor.identifier)] = featuresOf(o);
    py::dict settings;
    // Only the first entry of the block and step lists is reported, or 0 when the list is empty.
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
        // Sets the Python error first and then throws error_already_set, which picks up that
        // pending error, so the caller sees an OSError with the path in front of the message.
        PyErr_SetString(PyExc_OSError, (path + ": " + file.error()).c_str());
        throw py::error_already_set();
    }
    const int channels = file.channels();
    std::vector<float> interleaved;
    std::vector<float> all;
    long got = 0;
    {
        // The lock is released only around the decoding. A positive count means more samples to
        // append, 0 the end of the file and a negative one a failure, which is raised after this
        // block because setting a Python error needs the lock.
        py::gil_scoped_release unlocked;
        while ((got = file.read(interleaved, 65536)) > 0) all.insert(all.end(), interleaved.begin(), interleaved.end());
    }
    if (got < 0) {
        PyErr_SetString(PyExc_OSError, (path + ": " + file.error()).c_str());
        throw py::error_already_set();
    }
    // Whole frames only: the division drops samples left over at the end that do not fill a frame.
    const size_t frames = all.size() / size_t(channels);
    py::array_t<float> audio({size_t(channels), frames});
    auto a = audio.mutable_unchecked<2>();
    for (size_t i = 0; i < frames; ++i) {
        // Turns interleaved samples into one row per channel. In stereo, frame 2 of channel 1 is
        // sample 2 × 2 + 1 = 5 of the interleaved data.
        for (int c = 0; c < channels; ++c) a(c, i) = all[i * size_t(channels) + size_t(c)];
    }
    return py::make_tuple(audio, file.rate());
}

// Called from PythonRun's initialiser list, so an unknown front raises ValueError before any
// argument is parsed.
CommandLine::Front frontNamed(const std::string &name)
{
    if (name == "extract") return CommandLine::Front::Extract;
    if (name == "cluster") return CommandLine::Front::Cluster;
    throw py::value_error("front must be 'extract' or 'cluster'");
}

// A batch run made from the command line's arguments (and transforms named
// or written as JSON, from keyword arguments), checked before any audio is
// read: ValueError with the command line's message otherwise.
class PythonRun
{
public:
    // The arguments are parsed first, the transforms then go into the same options, and only the
    // completed options are handed to the BatchRun. A failure at any step raises ValueError, and
    // no Run object comes into being.
    PythonRun(const std::vector<std::string> &args, const std::string &frontName,
              const std::vector<std::string> &transforms)
        : m_front(frontNamed(frontName))
    {
        ExtractOptions options;
        std::string error;
        if (!CommandLine::parse(args, m_front, options, error)) throw py::value_error(error);
        for (const std::string &t : transforms) {
            // The first character decides: an opening brace or bracket means JSON text, anything
            // else, the empty string included, is treated as a transform's name. There is no
            // trimming, so JSON with a leading space would be taken for a name.
            const bool written = !t.empty() && (t[0] == '{' || t[0] == '[');
            const bool ok = written ? TransformFile::parse(t, "the transforms", options.requests, error)
                                    : CommandLine::addTransforms(t, options, error);
            if (!ok) throw py::value_error(error);
        }
        m_action = options.action;
        // Made for every action, not just for a run, because text() and options() read the options
        // back from it.
        m_run = std::make_unique<BatchRun>(PluginCatalog::instance(), options, m_front);
        // Other actions, which only print something, skip the preparation and so cannot fail on
        // it.
        if (m_action == ExtractOptions::Action::Run && !m_run->prepare(error)) throw py::value_error(error);
    }

    // Tells the caller which way to go: execute() or the start_progress and finish calls when
    // true, text() when false.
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
        // The runner thread uses these locals by reference, so this function must not leave before
        // the join below. The stop flag is atomic because it is read outside the mutex; the others
        // are written under it.
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
        int status = 0;
        std::exception_ptr failure;
        std::thread runner([&] {
            int s = 0;
            std::exception_ptr caught;
            // An exception that escaped the thread's function would end the whole process, so each
            // one is caught here and carried to the calling thread.
            try {
                s = m_run->run(stderr, &stop);
            } catch (...) {
                caught = std::current_exception();
            }
            // The status, the failure and the finished flag are published together under the
            // mutex, so a waiter that sees finished also sees the other two.
            const std::lock_guard<std::mutex> lock(mutex);
            status = s;
            failure = caught;
            finished = true;
            ended.notify_all();
        });
        bool interrupted = false;
        for (bool over = false; !over;) {
            {
                // Released while waiting so that other Python threads can run. It is declared
                // before the lock and therefore destroyed after it: the mutex is free again before
                // this thread waits for the interpreter, and the runner is never held up by that
                // wait.
                py::gil_scoped_release unlocked;
                std::unique_lock<std::mutex> lock(mutex);
                // Waits at most 100 ms at a time, which bounds how long a Ctrl-C goes unnoticed.
                // The predicate covers spurious wake-ups and a run that ended before the wait
                // began.
                over = ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; });
            }
            // A nonzero result leaves the signal handler's exception pending, so signals are not
            // checked again after it. The loop goes on waiting, since the stop flag only asks the
            // run to end.
            if (!over && !interrupted && PyErr_CheckSignals() != 0) {
                interrupted = true;
                stop = true;
            }
        }
        runner.join();
        // Raises the exception left pending by the signal check. It comes before the run's own
        // failure, so an interrupted run reports the interruption even if stopping made it fail as
        // well.
        if (interrupted) throw py::error_already_set();
        if (failure) std::rethrow_exception(failure);
        return py::make_tuple(status, reports());
    }

    // Every recording's report, once the run has ended (here or elsewhere).
    std::vector<RecordingReport> reports() const { return m_end ? m_end->reports() : m_run->reports(); }

    // Python receives a copy of this list, whose positions are the indexes that reported() and
    // task_failed() take.
    const std::vector<Recording> &recordings() const { return m_run->recordings(); }

    // Bound with reference_internal, so the Python object refers to the options inside this run
    // and keeps the run alive; it is not a copy.
    const ExtractOptions &options() const { return m_run->options(); }

    std::string taskDescription() const { return m_run->taskDescription(); }

    // For each recording, its report with the rows its record keeps when
    // its results are current, else None: what needs no task.
    py::list upToDate() const
    {
        // The check runs without the interpreter lock and fills a C++ vector; the Python list can
        // be built only after the lock is taken again.
        std::vector<RecordingReport> reports;
        {
            py::gil_scoped_release unlocked;
            reports = m_run->upToDate();
        }
        py::list out;
        for (RecordingReport &r : reports) {
            // Recordings that are not current still take a place in the list, as None, so that
            // positions keep matching those of recordings(). The report is moved out, and not read
            // afterwards.
            if (r.status == RecordingStatus::UpToDate) out.append(py::cast(std::move(r)));
            else out.append(py::none());
        }
        return out;
    }

    // The recordings without a report whose results a worker finished
    // after its cluster went away (their reports never came): done by this
    // run, as the records show. Returns how many.
    size_t reportLateResults(const std::vector<bool> &reported)
    {
        std::vector<RecordingReport> reports;
        {
            py::gil_scoped_release unlocked;
            reports = m_run->upToDate();
        }
        size_t late = 0;
        // Stops at the shorter of the two lists. With reported as true, false, false and the first
        // two recordings current, only index 1 is passed on and the result is 1.
        for (size_t i = 0; i < reports.size() && i < reported.size(); ++i) {
            if (reported[i] || reports[i].status != RecordingStatus::UpToDate) continue;
            // The results are current because this run's worker made them, so the report is
            // changed from up to date to done before it is passed on.
            reports[i].status = RecordingStatus::Done;
            end().recordingFinished(i, reports[i]);
            ++late;
        }
        return late;
    }

    // The progress of a run whose recordings run elsewhere, as the command
    // shows it: started here, told of each report, the run ended by finish.
    void startProgress()
    {
        // Must come before reported(), task_failed() and finish(), which all need the run's end
        // made here. From then on reports() reads from that object and no longer from the batch
        // run.
        const ExtractOptions &o = m_run->options();
        m_progress = std::make_unique<ProgressReport>(stderr, ProgressReport::modeFor(stderr, o.quiet),
                                                      m_run->recordings().size(), ProgressReport::Clock{},
                                                      CommandLine::program(m_front));
        m_end = m_run->beginElsewhere(*m_progress);
    }

    void reported(size_t index, const RecordingReport &report) { end().recordingFinished(index, report); }
    void taskFailed(size_t index, const std::string &reason) { end().recordingFailed(index, reason); }

    // The end of a run whose recordings ran elsewhere; the exit status. A
    // stopped run (its cluster gone) writes no summary, and a recording
    // without a report is one it did not reach, as an interrupted local run
    // leaves it.
    int finish(bool stopped) { return m_run->finishElsewhere(end(), *m_progress, stopped); }

private:
    CommandLine::Front m_front;
    ExtractOptions::Action m_action = ExtractOptions::Action::Run;
    // Set once by the constructor and never reset, so the methods use it without a null test.
    std::unique_ptr<BatchRun> m_run;
    std::unique_ptr<ProgressReport> m_progress;
    // Null until startProgress. It is declared after the progress report it was begun with, so it
    // is destroyed before it.
    std::unique_ptr<RunEnd> m_end;

    // The single way to the run's end for the methods that need it: calling them before
    // startProgress gives a ValueError and not a null dereference.
    RunEnd &end()
    {
        if (!m_end) throw py::value_error("the progress is not started");
        return *m_end;
    }
};

// One recording of a run, as a cluster's worker runs it.
RecordingReport runTask(const std::string &description, const Recording &recording)
{
    // Held released for the whole call, since pybind11 converts the arguments before this function
    // starts and the result after it returns, when the lock is back.
    py::gil_scoped_release unlocked;
    return BatchRun::runTask(description, recording);
}

// A report travels between a cluster's client and workers pickled as its
// JSON form.
std::string reportJson(const RecordingReport &report) { return nlohmann::json(report).dump(); }

// The inverse of reportJson, used when a report is unpickled.
RecordingReport reportFromJson(const std::string &text)
{
    // The last argument turns parse exceptions off: malformed text gives a discarded value
    // instead. Valid JSON that is not an object, such as a number or a list, is refused by the
    // same test below.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw py::value_error("not a recording's report");
    return j.get<RecordingReport>();
}

// The report as the package's Report reads it, by name: its status by
// the status's text.
py::dict reportFields(const RecordingReport &r)
{
    // The keys are what the Python side reads by name, so renaming one here means changing that
    // side as well.
    py::dict d;
    d["path"] = r.path;
    d["status"] = statusText(r.status);
    d["reason"] = r.reason;
    d["result_folder"] = r.resultFolder;
    d["stem"] = r.stem;
    d["audio_seconds"] = r.audioSeconds;
    return d;
}

// Registers the value types that Run's methods take and return. Status and RunOptions come before
// the types that hold them, so that generated signatures can show their Python names. The fields
// are read-only from Python.
void bindRunTypes(py::module_ &m)
{
    py::enum_<RecordingStatus>(m, "Status", "What became of one recording of a run.")
        .value("DONE", RecordingStatus::Done)
        .value("UP_TO_DATE", RecordingStatus::UpToDate)
        .value("FAILED", RecordingStatus::Failed)
        .value("INTERRUPTED", RecordingStatus::Interrupted)
        .value("NOT_STARTED", RecordingStatus::NotStarted)
        .def_property_readonly("text", [](RecordingStatus s) { return std::string(statusText(s)); });
    py::class_<RunOptions>(m, "RunOptions", "What decides how a run's recordings are analysed and written.")
        .def(py::init<>())
        .def_readonly("output_folder", &RunOptions::outputFolder)
        .def_property_readonly("formats", [](const RunOptions &o) { return o.formats.names(); })
        .def_readonly("jobs", &RunOptions::jobs)
        .def_readonly("force", &RunOptions::force)
        .def_readonly("summary_path", &RunOptions::summaryPath)
        .def("json", [](const RunOptions &o) { return nlohmann::json(o).dump(); });
    py::class_<ExtractOptions>(m, "Options", "Everything that decides a batch run.")
        .def(py::init<>())
        .def_readonly("run", &ExtractOptions::run)
        .def_readonly("inputs", &ExtractOptions::inputs)
        .def_readonly("shard_index", &ExtractOptions::shardIndex)
        .def_readonly("shard_count", &ExtractOptions::shardCount)
        .def_readonly("quiet", &ExtractOptions::quiet)
        .def_readonly("verbose", &ExtractOptions::verbose)
        .def_readonly("scheduler", &ExtractOptions::scheduler)
        .def_readonly("workers", &ExtractOptions::workers)
        .def_readonly("timeout", &ExtractOptions::timeout)
        .def_readonly("tls_ca_file", &ExtractOptions::tlsCaFile)
        .def_readonly("tls_cert", &ExtractOptions::tlsCert)
        .def_readonly("tls_key", &ExtractOptions::tlsKey);
    // Pickled as its four strings in the constructor's order. The two pickling functions and the
    // constructor must change together, or a recording would come back with its fields exchanged.
    py::class_<Recording>(m, "Recording", "A recording of a run and where its results go.")
        .def(py::init<std::string, std::string, std::string, std::string>(), py::arg("path"), py::arg("relative"),
             py::arg("stem"), py::arg("source"))
        .def_readonly("path", &Recording::path)
        .def_readonly("relative", &Recording::relative)
        .def_readonly("stem", &Recording::stem)
        .def_readonly("source", &Recording::source)
        .def(py::pickle([](const Recording &r) { return py::make_tuple(r.path, r.relative, r.stem, r.source); },
                        [](const py::tuple &t) {
                            // Checked before indexing, so a state of another length gives a
                            // ValueError that names the expected fields.
                            if (t.size() != 4) throw py::value_error("a recording is (path, relative, stem, source)");
                            return Recording{t[0].cast<std::string>(), t[1].cast<std::string>(),
                                             t[2].cast<std::string>(), t[3].cast<std::string>()};
                        }));
    // Pickling goes through the JSON form, so a field crosses between processes only if that form
    // carries it.
    py::class_<RecordingReport>(m, "RecordingReport", "What a run did with one recording.")
        .def(py::init(&RecordingReport::of), py::arg("recording"))
        .def_readonly("path", &RecordingReport::path)
        .def_readonly("result_folder", &RecordingReport::resultFolder)
        .def_readonly("stem", &RecordingReport::stem)
        .def_readonly("status", &RecordingReport::status)
        .def_readonly("reason", &RecordingReport::reason)
        .def_readonly("audio_seconds", &RecordingReport::audioSeconds)
        .def_readonly("summary_rows", &RecordingReport::summaryRows)
        .def_readonly("messages", &RecordingReport::messages)
        .def("fields", &reportFields)
        .def(py::pickle(&reportJson, &reportFromJson));
}

}

// The name given here must match the file name of the built extension, or Python finds no
// initialisation function for it.
PYBIND11_MODULE(_orvanta, m)
{
    m.doc() = "Vamp plugins on arrays and files, through the orvanta extractor's library";
    m.attr("__version__") = Extractor::version();
    m.def("plugins", &plugins, "Every plugin on the Vamp path, described as dictionaries.");
    m.def("run", &run, py::arg("audio"), py::arg("rate"), py::arg("transform_json"), py::arg("nonfinite") = "refuse");
    m.def("read_audio", &readAudio, py::arg("path"));
    // Comes before Run is bound, whose signatures mention these types.
    bindRunTypes(m);
    py::class_<PythonRun>(m, "Run")
        .def(py::init<const std::vector<std::string> &, const std::string &, const std::vector<std::string> &>(),
             py::arg("args"), py::arg("front") = "extract", py::arg("transforms") = std::vector<std::string>())
        .def_property_readonly("runs", &PythonRun::runs)
        .def("text", &PythonRun::text)
        .def("execute", &PythonRun::execute)
        .def("recordings", &PythonRun::recordings)
        .def("options", &PythonRun::options, py::return_value_policy::reference_internal)
        .def("task_description", &PythonRun::taskDescription)
        .def("start_progress", &PythonRun::startProgress)
        .def("reported", &PythonRun::reported, py::arg("index"), py::arg("report"))
        .def("task_failed", &PythonRun::taskFailed, py::arg("index"), py::arg("reason"))
        .def("up_to_date", &PythonRun::upToDate)
        .def("report_late_results", &PythonRun::reportLateResults, py::arg("reported"))
        .def("finish", &PythonRun::finish, py::arg("stopped") = false)
        .def("reports", &PythonRun::reports);
    // A plain function and not a method of Run, so a worker needs only the description and one
    // recording, which can be pickled, and no Run object, which has no pickling defined.
    m.def("run_task", &runTask, py::arg("description"), py::arg("recording"));
    // The plugin instances the catalogue keeps must go before the plugin
    // libraries' own statics do, at the interpreter's exit.
    py::module_::import("atexit").attr("register")(py::cpp_function([] { PluginCatalog::instance().release(); }));
}
