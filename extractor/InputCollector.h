#ifndef ORVANTA_INPUT_COLLECTOR_H
#define ORVANTA_INPUT_COLLECTOR_H

#include <string>
#include <vector>

// A recording to analyse and where its results go below the output folder.
struct Recording {
    std::string path;       // as it is read
    std::string relative;   // folder below the output folder, "" for the top
    std::string stem;       // result name, unique within its folder
};

// Turns the inputs a user names into recordings: audio files as named,
// folders searched recursively for audio files, and list files (.txt,
// .list, .lst, .m3u: one path a line, relative to the list's folder).
// The order is deterministic and a file named twice is taken once.
class InputCollector
{
public:
    void add(const std::string &input);
    std::vector<Recording> recordings() const;

    // Recordings i, i + n, i + 2n ... of the whole list (0 <= i < n).
    static std::vector<Recording> shard(const std::vector<Recording> &all, int index, int count);

    static bool isListFile(const std::string &path);

private:
    void addFile(const std::string &path, const std::string &relative);
    void addFolder(const std::string &folder);
    void addList(const std::string &listPath);

    struct Found {
        std::string path;
        std::string identity;   // canonical path, to take a file once
        std::string relative;
        std::string stem;
    };
    std::vector<Found> found;
};

#endif
