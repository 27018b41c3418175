// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_INPUT_COLLECTOR_H
#define ORVANTA_INPUT_COLLECTOR_H

#include <string>
#include <vector>

#include "FolderSearch.h"
#include "Recording.h"

namespace orvanta::extract {

// Turns the inputs a user names into recordings: files as named (whatever
// their extension), folders searched recursively for files with an audio
// or video extension, and list files (.txt, .list, .lst, .m3u: one path a
// line, relative to the list's folder). The order is deterministic, a file
// named twice is taken once, and the names are those of RecordingNames.
// The other files that folders hold (annotations, pictures, documents) are
// passed over and counted.
class InputCollector
{
public:
    struct Collection {
        std::vector<Recording> recordings;
        // The files of the folders searched that are no audio, by path.
        std::vector<std::string> passedOver;
        // Links not followed, folders that could not be read.
        std::vector<FolderSearch::Notice> notices;
        // An input that gives no recording, a line each: the run cannot be
        // what was meant ("no recordings in corpus/").
        std::vector<std::string> errors;
    };

    void add(const std::string &input);
    // Leaves out what lies below this folder (the results, when they are
    // written inside a folder searched): no recording and no file passed
    // over from there. A searched folder that lies inside it still gives
    // its recordings, since it was named. Applies to inputs added before too.
    void exclude(const std::string &folder);

    // Glob patterns that the files of folder searches must match (any of
    // include, when given) and must not (none of exclude); what they leave
    // is passed over. A pattern with a '/' matches the path below the
    // folder searched, one without the file's name.
    void patterns(std::vector<std::string> include, std::vector<std::string> exclude);

    // Reads the folders and list files, now.
    Collection collect() const;

    // Recordings i, i + n, i + 2n ... of the whole list (0 <= i < n).
    static std::vector<Recording> shard(const std::vector<Recording> &all, int index, int count);

    static bool isListFile(const std::string &path);

private:
    struct Found {
        std::string path;
        std::string identity; // canonical path, to take a file once
        std::string relative;
        bool throughLink = false;
    };
    struct Gathered {
        std::vector<Found> found;
        std::vector<FolderSearch::File> others;
    };

    void gatherFolder(const std::string &folder, Gathered &into, Collection &c) const;
    void gatherList(const std::string &listPath, Gathered &into, Collection &c) const;
    static Found named(const std::string &path);
    // Of the ways a file was reached, the one that keeps most of the
    // folders' layout, then a path without links: however the inputs are
    // ordered.
    static bool preferred(const Found &a, const Found &b);
    static std::vector<Recording> recordingsOf(std::vector<Found> found);

    std::vector<std::string> m_inputs;
    bool chosen(const FolderSearch::File &file) const;

    std::vector<std::string> m_excluded; // canonical folders
    std::vector<std::string> m_include;
    std::vector<std::string> m_exclude;
};

} // namespace orvanta::extract

#endif
