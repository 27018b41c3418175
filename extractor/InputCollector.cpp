// SPDX-License-Identifier: GPL-2.0-or-later
#include "InputCollector.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "AudioFile.h"

namespace orvanta::extract {

namespace fs = std::filesystem;

namespace {

const char *const unreadableReason = "not an audio format this build reads";

// Takes the last extension, dot included, in lower case, so "Take.LST" gives ".lst"; a name
// without an extension gives "".
std::string lowerExtension(const fs::path &p)
{
    std::string ext = p.extension().string();
    // The parameter is an unsigned char because tolower is undefined for negative values, which
    // plain char can give for bytes outside ASCII.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::string canonicalOf(const std::string &path)
{
    std::error_code ec;
    // Resolves links in the part of the path that exists and keeps the rest as written, so a
    // folder that is not there yet still gets a path that can be compared. On an error the
    // absolute path stands in, with its dots removed but its links unresolved.
    fs::path canonical = fs::weakly_canonical(path, ec);
    if (ec) canonical = fs::absolute(path, ec).lexically_normal();
    // A trailing slash leaves an empty last component that would match nothing in within(). The
    // root "/" has no relative part and stays as it is.
    if (!canonical.has_filename() && canonical.has_relative_path()) canonical = canonical.parent_path();   // "out/"
    return canonical.string();
}

// True when the canonical path inner lies below (or is) outer.
bool within(const std::string &inner, const std::string &outer)
{
    // Paths are compared component by component, not as text, so /a/out holds /a/out/x but not
    // /a/output.
    const fs::path in(inner), out(outer);
    return std::mismatch(out.begin(), out.end(), in.begin(), in.end()).first == out.end();
}

}

bool InputCollector::isListFile(const std::string &path)
{
    const std::string ext = lowerExtension(path);
    return ext == ".txt" || ext == ".list" || ext == ".lst" || ext == ".m3u";
}

void InputCollector::add(const std::string &input)
{
    std::error_code ec;
    // The folder test comes first, so a folder called "old.list" is searched, not read as a list.
    // A file named directly is taken whatever its extension.
    if (fs::is_directory(input, ec)) addFolder(input);
    else if (isListFile(input) && fs::is_regular_file(input, ec)) addList(input);
    else addFile(input, "", "");   // a missing or unreadable file is reported when it is read
}

void InputCollector::exclude(const std::string &folder)
{
    // The folder is just stored here. recordings() and rejected() do the filtering when they are
    // asked, so add() and exclude() may come in either order.
    excluded.push_back(canonicalOf(folder));
}

InputCollector::Found InputCollector::describe(const std::string &path, const std::string &root,
                                               const std::string &relative)
{
    Found f;
    f.path = path;
    // path stays as the user gave it, for reading and messages, while identity settles whether two
    // paths mean the same file.
    f.identity = canonicalOf(path);
    f.root = root;
    f.relative = relative;
    f.stem = fs::path(path).stem().string();
    // The stem becomes a result name, so it must not be empty or one of the dot names, which mean
    // folders.
    if (f.stem.empty() || f.stem == "." || f.stem == "..") f.stem = "recording";
    return f;
}

void InputCollector::addFile(const std::string &path, const std::string &root, const std::string &relative)
{
    found.push_back(describe(path, root, relative));
}

void InputCollector::addFolder(const std::string &folder)
{
    std::error_code ec;
    std::vector<fs::path> files;
    // Links to folders are not followed: results mirror what lies below.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    // increment(ec) resets ec before the loop tests it, so a failed type test on one entry does
    // not end the walk.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path &p = it->path();
        // Names that begin with a dot are passed over without being listed as rejected. A hidden
        // folder must also have its recursion turned off before the next increment, or its
        // contents would still be visited.
        if (p.filename().string().rfind('.', 0) == 0) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        if (AudioFile::hasAudioExtension(p.string())) files.push_back(p);
        else unreadable.push_back(describe(p.string(), "", ""));
    }
    // A directory is read in no particular order. Sorting here fixes which of two links to the
    // same file comes first, and the first is the one recordings() keeps.
    std::sort(files.begin(), files.end());
    const std::string root = canonicalOf(folder);
    for (const fs::path &p : files) {
        // The subfolder is mirrored without the file name: music/a/b.wav searched from music gives
        // "a", and music/b.wav gives "".
        const fs::path rel = p.lexically_relative(folder).parent_path();
        addFile(p.string(), root, rel == "." ? "" : rel.string());
    }
}

void InputCollector::addList(const std::string &listPath)
{
    std::ifstream in(listPath);
    const fs::path base = fs::path(listPath).parent_path();
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        // Blank lines and lines that begin with # are skipped, which covers the #EXTM3U and
        // #EXTINF lines of a playlist.
        if (start == std::string::npos || line[start] == '#') continue;
        const fs::path entry(line.substr(start));
        // Entries go straight to addFile, so a folder or another list named in a list is not
        // expanded. Their root is empty, which keeps them out of reach of exclude().
        addFile((entry.is_absolute() || base.empty() ? entry : base / entry).string(), "", "");
    }
}

