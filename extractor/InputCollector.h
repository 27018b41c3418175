// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_INPUT_COLLECTOR_H
#define ORVANTA_INPUT_COLLECTOR_H

#include <string>
#include <vector>

namespace orvanta::extract {

// A recording to analyse and where its results go below the output folder.
struct Recording {
    std::string path;       // as it is read
    std::string relative;   // folder below the output folder, "" for the top
    std::string stem;       // result name, unique within its folder
    std::string source;     // the path to read, when not path (one that reads from any folder)
};

// Turns the inputs a user names into recordings: audio files as named,
// folders searched recursively for audio files, and list files (.txt,
// .list, .lst, .m3u: one path a line, relative to the list's folder).
// The order is deterministic and a file named twice is taken once. The
// other files that folders hold are kept as rejected, with the reason.
class InputCollector
{
public:
    struct Rejected {
        std::string path;
        std::string reason;
    };

    void add(const std::string &input);
    // Leaves out what lies below this folder (the results, when they are
    // written inside a folder searched): no recording and no rejected file
    // from there. A searched folder that lies inside it still gives its
    // recordings, since it was named. Applies to inputs added before too.
    void exclude(const std::string &folder);

    std::vector<Recording> recordings() const;
    // The regular, non-hidden files in the folders searched that are in no
    // audio format this build reads, by path.
    std::vector<Rejected> rejected() const;

    // Recordings i, i + n, i + 2n ... of the whole list (0 <= i < n).
    static std::vector<Recording> shard(const std::vector<Recording> &all, int index, int count);

    static bool isListFile(const std::string &path);

private:
    void addFile(const std::string &path, const std::string &root, const std::string &relative);
    void addFolder(const std::string &folder);
    void addList(const std::string &listPath);

    struct Found {
        std::string path;
        std::string identity;   // canonical path, to take a file once
        std::string root;       // canonical folder searched, "" when named
        std::string relative;
        std::string stem;
    };
    static Found describe(const std::string &path, const std::string &root, const std::string &relative);
    bool excludedRecording(const Found &f) const;
    bool excludedRejection(const Found &f) const;

    std::vector<Found> found;
    std::vector<Found> unreadable;
    std::vector<std::string> excluded;   // canonical folders
};

} // namespace orvanta::extract

#endif
