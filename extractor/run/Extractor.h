// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_EXTRACTOR_H
#define ORVANTA_EXTRACTOR_H

#include <atomic>
#include <string>
#include <vector>

#include "CompletionRecord.h"
#include "PluginCatalog.h"
#include "ProgressReport.h"
#include "Recording.h"
#include "RecordingReport.h"
#include "RemoteSource.h"
#include "RunOptions.h"
#include "Transform.h"
#include "TransformRequest.h"

namespace orvanta::extract {

class ResultFiles;
class RunEnd;

// The work on a run's recordings: every transform over each recording,
// several recordings at once, results written whole under the output
// folder, recordings whose results are current skipped. What the run does
// around it (the inputs, the log, its end) is BatchRun's and RunEnd's.
class Extractor
{
public:
    static const char *version();

    // Checks the requests against the plugins (result names made distinct);
    // false with a message naming the valid choices.
    static bool resolve(PluginCatalog &catalog, const std::vector<TransformRequest> &requests,
                        std::vector<Transform> &transforms, std::string &error);

    Extractor(PluginCatalog &catalog, std::vector<Transform> transforms, RunOptions options);

    // Makes the output folder and checks that it takes files, and that the
    // summary's folder does, before any audio is read.
    bool checkOutputFolder(std::string &error) const;

    // Runs every recording on the options' threads, each report handed to
    // the end of the run as it comes (which was started over these
    // recordings); a set stop flag ends the running analyses and abandons
    // the results being written (each redone by the next run), and starts
    // no more.
    void run(const std::vector<Recording> &recordings, RunEnd &end, const std::atomic<bool> *stop);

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

    // Whether a recording's results are current, so that it is skipped (never
    // under --force); the rows its record keeps are returned when they are.
    bool upToDate(const Recording &recording, std::vector<std::string> &summaryRows) const;

    // One recording: skipped when current, else analysed and written; its
    // report holds its corpus summary rows either way. The progress, when
    // given, is told how much of it is read and when it is written (it was
    // told that the recording started).
    RecordingReport runOne(const Recording &recording, const std::atomic<bool> *stop = nullptr,
                           ProgressReport *progress = nullptr);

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
    Reuse assess(const Recording &recording, const std::string &source, const RemoteSource::Validator &remote,
                 CompletionRecord &stored, bool readSamples) const;
    // The audio line of a record: a file's size, time and checksum, an
    // address's validator ("" when the server gives none).
    static std::string audioLine(const std::string &source, const RemoteSource::Validator &remote,
                                 const std::string &checksum);
    // What the written bytes depend on beyond the results: the formats and
    // the writers' options.
    std::string formatsLine() const;
    // Answers a recording from its stored results where they serve: true
    // when the report is final, false when the plugins must run (the note
    // says why).
    bool reuse(const Recording &recording, const std::string &source, const RemoteSource::Validator &remote,
               const ResultFiles &files, CompletionRecord &stored, const CompletionRecord &wanted,
               RecordingReport &report, const std::atomic<bool> *stop);
    // The recording's name in the summary and the results.
    static std::string nameOf(const Recording &recording);

    PluginCatalog &m_catalog;
    std::vector<Transform> m_transforms;
    RunOptions m_options;
};

} // namespace orvanta::extract

#endif