// A recording found in a folder is left out when an excluded folder lies
// strictly inside the folder searched and holds the recording.
bool InputCollector::excludedRecording(const Found &f) const
{
    // Files named directly or in a list have no root and stay, even below an excluded folder.
    if (f.root.empty()) return false;
    return std::any_of(excluded.begin(), excluded.end(), [&](const std::string &e) {
        // With /m/out excluded, a search of /m drops /m/out/x.wav. A search of /m/out or of
        // /m/out/sub keeps its files, since the excluded folder is not strictly inside either.
        return e != f.root && within(e, f.root) && within(f.identity, e);
    });
}

// Rejected files carry no root, so lying below any excluded folder is enough to leave them out.
bool InputCollector::excludedRejection(const Found &f) const
{
    return std::any_of(excluded.begin(), excluded.end(), [&](const std::string &e) { return within(f.identity, e); });
}

std::vector<Recording> InputCollector::recordings() const
{
    std::vector<Found> unique;
    std::set<std::string> seen;
    for (const Found &f : found) {
        // The exclusion is tested before the identity is recorded. Otherwise a file left out of a
        // folder search would also block the same file named directly later on.
        if (!excludedRecording(f) && seen.insert(f.identity).second) unique.push_back(f);
    }
    std::sort(unique.begin(), unique.end(), [](const Found &a, const Found &b) {
        if (a.relative != b.relative) return a.relative < b.relative;
        if (a.stem != b.stem) return a.stem < b.stem;
        // Identities are unique by now, so this last comparison leaves no ties and the numbering
        // below comes out the same on each run.
        return a.identity < b.identity;
    });
    // Two recordings that would share a result name: the later ones get
    // "-2", "-3" ... in this order.
    std::set<std::string> taken;
    // These are the names recordings have before any numbering; the loop below checks its made-up
    // names against them.
    for (const Found &f : unique) taken.insert(f.relative + "/" + f.stem);
    std::set<std::string> used;
    std::vector<Recording> out;
    for (const Found &f : unique) {
        std::string stem = f.stem;
        // A new name must not be one that another recording has of itself.
        for (int n = 2; used.count(f.relative + "/" + stem)
                        || (stem != f.stem && taken.count(f.relative + "/" + stem)); ++n) {
            // For a.flac, a.wav and a-2.wav in one folder, the first a keeps its name, the second
            // finds "a-2" taken and becomes "a-3", and a-2.wav stays "a-2".
            stem = f.stem + "-" + std::to_string(n);
        }
        used.insert(f.relative + "/" + stem);
        out.push_back({f.path, f.relative, stem, ""});
    }
    return out;
}

std::vector<InputCollector::Rejected> InputCollector::rejected() const
{
    std::vector<const Found *> unique;
    std::set<std::string> seen;
    for (const Found &f : unreadable) {
        if (!excludedRejection(f) && seen.insert(f.identity).second) unique.push_back(&f);
    }
    std::sort(unique.begin(), unique.end(), [](const Found *a, const Found *b) { return a->path < b->path; });
    std::vector<Rejected> out;
    for (const Found *f : unique) out.push_back({f->path, unreadableReason});
    return out;
}

std::vector<Recording> InputCollector::shard(const std::vector<Recording> &all, int index, int count)
{
    std::vector<Recording> out;
    for (size_t i = 0; i < all.size(); ++i) {
        // Deals the list out in turn: index 1 of 3 gets items 1, 4, 7. count must be above zero,
        // as it is the divisor. Stems are copied unchanged, so names settled over the whole list
        // stay distinct across shards.
        if (int(i % size_t(count)) == index) out.push_back(all[i]);
    }
    return out;
}

} // namespace orvanta::extract
