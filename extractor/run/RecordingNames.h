// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RECORDING_NAMES_H
#define ORVANTA_RECORDING_NAMES_H

#include <string>
#include <vector>

namespace orvanta::extract {

// The names that recordings' results take below the output folder: a
// folder ("" for the top) and a stem. Each is the recording's file name
// without its extension, in the folder its input gives it (below the
// folder searched; the top for a file named). Recordings that would share
// a name take more of their own path, never a number from their place in
// the list, so that a name stays whatever else is run: the parent folders
// that tell them apart (live/take1, studio/take1), and the extension for
// files of one folder that differ in it alone (take1.wav, take1.flac).
class RecordingNames
{
public:
    struct Name {
        std::string relative;
        std::string stem;
    };

    // paths: the files as they are read; relatives: the folder each one's
    // input gives it. Returns a name for each, in the same order, no two
    // alike.
    static std::vector<Name> assign(const std::vector<std::string> &paths, const std::vector<std::string> &relatives);

    // The number of folders in a relative folder ("" is 0, "live/a" is 2).
    static size_t depth(const std::string &relative);

private:
    struct Candidate {
        std::vector<std::string> folders; // of the absolute path, outermost first
        std::string relative;
        size_t depth = 0; // folders in relative
        std::string stem;
        std::string fileName;
        std::string place; // folder and stem: files alike but for the extension share it
        size_t grown = 0;  // folders taken above the relative one
        size_t mostGrown = 0;
        bool withExtension = false;
    };

    static Candidate describe(const std::string &path, const std::string &relative);
    static Name nameOf(const Candidate &c);
    static std::string key(const Name &n);
    // One step apart for every group of recordings that share a name;
    // false when no step was left to take.
    static bool separate(std::vector<Candidate> &all);
    // Names still shared (files such as a.wav and a.wav.wav in one folder)
    // take "-2", "-3" ... in the order of their paths.
    static void number(std::vector<Name> &names, const std::vector<std::string> &paths);
};

} // namespace orvanta::extract

#endif
