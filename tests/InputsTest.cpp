// SPDX-License-Identifier: GPL-2.0-or-later
// What orvanta-extract makes of the inputs it is given: folders searched
// through their links, files that are not audio passed over, inputs that
// hold no recording refused, and names for recordings that share a stem
// that come from their own paths.

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "ExtractorFixture.h"
#include "RecordingNames.h"

using namespace ExtractorFixture;
using orvanta::extract::RecordingNames;

namespace {

// Runs the extractor over small folder trees and checks its exit status, printed lines and JSON
// documents, then checks the naming of recordings directly, on paths that need no files. Each row
// of the layout table is built in a scratch folder by make, run with its inputs in the order
// given, and compared with what the row expects. The clash table feeds the naming function the
// same recordings forwards and backwards, and each recording must get the same name both times.
struct Layout {
    const char *name;
    std::vector<std::string> recordings;                    // audio files written, below the scratch folder
    // All hold the same line of text, so a .wav listed here is broken by its content, not by being
    // absent.
    std::vector<std::string> texts;                         // files of a line of text: annotations, a broken .wav
    std::vector<std::string> folders;                       // folders made, empty
    // The target is relative to the folder that holds the link, not to the scratch folder:
    // in/linked holding ../elsewhere leads to elsewhere, beside in.
    std::vector<std::pair<std::string, std::string>> links; // link, and what it holds
    // The order is part of the case: some rows differ from a neighbour in nothing but the order of
    // their inputs, and expect the same documents.
    std::vector<std::string> inputs;                        // below the scratch folder
    // In these rows 0 means that no recording failed, 1 that at least one did while the rest were
    // still written, and 2 that the run was refused before it wrote anything.
    int status;
    std::set<std::string> results; // the JSON documents written, below the output folder
    // Parts of lines the run prints once each; "@" stands for the scratch folder.
    std::vector<std::string> said;
    // The closing line of a second run, when one is made.
    std::string again = "";
    // A list file written below the scratch folder, naming the recordings
    // (given as the input instead).
    std::string list = "";
};

// A table of one layout a row, kept as written.
// clang-format off
const std::vector<Layout> layouts = {
    {"a link to a folder elsewhere is followed", {"in/real/a.wav", "elsewhere/b.wav"}, {}, {},
     {{"in/linked", "../elsewhere"}}, {"in"}, 0, {"real/a.json", "linked/b.json"},
     {"2 done, 0 up to date, 0 failed; "}},
    {"a file reached through a link too is taken once, by its real path", {"in/zz/a.wav"}, {}, {},
     {{"in/0link", "zz"}}, {"in"}, 0, {"zz/a.json"}, {"1 done, 0 up to date, 0 failed; "}},
    {"links that loop are named once each and not followed", {"in/a.wav", "in/sub/b.wav"}, {}, {},
     {{"in/sub/back", ".."}, {"in/sub/here", "."}}, {"in"}, 0, {"a.json", "sub/b.json"},
     {"warning: @/in/sub/back: a link to a folder that holds it, not followed",
      "warning: @/in/sub/here: a link to a folder that holds it, not followed", "2 done, 0 up to date, 0 failed; "}},
    {"a link that leads nowhere, with an audio extension, fails", {"in/a.wav"}, {}, {},
     {{"in/gone.wav", "nowhere.wav"}}, {"in"}, 1, {"a.json"},
     {"@/in/gone.wav: cannot open: No such file or directory", "1 done, 0 up to date, 1 failed; "}},
    {"an empty folder gives no recording", {}, {}, {"in"}, {}, {"in"}, 2, {},
     {"orvanta-extract: no recordings in the folder @/in\n"}},
    {"a folder named x.wav gives no recording", {"in/a.wav"}, {}, {"in/x.wav"}, {}, {"in/x.wav", "in/a.wav"}, 2, {},
     {"orvanta-extract: no recordings in the folder @/in/x.wav\n"}},
    {"a folder of annotations alone gives no recording", {}, {"in/take1.onsets", "in/take1.lab"}, {}, {}, {"in"}, 2,
     {}, {"orvanta-extract: no recordings in the folder @/in, only files that are not audio (2)\n"}},
    {"annotations beside the audio are passed over", {"in/take1.wav", "in/live/take2.flac"},
     {"in/take1.onsets", "in/take1.lab", "in/take1.txt", "in/take1.csv", "in/take1.jams", "in/take1.mid",
      "in/cover.jpg", "in/live/notes.pdf", "in/live/take2.onsets"},
     {}, {}, {"in"}, 0, {"take1.json", "live/take2.json"},
     {"2 done, 0 up to date, 0 failed, passed over 9 files that are not audio; "},
     "0 done, 2 up to date, 0 failed, passed over 9 files that are not audio; "},
    {"a broken .wav fails with its reason", {"in/good.wav"}, {"in/broken.wav"}, {}, {}, {"in"}, 1, {"good.json"},
     {"@/in/broken.wav: not an audio file", "1 done, 0 up to date, 1 failed; "}},
    {"a file named is read whatever its extension", {"in/take1.data"}, {}, {}, {}, {"in/take1.data"}, 0,
     {"take1.json"}, {"1 done, 0 up to date, 0 failed; "}},
    {"a .txt named is a list of recordings", {"in/a.wav", "in/sub/b.wav"}, {}, {}, {}, {"in/takes.txt"}, 0,
     {"a.json", "b.json"}, {"2 done, 0 up to date, 0 failed; "}, "", "in/takes.txt"},
    {"a list that names nothing gives no recording", {}, {}, {}, {}, {"in/takes.txt"}, 2, {},
     {"orvanta-extract: no recordings named in the list @/in/takes.txt\n"}, "", "in/takes.txt"},
    {"shared stems named in one order", {"live/take1.wav", "studio/take1.wav"}, {}, {}, {},
     {"live/take1.wav", "studio/take1.wav"}, 0, {"live/take1.json", "studio/take1.json"},
     {"2 done, 0 up to date, 0 failed; "}},
    {"shared stems named in the other order", {"live/take1.wav", "studio/take1.wav"}, {}, {}, {},
     {"studio/take1.wav", "live/take1.wav"}, 0, {"live/take1.json", "studio/take1.json"},
     {"2 done, 0 up to date, 0 failed; "}},
    {"shared stems of two folders searched", {"live/take1.wav", "studio/take1.wav", "studio/take2.wav"}, {}, {}, {},
     {"studio", "live"}, 0, {"live/take1.json", "studio/take1.json", "take2.json"},
     {"3 done, 0 up to date, 0 failed; "}},
    {"shared stems told apart by as many folders as it takes",
     {"x/live/take1.wav", "y/live/take1.wav", "studio/take1.wav"}, {}, {}, {},
     {"y/live/take1.wav", "studio/take1.wav", "x/live/take1.wav"}, 0,
     {"x/live/take1.json", "y/live/take1.json", "studio/take1.json"}, {"3 done, 0 up to date, 0 failed; "}},
    {"stems of one folder told apart by their extensions", {"in/take1.wav", "in/take1.flac"}, {}, {}, {},
     {"in"}, 0, {"take1.flac.json", "take1.wav.json"}, {"2 done, 0 up to date, 0 failed; "}},
    {"a file named and found in a folder keeps the folder's layout, named first", {"in/a/t.wav"}, {}, {}, {},
     {"in/a/t.wav", "in"}, 0, {"a/t.json"}, {"1 done, 0 up to date, 0 failed; "}},
    {"a file named and found in a folder keeps the folder's layout, named last", {"in/a/t.wav"}, {}, {}, {},
     {"in", "in/a/t.wav"}, 0, {"a/t.json"}, {"1 done, 0 up to date, 0 failed; "}},
};
// clang-format on

std::string placed(const std::string &text, const std::string &scratch)
{
    // Built one character at a time, so an "@" inside the scratch path itself is not replaced
    // again.
    std::string out;
    for (char c : text) out += c == '@' ? scratch : std::string(1, c);
    return out;
}

size_t occurrences(const std::string &text, const std::string &part)
{
    size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Gathers the .json files at any depth, as paths relative to the folder, so that they compare
// directly with a row's results. Files with other extensions are left out. A folder that does not
// exist sets the error code and gives an empty set instead of throwing.
std::set<std::string> documentsBelow(const fs::path &folder)
{
    std::set<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".json") found.insert(it->path().lexically_relative(folder).string());
    }
    return found;
}

