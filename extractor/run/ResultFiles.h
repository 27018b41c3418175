// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RESULT_FILES_H
#define ORVANTA_RESULT_FILES_H

#include <atomic>
#include <string>
#include <vector>

#include "CompletionRecord.h"
#include "FormatSet.h"
#include "RecordingResult.h"
#include "Transform.h"
#include "WriterOptions.h"

namespace orvanta::extract {

// The result files of one recording below the output folder, written
// whole or not at all, with a completion record that a later run reads to
// tell whether they are current.
class ResultFiles
{
public:
    // relative: the recording's folder below the output folder ("" for the
    // top); stem: the recording's name without extension.
    ResultFiles(const std::string &outputFolder, const std::string &relative, const std::string &stem);

    // The folder the files go into, checked to lie inside the output
    // folder (created as needed); false with a reason otherwise.
    bool prepareFolder(std::string &error) const;

    // Writes every file, then the completion record: the one given, with
    // the files written and the description of the result. Nothing is left
    // under a final name unless all of it was written. The files an earlier
    // run wrote for this recording and this one does not are removed, so
    // that the record and the JSON describe every file there is. A stop
    // flag set before the files are renamed into place abandons the write
    // (false, "interrupted"): what was written is removed and earlier
    // results stand as they were.
    bool write(const RecordingResult &result, const std::vector<Transform> &transforms, const FormatSet &formats,
               const WriterOptions &options, CompletionRecord record, const std::string &extractorVersion,
               std::string &error, const std::atomic<bool> *stop = nullptr) const;

    // The completion record, when every file it lists exists and no list
    // of changes says that a run was stopped while replacing them.
    bool complete(CompletionRecord &record) const;
    // Replaces the completion record alone (new summary rows, the audio's
    // new modification time), whole.
    bool rewriteRecord(const CompletionRecord &record, std::string &error) const;

    // The files a completion record (or a list of changes) names: plain
    // names of files in its folder.
    static std::vector<std::string> filesListedIn(const std::string &recordPath);
    // What the record's formats line holds after the formats' names: the
    // writers' options that change the bytes written.
    static std::string writingText(const FormatSet &formats, const WriterOptions &options);
    // Whether a file in a results folder is a recording's completion record.
    static bool isRecordName(const std::string &name);

    std::string recordPath() const;
    std::string folder() const;
    std::string outputFileStem(const Transform &transform, const std::string &output) const;

private:
    // The list of files that stands while a run replaces them.
    std::string changesPath() const;
    // The files the completion record and the list of changes name (plain
    // names in the folder).
    std::vector<std::string> recordedFiles() const;
    bool writeRecord(const std::string &path, const CompletionRecord &record, std::string &error) const;
    // Removes what a run that was killed while writing this recording left
    // under temporary names.
    void removeStaleParts() const;

    std::string m_outputFolder;
    std::string m_relative;
    std::string m_stem;
};

} // namespace orvanta::extract

#endif
