// SPDX-License-Identifier: GPL-2.0-or-later
// A fresh run of every output of each stored set of transforms against the
// files stored beside it: the defaults and chosen settings in
// tests/regression/transforms.json, every parameter's extremes and turning
// points in edges.json, the smallest steps and every channel view in
// edges-short.json, and the bins and periods that depend on the sample rate
// in edges-22050.json. They show a change, not correctness: the tests of the
// mathematics stand beside them. Remake them with
// tests/regression/regenerate.sh only when a change of results is meant.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExtractorFixture.h"

using namespace ExtractorFixture;

namespace {

std::string gunzip(const fs::path &path)
{
    gzFile in = gzopen(path.c_str(), "rb");
    std::string text;
    if (!in) return text;
    char buffer[65536];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    gzclose(in);
    return text;
}

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// Units in the last place between two floats of the same sign.
long ulpsApart(float a, float b)
{
    int32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    if ((x < 0) != (y < 0)) return a == b ? 0 : 1L << 30;
    return std::labs(long(x) - long(y));
}

struct Tally {
    size_t values = 0;
    size_t identical = 0;
    long worstUlps = 0;
    std::string worstWhere;
};

// Compares a fresh CSV with the stored one: the same rows, times and
// labels, and every value tallied as identical or so many ulps apart.
void compare(const std::string &name, const std::string &expected, const std::string &fresh, Tally &tally)
{
    const auto a = lines(expected), b = lines(fresh);
    ASSERT_EQ(a.size(), b.size()) << name << ": number of features";
    for (size_t row = 0; row < a.size(); ++row) {
        const auto x = fields(a[row]), y = fields(b[row]);
        ASSERT_EQ(x.size(), y.size()) << name << " row " << row;
        ASSERT_EQ(x[0], y[0]) << name << " row " << row << ": time";
        for (size_t i = 1; i < x.size(); ++i) {
            if (!x[i].empty() && x[i][0] == '"') {
                EXPECT_EQ(x[i], y[i]) << name << " row " << row << ": label";
                continue;
            }
            const float u = std::strtof(x[i].c_str(), nullptr), v = std::strtof(y[i].c_str(), nullptr);
            ++tally.values;
            const bool same = x[i] == y[i] || (std::isnan(u) && std::isnan(v));
            if (same) {
                ++tally.identical;
                continue;
            }
            const long ulps = ulpsApart(u, v);
            if (ulps > tally.worstUlps) {
                tally.worstUlps = ulps;
                tally.worstWhere = name + " row " + std::to_string(row) + ": " + x[i] + " now " + y[i];
            }
        }
    }
}

// One stored set, a line of tests/regression/sets.txt: its transforms, the
// folder of their results, the fewest values a whole run holds (a run with
// fewer has lost outputs) and the arguments of orvanta-make-recording for
// the recording they run over.
struct StoredSet {
    std::string transforms;
    std::string expected;
    size_t leastValues = 0;
    std::string recording;
};

std::vector<StoredSet> storedSets(const fs::path &folder)
{
    std::vector<StoredSet> sets;
    for (const std::string &line : lines(contents(folder / "sets.txt"))) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        StoredSet set;
        in >> set.transforms >> set.expected >> set.leastValues;
        std::getline(in >> std::ws, set.recording);
        sets.push_back(set);
    }
    return sets;
}

void compareStoredSet(const StoredSet &set, const fs::path &stored, const fs::path &scratch)
{
    const fs::path recording = scratch / "recording.wav";
    fs::create_directories(scratch);
    ASSERT_EQ(
        std::system(
            (std::string(ORVANTA_MAKE_RECORDING) + " " + quoted(recording.string()) + " " + set.recording).c_str()),
        0);
    const Outcome run = extract({"-q", "-j", "1", "--formats", "csv", "-T", (stored / set.transforms).string(), "-o",
                                 (scratch / "out").string(), recording.string()});
    ASSERT_EQ(run.status, 0) << run.output;

    std::set<std::string> expectedNames, freshNames;
    for (const auto &e : fs::directory_iterator(stored / set.expected)) expectedNames.insert(e.path().stem().string());
    for (const auto &e : fs::directory_iterator(scratch / "out")) {
        if (e.path().extension() == ".csv") freshNames.insert(e.path().filename().string());
    }
    EXPECT_EQ(expectedNames, freshNames);

    Tally tally;
    for (const std::string &name : expectedNames) {
        if (!freshNames.count(name)) continue;
        compare(name, gunzip(stored / set.expected / (name + ".gz")), contents(scratch / "out" / name), tally);
    }
    std::printf("regression %s: %zu of %zu values identical (%.4f %%), at most %ld ulps apart\n",
                set.transforms.c_str(), tally.identical, tally.values,
                100.0 * double(tally.identical) / double(std::max<size_t>(1, tally.values)), tally.worstUlps);
    EXPECT_GT(tally.values, set.leastValues);
    // Bit for bit on the machine that made them; another processor's
    // mathematics library may round a last bit otherwise, rarely.
    EXPECT_LE(tally.worstUlps, 1) << "the largest difference: " << tally.worstWhere;
    EXPECT_GE(double(tally.identical), 0.9999 * double(tally.values)) << "the largest difference: " << tally.worstWhere;
}

}

TEST(Regression, EveryOutputAsStored)
{
    ScratchFolder scratch;
    const fs::path stored = fs::path(ORVANTA_SOURCE_DIR) / "tests" / "regression";
    const std::vector<StoredSet> sets = storedSets(stored);
    ASSERT_GE(sets.size(), 4u);
    for (const StoredSet &set : sets) {
        SCOPED_TRACE(set.transforms);
        compareStoredSet(set, stored, scratch.path / fs::path(set.transforms).stem());
    }
}
