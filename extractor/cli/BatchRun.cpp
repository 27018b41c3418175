// SPDX-License-Identifier: GPL-2.0-or-later
#include "BatchRun.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "CorpusReport.h"
#include "DatabaseCommands.h"
#include "DiagnosticLog.h"
#include "DryRun.h"
#include "FormatTable.h"
#include "PluginMessages.h"
#include "ShardFiles.h"
#include "TransformFile.h"

namespace orvanta::extract {

namespace fs = std::filesystem;
using nlohmann::json;

BatchRun::BatchRun(PluginCatalog &c, ExtractOptions o, CommandLine::Front f)
    : m_catalog(c), m_settings(std::move(o)), m_front(f)
{
}

std::string BatchRun::logPath() const
{
    return (fs::path(m_settings.run.outputFolder) / "orvanta-extract.log").string();
}

bool BatchRun::prepare(std::string &error)
{
    if (m_settings.inputs.empty()) {
        error = "no input given (see --help)";
        return false;
    }
    if (!Extractor::resolve(m_catalog, m_settings.requests, m_transforms, error)) return false;
    // Workers run in folders of their own: every path they are given reads
    // from anywhere.
    std::error_code ec;
    m_settings.run.outputFolder = fs::absolute(m_settings.run.outputFolder, ec).lexically_normal().string();
    if (!m_settings.run.summaryPath.empty()) {
        // Each shard writes a summary of its own: shards that run at the
        // same time must not replace each other's rows.
        const std::string given = fs::absolute(m_settings.run.summaryPath, ec).lexically_normal().string();
        m_summaries = ShardFiles::all(given, m_settings.shardCount);
        m_settings.run.summaryPath = ShardFiles::named(given, m_settings.shardIndex, m_settings.shardCount);
    }
    const SummarySettings &summary = m_settings.run.summary;
    if (summary.segmented() && m_settings.run.summaryPath.empty()) {
        error = "segments are for the summary: give --summary FILE too";
        return false;
    }
    std::error_code missing;
    if (!summary.segmentsFrom.empty() && !fs::is_directory(summary.segmentsFrom, missing)) {
        std::vector<Segment> segments;
        if (!SummarySettings::readLab(summary.segmentsFrom, 1e9, segments, error)) return false;
    }
    if (!summary.segmentsFrom.empty()) {
        m_settings.run.summary.segmentsFrom = fs::absolute(summary.segmentsFrom, ec).lexically_normal().string();
    }
    InputCollector collector;
    collector.exclude(m_settings.run.outputFolder);
    collector.patterns(m_settings.include, m_settings.exclude);
    for (const std::string &input : m_settings.inputs) collector.add(input);
    InputCollector::Collection collection = collector.collect();
    if (!collection.errors.empty()) {
        error.clear();
        for (const std::string &e : collection.errors) error += (error.empty() ? "" : "; ") + e;
        return false;
    }
    const Extractor check(m_catalog, m_transforms, m_settings.run);
    if (!check.checkOutputFolder(error)) return false;

    m_chosen = InputCollector::shard(collection.recordings, m_settings.shardIndex, m_settings.shardCount);
    for (Recording &r : m_chosen) r.source = fs::absolute(r.path, ec).lexically_normal().string();
    // What the search found besides recordings is told once, by the first shard.
    if (m_settings.shardIndex == 0) {
        m_notices = std::move(collection.notices);
        m_passedOver = collection.passedOver.size();
    }
    return true;
}

void BatchRun::startProgress(ProgressReport &progress) const
{
    for (const FolderSearch::Notice &n : m_notices) progress.notice(n.path, n.message);
}

void BatchRun::closeProgress(ProgressReport &progress, const std::vector<Extractor::Report> &reports,
                             bool stopped) const
{
    size_t finished = 0, current = 0, failed = 0;
    for (const auto &r : reports) {
        if (r.status == Extractor::Status::Done) ++finished;
        else if (r.status == Extractor::Status::UpToDate) ++current;
        else if (!r.reason.empty() && r.reason != "interrupted") ++failed;
    }
    progress.close(finished, current, failed, m_passedOver, stopped);
}

int BatchRun::run(FILE *terminal, const std::atomic<bool> *stop)
{
    Extractor extractor(m_catalog, m_transforms, m_settings.run);
    if (m_settings.dryRun) {
        const double speed = DatabaseCommands::keptSpeed(m_settings.run.outputFolder);
        std::fputs(DryRun::tell(extractor, m_chosen, m_passedOver, speed).c_str(), stdout);
        return 0;
    }
    // Shards that run at once share the log: only a whole run starts a new one.
    if (m_settings.shardCount == 1) DiagnosticLog::rotate(logPath(), 3);
    // The results are what counts: without its database a run goes on
    // (--rebuild-database makes it from them later).
    CorpusDatabase database;
    std::string databaseError;
    if (DatabaseCommands::open(m_settings, database, databaseError)) extractor.setDatabase(&database);
    else std::fprintf(terminal, "%s: warning: %s\n", CommandLine::program(m_front), databaseError.c_str());
    const auto began = std::chrono::steady_clock::now();
    DiagnosticLog log;
    if (!log.start(logPath(), m_settings.verbose)) {
        std::fprintf(terminal, "%s: cannot write %s: %s\n", CommandLine::program(m_front), logPath().c_str(),
                     std::strerror(errno));
        return 2;
    }
    ProgressReport progress(log.terminal(), ProgressReport::modeFor(log.terminal(), m_settings.quiet), m_chosen.size(),
                            {}, CommandLine::program(m_front));
    startProgress(progress);
    m_done = extractor.run(m_chosen, progress, stop);
    const bool stopped = stop && stop->load();
    if (!stopped && database.isOpen()) DatabaseCommands::departed(m_settings, database, m_chosen, progress);
    double analysed = 0;
    for (const auto &r : m_done) analysed += r.pluginsRan ? r.audioSeconds : 0;
    DatabaseCommands::keepSpeed(database, analysed,
                                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    std::string indexError;
    if (!writeIndex(m_done, indexError)) progress.failed("index.html", indexError);
    closeProgress(progress, m_done, stopped);
    log.stop();
    return exitStatus(m_done, stopped);
}

bool BatchRun::writeIndex(const std::vector<Extractor::Report> &reports, std::string &error) const
{
    return CorpusReport::write(m_settings, m_summaries, reports, error);
}

void BatchRun::recordFinished(size_t index, const Extractor::Report &report)
{
    std::string error;
    if (!m_database) {
        m_database = std::make_unique<CorpusDatabase>();
        // Told once; the results are written all the same.
        if (!DatabaseCommands::open(m_settings, *m_database, error)) {
            std::fprintf(stderr, "%s: %s\n", CommandLine::program(m_front), error.c_str());
        }
    }
    if (index >= m_chosen.size() || !m_database->isOpen()) return;
    if (!Extractor::recordInDatabase(*m_database, m_settings.run.outputFolder, m_chosen[index], report, error)) {
        std::fprintf(stderr, "%s: %s: not in the corpus database: %s\n", CommandLine::program(m_front),
                     m_chosen[index].path.c_str(), error.c_str());
    }
}

int BatchRun::exitStatus(const std::vector<Extractor::Report> &reports, bool stopped)
{
    if (stopped) return 130;
    for (const auto &r : reports) {
        if (r.status == Extractor::Status::Failed) return 1;
    }
    return 0;
}

std::string BatchRun::taskDescription() const
{
    json d;
    d["transforms"] = json::parse(TransformFile::toJson(m_settings.requests));
    d["outputFolder"] = m_settings.run.outputFolder;
    d["formats"] = m_settings.run.formats.names();
    d["force"] = m_settings.run.force;
    d["nonfinite"] = m_settings.run.nonFinite == NonFiniteSamples::Policy::Zero ? "zero" : "refuse";
    d["summaryRows"] = !m_settings.run.summaryPath.empty();
    const SummarySettings &s = m_settings.run.summary;
    d["summary"] = {
        {"bins", s.bins}, {"boundaries", s.boundaries}, {"every", s.every}, {"segmentsFrom", s.segmentsFrom}};
    d["excerpt"] = {{"start", m_settings.run.excerpt.start}, {"duration", m_settings.run.excerpt.duration}};
    return d.dump();
}

namespace {

// A worker runs many tasks of one run: their transforms are checked once.
std::shared_ptr<Extractor> extractorFor(const std::string &description, std::string &error)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Extractor>> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = made.find(description);
    if (found != made.end()) return found->second;

    const json d = json::parse(description, nullptr, false);
    if (d.is_discarded() || !d.is_object()) {
        error = "the task's description is not valid JSON";
        return nullptr;
    }
    std::vector<TransformRequest> requests;
    if (!TransformFile::parse(d.value("transforms", json::array()).dump(), "the task's transforms", requests, error)) {
        return nullptr;
    }
    std::vector<Transform> transforms;
    if (!Extractor::resolve(PluginCatalog::instance(), requests, transforms, error)) return nullptr;
    Extractor::Options options;
    options.outputFolder = d.value("outputFolder", "");
    std::string names;
    for (const auto &f : d.value("formats", json::array())) {
        names += (names.empty() ? "" : ",") + (f.is_string() ? f.get<std::string>() : std::string("?"));
    }
    if (!FormatTable::parse(names, options.formats, error)) return nullptr;
    options.force = d.value("force", false);
    options.nonFinite =
        d.value("nonfinite", "refuse") == "zero" ? NonFiniteSamples::Policy::Zero : NonFiniteSamples::Policy::Refuse;
    options.summaryRows = d.value("summaryRows", false);
    const json summary = d.value("summary", json::object());
    options.summary.bins = summary.value("bins", false);
    options.summary.boundaries = summary.value("boundaries", std::vector<double>());
    options.summary.every = summary.value("every", 0.0);
    options.summary.segmentsFrom = summary.value("segmentsFrom", "");
    const json excerpt = d.value("excerpt", json::object());
    options.excerpt.start = excerpt.value("start", 0.0);
    options.excerpt.duration = excerpt.value("duration", 0.0);
    options.jobs = 1;
    auto extractor = std::make_shared<Extractor>(PluginCatalog::instance(), std::move(transforms), options);
    made[description] = extractor;
    return extractor;
}

}

Extractor::Report BatchRun::runTask(const std::string &description, const Recording &recording,
                                    std::vector<std::string> &summaryRows, std::string &messages)
{
    std::string error;
    const std::shared_ptr<Extractor> extractor = extractorFor(description, error);
    if (!extractor) {
        Extractor::Report report;
        report.path = recording.path;
        report.stem = recording.stem;
        report.reason = error;
        return report;
    }
    const PluginMessages::Collector collecting(messages);
    return extractor->runOne(recording, summaryRows);
}

} // namespace orvanta::extract
