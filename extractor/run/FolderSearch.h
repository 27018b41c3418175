// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_FOLDER_SEARCH_H
#define ORVANTA_FOLDER_SEARCH_H

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::extract {

// The files below one folder, searched recursively. Hidden files and
// folders are passed over. Links to folders are followed, after the real
// folders, so that a file reached both ways keeps its real path; each
// folder (known by device and inode) is searched once, and a link to a
// folder that holds the link is not followed but noted. Files are sorted
// into those with an audio extension and the others.
class FolderSearch
{
public:
    struct File {
        std::string path;     // below the folder as it was named
        std::string identity; // canonical path, to take a file once
        std::string relative; // its folder below the folder searched, "" for the top
        bool throughLink;     // reached through a link to a folder
    };
    // Something the person who started the search should hear about that
    // loses no recording it could have read: a link not followed, a folder
    // that could not be read.
    struct Notice {
        std::string path;
        std::string message;
    };

    // leftOut: canonical folders not entered, unless the folder searched
    // lies within one (the results of a run written into its corpus); the
    // folder searched lying within one, its other files are not listed.
    FolderSearch(const std::string &folder, const std::vector<std::string> &leftOut);

    // False when the folder itself cannot be read; error() says why.
    bool opened() const { return m_error.empty(); }
    const std::string &error() const { return m_error; }

    // Files with an audio or video extension (links that lead nowhere too:
    // they fail when read), sorted by path.
    const std::vector<File> &audio() const { return m_audio; }
    // The other regular files (annotations, pictures, documents), by path.
    const std::vector<File> &other() const { return m_other; }
    const std::vector<Notice> &notices() const { return m_notices; }

private:
    struct Folder {
        std::string path;
        std::string canonical;
        std::string relative;
        bool throughLink;
    };
    struct Link {
        std::string path;
        std::string parentCanonical;
        std::string relative;
    };

    void search(const Folder &folder, std::vector<Link> &links);
    void addFile(const Folder &folder, const std::string &path, bool isLink);
    void follow(const Link &link, std::vector<Link> &found);
    // True the first time a folder is met, by its device and inode.
    bool enter(const std::string &canonical);
    bool leftOut(const std::string &canonical) const;

    std::vector<std::string> m_leftOut;
    bool m_listOthers = true;
    std::set<std::pair<dev_t, ino_t>> m_searched;
    std::vector<File> m_audio;
    std::vector<File> m_other;
    std::vector<Notice> m_notices;
    std::string m_error;
};

} // namespace orvanta::extract

#endif