// Builds a row's tree in the scratch folder: audio, texts, empty folders, links, and last the list
// file if the row has one. Rows give paths below the scratch folder, apart from link targets,
// which are stored as written.
void make(const Layout &layout, const ScratchFolder &scratch)
{
    // The format is WAV whatever the extension, so a row's .flac or .data file holds half a second
    // of WAV audio too.
    for (const std::string &r : layout.recordings)
        writeAudio(scratch / r, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, notes(0.5, 22050, 1));
    for (const std::string &t : layout.texts) {
        // Opening an ofstream does not create folders, so the parent has to exist first.
        fs::create_directories(fs::path(scratch / t).parent_path());
        std::ofstream(scratch / t) << "0.25\t0.5\tC4\n";
    }
    for (const std::string &f : layout.folders) fs::create_directories(scratch / f);
    for (const auto &[link, target] : layout.links) {
        fs::create_directories(fs::path(scratch / link).parent_path());
        // The target need not exist, which is what lets a row hold a link that leads nowhere.
        fs::create_symlink(target, scratch / link);
    }
    if (!layout.list.empty()) {
        const fs::path list = scratch / layout.list;
        fs::create_directories(list.parent_path());
        std::ofstream out(list);
        // A remark and a blank line come first, and the reader has to skip both. In the row
        // without recordings they are the whole list, which therefore names nothing.
        out << "# the takes\n\n";
        // Recordings are written relative to the list's own folder: in/sub/b.wav in the list
        // in/takes.txt becomes sub/b.wav.
        for (const std::string &r : layout.recordings)
            out << fs::path(scratch / r).lexically_relative(list.parent_path()).string() << "\n";
    }
}

}

