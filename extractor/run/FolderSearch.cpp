// SPDX-License-Identifier: GPL-2.0-or-later
#include "FolderSearch.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "AudioFile.h"

namespace orvanta::extract {

namespace fs = std::filesystem;

namespace {

// True when the canonical path inner lies below (or is) outer.
bool within(const std::string &inner, const std::string &outer)
{
    // The paths are compared component by component, not as text, so "/a/bc" does not count as
    // lying below "/a/b": the components "b" and "bc" differ. Both paths must be canonical
    // already, since a ".." or a link is not resolved here.
    const fs::path in(inner), out(outer);
    return std::mismatch(out.begin(), out.end(), in.begin(), in.end()).first == out.end();
}

bool identify(const std::string &path, std::pair<dev_t, ino_t> &id)
{
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0) return false;
    id = {s.st_dev, s.st_ino};
    return true;
}

// Whether the folder target is the folder or one of its parents, up to the
// root: by device and inode, so that another path to it counts too.
bool holds(const std::pair<dev_t, ino_t> &target, const std::string &folder)
{
    // The walk ends at the root, the one absolute path that is its own parent. A parent that
    // cannot be identified is passed over and the climb goes on.
    for (fs::path p(folder);; p = p.parent_path()) {
        std::pair<dev_t, ino_t> id;
        if (identify(p.string(), id) && id == target) return true;
        if (p == p.parent_path()) return false;
    }
}

std::string below(const std::string &relative, const std::string &name)
{
    return relative.empty() ? name : relative + "/" + name;
}

bool byPath(const FolderSearch::File &a, const FolderSearch::File &b) { return a.path < b.path; }

}

FolderSearch::FolderSearch(const std::string &folder, const std::vector<std::string> &leftOut)
{
    // A folder that cannot be resolved sets m_error and nothing is searched; opened() then returns
    // false.
    std::error_code ec;
    const std::string root = fs::canonical(folder, ec).string();
    if (ec) {
        m_error = ec.message();
        return;
    }
    // A left-out folder that holds the root is not kept in m_leftOut, or leftOut() would reject
    // every file found. With "/c/out" left out and "/c/out/sub" searched, the recordings are still
    // listed, but the other files are not.
    for (const std::string &l : leftOut) {
        if (within(root, l)) m_listOthers = false;
        else m_leftOut.push_back(l);
    }
    // The root is marked as searched first, so that a link leading back to it does not search it a
    // second time.
    enter(root);
    std::vector<Link> links;
    search({folder, root, "", false}, links);
    // Links after the real folders, and the links found behind links after
    // those: a folder reached both ways is searched where it lies.
    while (m_error.empty() && !links.empty()) {
        // Sorting makes the winner among several links to one folder independent of the order in
        // which the directories were read.
        std::sort(links.begin(), links.end(), [](const Link &a, const Link &b) { return a.path < b.path; });
        std::vector<Link> further;
        for (const Link &link : links) follow(link, further);
        links.swap(further);
    }
    std::sort(m_audio.begin(), m_audio.end(), byPath);
    std::sort(m_other.begin(), m_other.end(), byPath);
}

bool FolderSearch::enter(const std::string &canonical)
{
    // A folder that cannot be identified counts as new, so that search() tries it and reports why
    // it fails.
    std::pair<dev_t, ino_t> id;
    return !identify(canonical, id) || m_searched.insert(id).second;
}

bool FolderSearch::leftOut(const std::string &canonical) const
{
    return std::any_of(m_leftOut.begin(), m_leftOut.end(), [&](const std::string &l) { return within(canonical, l); });
}

void FolderSearch::search(const Folder &folder, std::vector<Link> &links)
{
    std::error_code ec;
    // A failure to open leaves the loop unentered and falls through to the error handling below
    // it; files gathered before a later failure are kept.
    fs::directory_iterator it(folder.path, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        const std::string path = it->path().string();
        std::error_code kind;
        // Links are tested first because is_directory() and is_regular_file() follow them. Links
        // to folders are only queued, for follow() to take up once the real folders are done.
        if (it->is_symlink(kind)) {
            const fs::file_status target = fs::status(path, kind);
            if (fs::is_directory(target)) links.push_back({path, folder.canonical, below(folder.relative, name)});
            else if (fs::is_regular_file(target) || !fs::exists(target)) addFile(folder, path, true);
        } else if (it->is_directory(kind)) {
            // The parent is canonical and this entry is no link, so joining the name gives a
            // canonical path without resolving it again.
            const std::string canonical = (fs::path(folder.canonical) / name).string();
            if (!leftOut(canonical) && enter(canonical)) {
                search({path, canonical, below(folder.relative, name), folder.throughLink}, links);
            }
        } else if (it->is_regular_file(kind)) {
            addFile(folder, path, false);
        }
    }
    if (!ec) return;
    // Only a failure in the folder the search started from is an error; one further down becomes a
    // notice and the rest is still searched.
    if (folder.relative.empty() && !folder.throughLink) m_error = ec.message();
    else m_notices.push_back({folder.path, "cannot search this folder: " + ec.message()});
}

void FolderSearch::addFile(const Folder &folder, const std::string &path, bool isLink)
{
    std::error_code ec;
    // weakly_canonical() also accepts a link whose target does not exist, which canonical() would
    // refuse.
    const std::string identity = isLink ? fs::weakly_canonical(path, ec).string()
                                        : (fs::path(folder.canonical) / fs::path(path).filename()).string();
    if (leftOut(identity)) return;
    File file{path, identity, folder.relative, folder.throughLink || isLink};
    // A link that leads nowhere and has an audio extension is a recording
    // gone missing: it fails, with the reason, when it is read.
    if (AudioFile::hasAudioExtension(path)) m_audio.push_back(std::move(file));
    else if (m_listOthers) m_other.push_back(std::move(file));
}

void FolderSearch::follow(const Link &link, std::vector<Link> &found)
{
    std::error_code ec;
    const std::string target = fs::canonical(link.path, ec).string();
    std::pair<dev_t, ino_t> id;
    if (ec || !identify(target, id)) {
        m_notices.push_back({link.path, "cannot follow this link: " + (ec ? ec.message() : std::string("gone"))});
        return;
    }
    // This comes before the check of m_searched, so that such a link is noted even when its target
    // was already searched. It also stops a link to a parent of the root, which m_searched does
    // not hold, from widening the search upwards.
    if (holds(id, link.parentCanonical)) {
        m_notices.push_back({link.path, "a link to a folder that holds it, not followed"});
        return;
    }
    if (leftOut(target) || !m_searched.insert(id).second) return;
    // Files found here keep the link's path for display and layout, while their identity is built
    // from the target.
    search({link.path, target, link.relative, true}, found);
}

} // namespace orvanta::extract
