// A fresh run of every output in tests/regression/transforms.json against
// the files stored beside it. They show a change, not correctness: the
// tests of the mathematics stand beside them. Remake them with
// tests/regression/regenerate.sh only when a change of results is meant.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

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

}

TEST(Regression, EveryOutputAsStored)
{
    ScratchFolder scratch;
    const fs::path stored = fs::path(ORVANTA_SOURCE_DIR) / "tests" / "regression";
    ASSERT_EQ(std::system((std::string(ORVANTA_MAKE_RECORDING) + " " + quoted(scratch / "recording.wav")
                           + " --seconds 2").c_str()),
              0);
    const Outcome run = extract({"-q", "-j", "1", "--formats", "csv", "-T", (stored / "transforms.json").string(), "-o",
                                 scratch / "out", scratch / "recording.wav"});
    ASSERT_EQ(run.status, 0) << run.output;

    std::set<std::string> expectedNames, freshNames;
    for (const auto &e : fs::directory_iterator(stored / "expected")) expectedNames.insert(e.path().stem().string());
    for (const auto &e : fs::directory_iterator(scratch.path / "out")) {
        if (e.path().extension() == ".csv") freshNames.insert(e.path().filename().string());
    }
    EXPECT_EQ(expectedNames, freshNames);

    Tally tally;
    for (const std::string &name : expectedNames) {
        if (!freshNames.count(name)) continue;
        compare(name, gunzip(stored / "expected" / (name + ".gz")), contents(scratch.path / "out" / name), tally);
    }
    std::printf("regression: %zu of %zu values identical (%.4f %%), at most %ld ulps apart\n", tally.identical,
                tally.values, 100.0 * double(tally.identical) / double(std::max<size_t>(1, tally.values)),
                tally.worstUlps);
    EXPECT_GT(tally.values, 1000000u);
    // Bit for bit on the machine that made them; another processor's
    // mathematics library may round a last bit otherwise, rarely.
    EXPECT_LE(tally.worstUlps, 1) << "the largest difference: " << tally.worstWhere;
    EXPECT_GE(double(tally.identical), 0.9999 * double(tally.values)) << "the largest difference: " << tally.worstWhere;
}
