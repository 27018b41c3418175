// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_EXTRACTOR_H
#define ORVANTA_EXTRACTOR_H

#include <atomic>
#include <string>
#include <vector>

#include "CorpusDatabase.h"
#include "FormatTable.h"
#include "InputCollector.h"
#include "Excerpt.h"
#include "NonFiniteSamples.h"
#include "SummarySettings.h"
#include "PluginCatalog.h"
#include "ProgressReport.h"
#include "ResultFiles.h"
#include "Transform.h"
#include "TransformRequest.h"

namespace orvanta::extract {

// The batch run: every transform over every recording, several recordings
// at once, results written whole under the output folder, recordings
// whose results are current skipped.
class Extractor
{
public:
    struct Options {
        std::string outputFolder;
        FormatSet formats = FormatTable::defaults();
        int jobs = 1;
        bool force = false;      // redo what is current
        std::string summaryPath; // empty: no corpus summary
        // Summary rows for each recording even without a summary file (a
        // cluster's client writes the summary from its workers' rows).
        bool summaryRows = false;
        NonFiniteSamples::Policy nonFinite = NonFiniteSamples::Policy::Refuse;
        SummarySettings summary;
        Excerpt excerpt; // --start, --duration
    };

    enum class Status { Done, UpToDate, Failed };

    struct Report {
        std::string path;
        std::string resultFolder;
        std::string stem;
        Status status = Status::Failed;
        std::string reason;
        double audioSeconds = 0;
        // Whether the plugins ran, and why when results were there before
        // ("the settings changed", "the audio changed", "from the stored
        // results" when they did not run).
        bool pluginsRan = false;
        std::string note;
    };

    static const char *version();

    // Checks the requests against the plugins (result names made distinct);
    // false with a message naming the valid choices.
    static bool resolve(PluginCatalog &catalog, const std::vector<TransformRequest> &requests,
                        std::vector<Transform> &transforms, std::string &error);

    Extractor(PluginCatalog &catalog, std::vector<Transform> transforms, Options options);

    // Makes the output folder and checks that it takes files, and that the
    // summary's folder does, before any audio is read.
    bool checkOutputFolder(std::string &error) const;

    // Runs every recording; a set stop flag ends the running analyses and
    // abandons the results being written (each redone by the next run),
    // and starts no more. Reports come in the recordings' order.
    std::vector<Report> run(const std::vector<Recording> &recordings, ProgressReport &progress,
                            const std::atomic<bool> *stop);

    // The fingerprint of the analysis: what the plugins are run with. The
    // formats, the summary's settings and the audio file stand apart in
    // the completion record.
    std::string fingerprint() const;
    // What summary rows are made with: a record's rows made otherwise are
    // made again from the stored results.
    std::string rowSettings() const;

    // What a run would do with a recording, for a dry run: nothing is read
    // but the completion record and the file's size and time.
    enum class Plan { Analyse, FromStored, UpToDate };
    Plan plan(const Recording &recording) const;

    // Each finished recording goes into the corpus database as it ends
    // (none: no database).
    void setDatabase(CorpusDatabase *database) { m_database = database; }
    // A finished recording into a corpus database: its completion record
    // imported, or its failure; an interrupted one is left out. False with
    // the reason when the database cannot take it.
    static bool recordInDatabase(CorpusDatabase &database, const std::string &outputFolder, const Recording &recording,
                                 const Report &report, std::string &error);

    // One recording: skipped when current, else analysed and written; its
    // corpus summary rows are returned either way. The progress, when
    // given, is told how much of it is read and when it is written (it was
    // told that the recording started).
    Report runOne(const Recording &recording, std::vector<std::string> &summaryRows,
                  const std::atomic<bool> *stop = nullptr, ProgressReport *progress = nullptr);

    // The corpus summary from every recording's rows, written whole.
    static bool writeSummary(const std::string &path, const std::vector<std::vector<std::string>> &rows,
                             std::string &error);

    // Each recording's length as its header gives it, for the time left.
    static std::vector<double> expectedSeconds(const std::vector<Recording> &recordings);

private:
    // How far a complete record serves this run.
    struct Reuse {
        bool possible = false;            // the same analysis of the same audio
        bool stampChanged = false;        // the same samples in a file touched since
        bool needRows = false;            // summary rows of other settings, or none
        bool needFormats = false;         // formats asked that it lacks
        std::vector<std::string> formats; // the formats asked
        std::string note;                 // why it does not serve
    };
    // readSamples: when the file's size or time differ, whether its samples
    // are read to tell (else it counts as changed).
    Reuse assess(const Recording &recording, CompletionRecord &stored, bool readSamples) const;
    // Answers a recording from its stored results where they serve: true
    // when the report is final, false when the plugins must run (the note
    // says why).
    bool reuse(const Recording &recording, const ResultFiles &files, CompletionRecord &stored,
               const CompletionRecord &wanted, std::vector<std::string> &summaryRows, Report &report,
               const std::atomic<bool> *stop);
    // The recording's name in the summary and the results.
    static std::string nameOf(const Recording &recording);

    bool wantsSummaryRows() const { return m_options.summaryRows || !m_options.summaryPath.empty(); }

    PluginCatalog &m_catalog;
    std::vector<Transform> m_transforms;
    Options m_options;
    CorpusDatabase *m_database = nullptr;
};

} // namespace orvanta::extract

#endif
