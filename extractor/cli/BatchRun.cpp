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
#include "RemoteSource.h"
#include "ResultFiles.h"
#include "ShardFiles.h"
#include "TransformFile.h"

namespace orvanta::extract {

namespace fs = std::filesystem;
using nlohmann::json;

// Carries a batch from checked options to an exit status. prepare comes first: it resolves the
// transforms, makes the paths absolute and picks this shard's recordings, and the other methods
// work from what it stored. From there run does the work on this machine, or a cluster's client
// sends taskDescription to workers, which call runTask, between beginElsewhere and
// finishElsewhere. Both ways share begin, the RunEnd it makes and one lazily opened corpus
// database.
BatchRun::BatchRun(PluginCatalog &c, ExtractOptions o, CommandLine::Front f)
    : m_catalog(c), m_settings(std::move(o)), m_front(f)
{
}

std::string BatchRun::logPath() const { return RunEnd::logPath(m_settings.run.outputFolder); }

bool BatchRun::prepare(std::string &error)
{
    if (m_settings.inputs.empty()) {
        error = "no input given (see --help)";
        return false;
    }
    if (!Extractor::resolve(m_catalog, m_settings.requests, m_transforms, error)) return false;
    for (const Transform &t : m_transforms) {
        if (t.pluginVersion < m_settings.minVersion) {
            error = "the plugin " + t.key + " is version " + std::to_string(t.pluginVersion) + ", below --minversion "
                    + std::to_string(m_settings.minVersion);
            return false;
        }
    }
    // Workers run in folders of their own: every path they are given reads
    // from anywhere.
    std::error_code ec;
    m_settings.run.outputFolder = fs::absolute(m_settings.run.outputFolder, ec).lexically_normal().string();
    if (!m_settings.run.urlCache.empty()) {
        m_settings.run.urlCache = fs::absolute(m_settings.run.urlCache, ec).lexically_normal().string();
    }
    if (!m_settings.run.summaryPath.empty()) {
        // Each shard writes a summary of its own: shards that run at the
        // same time must not replace each other's rows.
        const std::string given = fs::absolute(m_settings.run.summaryPath, ec).lexically_normal().string();
        // RunEnd is given the names of all the shards' files, while this run's own path becomes
        // the one for its index.
        m_summaries = ShardFiles::all(given, m_settings.shardCount);
        m_settings.run.summaryPath = ShardFiles::named(given, m_settings.shardIndex, m_settings.shardCount);
    }
    const SummarySettings &summary = m_settings.run.summary;
    if (summary.segmented() && m_settings.run.summaryPath.empty()) {
        error = "segments are for the summary: give --summary FILE too";
        return false;
    }
    std::error_code missing;
    // A single lab file is read here only to find out whether it can be; the segments are dropped.
    // A folder is not opened at this point.
    if (!summary.segmentsFrom.empty() && !fs::is_directory(summary.segmentsFrom, missing)) {
        std::vector<Segment> segments;
        if (!SummarySettings::readLab(summary.segmentsFrom, 1e9, segments, error)) return false;
    }
    if (!summary.segmentsFrom.empty()) {
        m_settings.run.summary.segmentsFrom = fs::absolute(summary.segmentsFrom, ec).lexically_normal().string();
    }
    InputCollector collector;
    // Keeps the results of earlier runs out of the search when the output folder lies below an
    // input. It relies on the path having been made absolute above.
    collector.exclude(m_settings.run.outputFolder);
    collector.patterns(m_settings.include, m_settings.exclude);
    for (const std::string &input : m_settings.inputs) collector.add(input);
    InputCollector::Collection collection = collector.collect();
    if (!collection.errors.empty()) {
        // All collection errors go into one message, two of them as "a; b".
        error.clear();
        for (const std::string &e : collection.errors) error += (error.empty() ? "" : "; ") + e;
        return false;
    }
    const Extractor check(m_catalog, m_transforms, m_settings.run);
    if (!check.checkOutputFolder(error)) return false;

    m_chosen = InputCollector::shard(collection.recordings, m_settings.shardIndex, m_settings.shardCount);
    for (Recording &r : m_chosen) {
        // An address stays as it is: fs::absolute would take it for a relative path and put the
        // working folder before it.
        r.source = RemoteSource::isAddress(r.path) ? r.path : fs::absolute(r.path, ec).lexically_normal().string();
    }
    // What the search found besides recordings is told once, by the first shard.
    if (m_settings.shardIndex == 0) {
        m_notices = std::move(collection.notices);
        m_passedOver = collection.passedOver.size();
    }
    return true;
}

void BatchRun::openDatabase(FILE *terminal) const
{
    // The pointer is set before the database is opened, so a later call returns here even when
    // opening failed, and the warning is not repeated. run relies on this: it opens the database
    // itself and then calls begin, which asks again.
    if (m_database) return;
    m_database = std::make_unique<CorpusDatabase>();
    std::string error;
    // Told once; the results are written all the same.
    if (!DatabaseCommands::open(m_settings, *m_database, error)) {
        std::fprintf(terminal, "%s: warning: %s\n", CommandLine::program(m_front), error.c_str());
    }
}

std::unique_ptr<RunEnd> BatchRun::begin(ProgressReport &progress) const
{
    auto end = std::make_unique<RunEnd>(m_settings, m_summaries, progress);
    openDatabase(stderr);
    if (m_database->isOpen()) end->recordInto(m_database.get());
    end->start(m_chosen, m_notices, m_passedOver);
    end->gatherCsvRowsOf(m_transforms);
    return end;
}

std::unique_ptr<RunEnd> BatchRun::beginElsewhere(ProgressReport &progress) const
{
    // begin does not rotate by itself, because run calls it with its log already started, and a
    // rotation then would move the file being written.
    keepEarlierLogs();
    return begin(progress);
}

int BatchRun::finishElsewhere(RunEnd &end, ProgressReport &progress, bool stopped) const
{
    // A stopped run skips the search for departed recordings, as in run. The pointer is tested
    // too, since it is null until begin has been called.
    if (!stopped && m_database && m_database->isOpen()) {
        DatabaseCommands::departed(m_settings, *m_database, m_chosen, progress);
    }
    return end.finish(stopped);
}

void BatchRun::keepEarlierLogs() const
{
    // Shards that run at once share the log: only a whole run starts a new one.
    if (m_settings.shardCount == 1) DiagnosticLog::rotate(logPath(), 3);
}

int BatchRun::run(FILE *terminal, const std::atomic<bool> *stop)
{
    Extractor extractor(m_catalog, m_transforms, m_settings.run);
    // Returns before this method rotates the logs, opens the database or starts a log.
    if (m_settings.dryRun) {
        const double speed = DatabaseCommands::keptSpeed(m_settings.run.outputFolder);
        std::fputs(DryRun::tell(extractor, m_chosen, m_passedOver, speed).c_str(), stdout);
        return 0;
    }
    keepEarlierLogs();
    // The results are what counts: without its database a run goes on
    // (--rebuild-database makes it from them later).
    openDatabase(terminal);
    // Valid even when opening failed: openDatabase leaves an object behind either way, and isOpen
    // tells the two cases apart.
    CorpusDatabase &database = *m_database;
    const auto began = std::chrono::steady_clock::now();
    DiagnosticLog log;
    if (!log.start(logPath(), m_settings.verbose)) {
        std::fprintf(terminal, "%s: cannot write %s: %s\n", CommandLine::program(m_front), logPath().c_str(),
                     std::strerror(errno));
        return 2;
    }
    // Built after the log has started, because it writes to the terminal stream that the log hands
    // out.
    ProgressReport progress(log.terminal(), ProgressReport::modeFor(log.terminal(), m_settings.quiet), m_chosen.size(),
                            {}, CommandLine::program(m_front));
    const std::unique_ptr<RunEnd> end = begin(progress);
    extractor.run(m_chosen, *end, stop);
    // A null stop flag means the run cannot be stopped from outside.
    const bool stopped = stop && stop->load();
    if (!stopped && database.isOpen()) DatabaseCommands::departed(m_settings, database, m_chosen, progress);
    double analysed = 0;
    // Only audio that plugins really went through counts towards the speed: of recordings of 300
    // and 200 seconds where just the first was analysed, the sum is 300. Counting the rest would
    // make the expected times of later dry runs too short.
    for (const auto &r : end->reports()) analysed += r.pluginsRan ? r.audioSeconds : 0;
    DatabaseCommands::keepSpeed(database, analysed,
                                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    const int status = end->finish(stopped);
    m_done = end->reports();
    log.stop();
    return status;
}

std::vector<RecordingReport> BatchRun::upToDate() const
{
    const Extractor extractor(m_catalog, m_transforms, m_settings.run);
    std::vector<RecordingReport> reports;
    for (const Recording &r : m_chosen) {
        RecordingReport report = RecordingReport::of(r);
        // The check also fills in the report's summary rows. Reports come out in the order of
        // m_chosen, one per recording, so an index means the same in both.
        if (extractor.upToDate(r, report.summaryRows)) {
            report.resultFolder = ResultFiles(m_settings.run.outputFolder, r.relative, r.stem).folder();
            report.status = RecordingStatus::UpToDate;
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

std::string BatchRun::taskDescription() const
{
    // A worker writes no summary of its own: it sends the rows back.
    RunOptions options = m_settings.run;
    // Must be set before the path is cleared on the next line, or it would come out false for
    // every run.
    options.summaryRows = !options.summaryPath.empty();
    options.summaryPath.clear();
    options.jobs = 1;
    json d;
    d["transforms"] = json::parse(TransformFile::toJson(m_settings.requests));
    d["options"] = options;
    return d.dump();
}

namespace {

// A worker runs many tasks of one run: their transforms are checked once.
std::shared_ptr<Extractor> extractorFor(const std::string &description, std::string &error)
{
    // The cache lasts as long as the process and is keyed by the whole description text. The lock
    // is held while an Extractor is made, so two threads with the same new description do not both
    // make one. A failure is not stored, so the next task tries again.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Extractor>> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = made.find(description);
    if (found != made.end()) return found->second;

    // With exceptions off, broken text gives a discarded value, which the next test turns into an
    // error.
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
    RunOptions options;
    // A missing "options" key and a field of the wrong type both throw; either becomes a failed
    // report for the task and does not end the worker.
    try {
        d.at("options").get_to(options);
    } catch (const json::exception &e) {
        error = std::string("the task's options cannot be read: ") + e.what();
        return nullptr;
    }
    auto extractor = std::make_shared<Extractor>(PluginCatalog::instance(), std::move(transforms), options);
    made[description] = extractor;
    return extractor;
}

}

RecordingReport BatchRun::runTask(const std::string &description, const Recording &recording)
{
    std::string error;
    const std::shared_ptr<Extractor> extractor = extractorFor(description, error);
    if (!extractor) return RecordingReport::failure(recording, error);
    std::string messages;
    RecordingReport report;
    {
        // The collector holds on to messages, so the block ends it before the text is moved into
        // the report.
        const PluginMessages::Collector collecting(messages);
        report = extractor->runOne(recording);
    }
    report.messages = std::move(messages);
    return report;
}

} // namespace orvanta::extract
