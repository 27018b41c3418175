// SPDX-License-Identifier: GPL-2.0-or-later
#include "SummarySettings.h"

#include "Excerpt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvanta::extract {

namespace fs = std::filesystem;

namespace {

// Turns the settings into the list of segments for one recording. In segmentsOf a named lab file
// takes precedence, then the boundaries joined with the regular cuts, and with neither the whole
// recording is one segment. Single times go through between, which adds both ends, while a lab
// file's start and end pairs bypass it. Every time in text is read by the same parser.
bool parseSeconds(const std::string &text, double &seconds) { return Excerpt::parseTime(text, seconds); }

// Segments between the cuts, from 0 to the end of the recording.
std::vector<Segment> between(std::vector<double> cuts, double duration)
{
    cuts.push_back(0);
    cuts.push_back(duration);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Segment> segments;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        // Cuts 0, 10 and 40 in a recording of 30 seconds give 0 to 10 and 10 to 30; the cut at 40
        // starts nothing.
        if (cuts[i] >= duration) break;
        segments.push_back({cuts[i], std::min(cuts[i + 1], duration)});
    }
    return segments;
}

}

std::string SummarySettings::fingerprintText() const
{
    std::ostringstream out;
    // Seventeen significant digits tell any two doubles apart, so a slightly moved boundary
    // changes the text.
    out.precision(17);
    if (bins) out << " summary-bins";
    for (double b : boundaries) out << " segment " << b;
    if (every > 0) out << " segments-every " << every;
    if (!segmentsFrom.empty()) out << " segments-from " << segmentsFrom;
    return out.str();
}

bool SummarySettings::parseBoundaries(const std::string &text, std::vector<double> &out)
{
    out.clear();
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        double s = 0;
        if (!parseSeconds(item, s)) return false;
        out.push_back(s);
    }
    // getline gives no empty item after a final comma, so "0,10," has to be refused here. The test
    // for empty comes first because back needs a character.
    return !out.empty() && text.back() != ',';
}

bool SummarySettings::parseEvery(const std::string &text, double &seconds)
{
    return parseSeconds(text, seconds) && seconds > 0;
}

bool SummarySettings::readLab(const std::string &path, double duration, std::vector<Segment> &segments,
                              std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the segments file " + path;
        return false;
    }
    std::vector<double> cuts;
    std::vector<Segment> given;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        for (char &c : line) {
            if (c == ',') c = ' ';
        }
        std::istringstream fields(line);
        std::string first, second;
        if (!(fields >> first)) continue;
        double start = 0, end = 0;
        // A second field has to be a time, so a label can only follow an end.
        const bool twoTimes = bool(fields >> second);
        if (!parseSeconds(first, start) || (twoTimes && !parseSeconds(second, end)) || (twoTimes && end < start)) {
            error = path + " line " + std::to_string(number) + ": not a time, or a start and an end: " + line;
            return false;
        }
        if (twoTimes) given.push_back({start, std::min(end, duration)});
        else cuts.push_back(start);
    }
    // Once any line gives two times, the single times are not used. A file with no times at all
    // gives the whole recording.
    segments = given.empty() ? between(cuts, duration) : given;
    return true;
}

bool SummarySettings::segmentsOf(const Recording &recording, double duration, std::vector<Segment> &segments,
                                 std::string &error) const
{
    segments.clear();
    if (!segmentsFrom.empty()) {
        std::error_code ec;
        std::string path = segmentsFrom;
        // A folder: a lab file per recording, where its results go.
        if (fs::is_directory(segmentsFrom, ec)) {
            path = (fs::path(segmentsFrom) / recording.relative / (recording.stem + ".lab")).string();
        }
        return readLab(path, duration, segments, error);
    }
    std::vector<double> cuts = boundaries;
    if (every > 0) {
        // Multiplying keeps rounding errors from adding up. Every 10 seconds of 30 cuts at 10 and
        // 20; between adds the ends.
        for (double k = 1; k * every < duration; ++k) cuts.push_back(k * every);
    }
    segments = cuts.empty() ? std::vector<Segment>{{0, duration}} : between(cuts, duration);
    return true;
}

} // namespace orvanta::extract