TEST(Inputs, EachLayoutGivesItsRecordingsNamesCountsAndStatus)
{
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        // A new folder for each row, so no result of an earlier row can make a recording look up
        // to date.
        const ScratchFolder scratch;
        make(layout, scratch);
        // One transform and one format keep the expected output at one JSON document for each
        // recording done.
        std::vector<std::string> args = {"-t", "ovpowercurve:smoothpower", "--formats", "json", "-o", scratch / "out"};
        for (const std::string &input : layout.inputs) args.push_back(scratch / input);
        const Outcome run = extract(args);
        EXPECT_EQ(run.status, layout.status) << run.output;
        for (const std::string &line : layout.said) {
            // Exactly once: a warning or a closing line that is printed twice fails as surely as
            // one that is not printed.
            EXPECT_EQ(occurrences(run.output, placed(line, scratch.path.string())), 1u) << line << "\n" << run.output;
        }
        // A refusal comes before anything is written.
        if (layout.status == 2) EXPECT_FALSE(fs::exists(scratch / "out")) << run.output;
        else EXPECT_EQ(documentsBelow(scratch / "out"), layout.results) << run.output;
        // The second run repeats the same arguments over the same scratch folder, so it meets the
        // documents of the first: "2 done, 0 up to date" turns into "0 done, 2 up to date", with
        // the same status.
        if (layout.again.empty()) continue;
        const Outcome again = extract(args);
        EXPECT_EQ(again.status, layout.status) << again.output;
        EXPECT_EQ(occurrences(again.output, layout.again), 1u) << again.output;
    }
}

namespace {

// A set of recordings and the names they must be given. The two lists run in parallel: names[i]
// belongs to recordings[i].
struct Clash {
    const char *name;
    std::vector<std::pair<std::string, std::string>> recordings; // path, and the folder its input gives it
    std::vector<std::string> names;                              // folder|stem of each
};

// With x/live/t, y/live/t and studio/t, one folder sets studio apart but leaves two named live, so
// those two take a second folder. In the row of five, a and b hold two files of stem t each and
// gain extensions, then folders because a and b still clash, while the file in d stays a bare t.
// In the last row t.wav.wav has the stem t.wav, which the first file has come to use, so it gets
// -2.
const std::vector<Clash> clashes = {
    {"names that differ stay as they are", {{"/c/a.wav", ""}, {"/c/live/b.wav", "live"}}, {"|a", "live|b"}},
    {"one parent folder each",
     {{"/c/live/take1.wav", ""}, {"/c/studio/take1.wav", ""}},
     {"live|take1", "studio|take1"}},
    {"as many folders as tell them apart",
     {{"/c/x/live/t.wav", ""}, {"/c/y/live/t.wav", ""}, {"/c/studio/t.wav", ""}},
     {"x/live|t", "y/live|t", "studio|t"}},
    {"a file at the root of the disk has no folder to take", {{"/t.wav", ""}, {"/x/t.wav", ""}}, {"|t", "x|t"}},
    {"a folder searched takes the folders above it when its name is taken",
     {{"/c/corpus/a/t.wav", "a"}, {"/c/x/a/t.wav", ""}, {"/c/y/a/t.wav", ""}},
     {"corpus/a|t", "x/a|t", "y/a|t"}},
    {"extensions within a folder, folders between folders",
     {{"/c/a/t.wav", ""}, {"/c/a/t.flac", ""}, {"/c/b/t.wav", ""}, {"/c/b/t.flac", ""}, {"/c/d/t.wav", ""}},
     {"a|t.wav", "a|t.flac", "b|t.wav", "b|t.flac", "|t"}},
    {"a number only where a name and an extension meet",
     {{"/c/a/t.wav", ""}, {"/c/a/t.flac", ""}, {"/c/a/t.wav.wav", ""}},
     {"|t.wav", "|t.flac", "|t.wav-2"}},
};

}

// Names must depend on the set of paths and not on the order in which they arrive, so each row is
// assigned twice, forwards and reversed.
TEST(RecordingNames, SharedNamesAreToldApartByTheirPathsInAnyOrder)
{
    for (const Clash &clash : clashes) {
        SCOPED_TRACE(clash.name);
        for (const bool reversed : {false, true}) {
            std::vector<size_t> order(clash.recordings.size());
            // order[k] is the row's index of the recording passed in place k; three recordings
            // reversed give 2, 1, 0.
            for (size_t i = 0; i < order.size(); ++i) order[i] = reversed ? order.size() - 1 - i : i;
            std::vector<std::string> paths, relatives;
            for (size_t i : order) {
                paths.push_back(clash.recordings[i].first);
                relatives.push_back(clash.recordings[i].second);
            }
            const auto names = RecordingNames::assign(paths, relatives);
            // Stops here on a wrong count, since the loop below indexes names by position.
            ASSERT_EQ(names.size(), order.size());
            for (size_t k = 0; k < order.size(); ++k) {
                // The expected name is looked up through order so that it follows its recording:
                // with two reversed, names[0] is compared with clash.names[1].
                EXPECT_EQ(names[k].relative + "|" + names[k].stem, clash.names[order[k]]) << paths[k];
            }
        }
    }
}
