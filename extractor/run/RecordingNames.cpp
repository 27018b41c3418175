// SPDX-License-Identifier: GPL-2.0-or-later
#include "RecordingNames.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace orvanta::extract {

namespace fs = std::filesystem;

// A trailing slash makes the path yield an empty last element, which is not counted: "live/a/" is
// 2, like "live/a".
size_t RecordingNames::depth(const std::string &relative)
{
    size_t n = 0;
    for (const fs::path &folder : fs::path(relative)) n += !folder.empty();
    return n;
}

// The path is made absolute and normal first, so that no "." or ".." from the input ends up as a
// folder in a name.
RecordingNames::Candidate RecordingNames::describe(const std::string &path, const std::string &relative)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    absolute = absolute.lexically_normal();
    Candidate c;
    for (const fs::path &folder : absolute.parent_path().relative_path()) {
        if (!folder.empty()) c.folders.push_back(folder.string());
    }
    c.relative = relative;
    c.depth = depth(relative);
    c.stem = absolute.filename().stem().string();
    if (c.stem.empty() || c.stem == "." || c.stem == "..") c.stem = "recording";
    c.fileName = absolute.filename().empty() ? c.stem : absolute.filename().string();
    c.place = (absolute.parent_path() / c.stem).string();
    // The innermost depth folders are taken to be those relative already names; only the ones
    // above can be added. This bound keeps end - grown in nameOf from going below 0.
    c.mostGrown = c.folders.size() > c.depth ? c.folders.size() - c.depth : 0;
    return c;
}

// Folders [music, live, a] with relative "a" and grown 1: end is 2, so "live" goes in front and
// the result is "live/a".
RecordingNames::Name RecordingNames::nameOf(const Candidate &c)
{
    Name n;
    const size_t end = c.folders.size() - std::min(c.depth, c.folders.size());
    for (size_t i = end - c.grown; i < end; ++i) n.relative += (n.relative.empty() ? "" : "/") + c.folders[i];
    if (!c.relative.empty()) n.relative += (n.relative.empty() ? "" : "/") + c.relative;
    n.stem = c.withExtension ? c.fileName : c.stem;
    return n;
}

std::string RecordingNames::key(const Name &n)
{
    return n.relative + "/" + n.stem; // a stem holds no '/'
}

// The groups are formed once, from the names as they stand on entry; a step taken here shows only
// in the next call. Each true means an extension was added or a grown count raised, both bounded,
// so repeated calls come to an end.
bool RecordingNames::separate(std::vector<Candidate> &all)
{
    std::map<std::string, std::vector<size_t>> groups;
    for (size_t i = 0; i < all.size(); ++i) groups[key(nameOf(all[i]))].push_back(i);
    bool moved = false;
    for (const auto &[name, members] : groups) {
        if (members.size() < 2) continue;
        // Files of one folder that differ in their extension alone: no
        // folder tells them apart, the extension does.
        std::map<std::string, int> places;
        for (size_t m : members) ++places[all[m].place];
        bool byExtension = false;
        for (size_t m : members) {
            if (places[all[m].place] > 1 && !all[m].withExtension) all[m].withExtension = byExtension = true;
        }
        if (byExtension) {
            moved = true;
            continue; // the others may now be apart from these
        }
        // Folders tell apart only files of different folders.
        const std::vector<std::string> &folders = all[members.front()].folders;
        if (std::all_of(members.begin(), members.end(), [&](size_t m) { return all[m].folders == folders; })) continue;
        for (size_t m : members) {
            // A member with no folder left keeps its name while the others move away from it.
            if (all[m].grown < all[m].mostGrown) {
                ++all[m].grown;
                moved = true;
            }
        }
    }
    return moved;
}

void RecordingNames::number(std::vector<Name> &names, const std::vector<std::string> &paths)
{
    std::map<std::string, std::vector<size_t>> groups;
    for (size_t i = 0; i < names.size(); ++i) groups[key(names[i])].push_back(i);
    std::set<std::string> taken;
    // All names are taken before any is changed, so a suffix cannot produce one that another group
    // holds.
    for (const auto &[name, members] : groups) taken.insert(name);
    for (auto &[name, members] : groups) {
        std::sort(members.begin(), members.end(), [&](size_t a, size_t b) { return paths[a] < paths[b]; });
        for (size_t k = 1; k < members.size(); ++k) {
            Name &n = names[members[k]];
            const std::string stem = n.stem;
            // With a.flac, a.wav and a.wav.wav in one folder, the last two both reach "a.wav";
            // a.wav sorts first and keeps it, the other becomes "a.wav-2".
            for (int suffix = 2; taken.count(key(n)); ++suffix) n.stem = stem + "-" + std::to_string(suffix);
            taken.insert(key(n));
        }
    }
}

std::vector<RecordingNames::Name> RecordingNames::assign(const std::vector<std::string> &paths,
                                                         const std::vector<std::string> &relatives)
{
    std::vector<Candidate> all;
    all.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        all.push_back(describe(paths[i], i < relatives.size() ? relatives[i] : ""));
    // Numbers come last, for what neither folders nor extensions could separate, such as a path
    // listed twice.
    while (separate(all)) {}
    std::vector<Name> names;
    names.reserve(all.size());
    for (const Candidate &c : all) names.push_back(nameOf(c));
    number(names, paths);
    return names;
}

} // namespace orvanta::extract
