// SPDX-License-Identifier: GPL-2.0-or-later
// The failures the corpus index lists: a run's own replace its shard's
// earlier ones, the other shards' stay, and whatever a run split another
// way left goes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CorpusRecords.h"

using namespace orvanta::extract;
using nlohmann::json;

namespace {

// Fields not passed here keep the defaults of RecordingReport, and the reason may be left out for
// a recording that did not fail.
RecordingReport report(const std::string &path, RecordingStatus status, const std::string &reason = "")
{
    RecordingReport r;
    r.path = path;
    r.status = status;
    r.reason = reason;
    return r;
}

// The key is left out, not set to an empty string, when there is no shard: the JSON comparison
// would treat the two as different objects.
json failure(const std::string &path, const std::string &reason, const std::string &shard = "")
{
    json f = {{"path", path}, {"reason", reason}};
    if (!shard.empty()) f["shard"] = shard;
    return f;
}

}

TEST(CorpusRecords, EachShardsFailuresStandBesideTheOthers)
{
    using S = RecordingStatus;
    // Only a.wav and b.wav fit a split in two, and only old.wav fits a run not split. The rest
    // must never come through: c.wav is from a split in three, 2/2 is out of range as indexes
    // start at 0, x/2 has no number, and the last three have a shard, a path or an entry of the
    // wrong type.
    const json earlier = json::array({failure("old.wav", "cut short"),
                                      failure("a.wav", "empty", "0/2"),
                                      failure("b.wav", "empty", "1/2"),
                                      failure("c.wav", "empty", "0/3"),
                                      failure("d.wav", "empty", "2/2"),
                                      failure("e.wav", "empty", "x/2"),
                                      {{"path", "f.wav"}, {"reason", "empty"}, {"shard", 1}},
                                      {{"path", 7}},
                                      "g.wav"});
    const struct {
        const char *what;
        // Index 1 of count 2 is written as "1/2"; with a count of 1 the expected entries carry no
        // shard.
        int index, count;
        // An Interrupted or default report marks the run as stopped. Earlier failures of the same
        // shard then stay unless their recording was reached, so b.wav follows the new h.wav in
        // one case and goes in the next, where it is Done. The interrupted i.wav is not itself
        // listed.
        std::vector<RecordingReport> reports;
        // JSON arrays compare element by element, so the order is checked too.
        json expected;
    } cases[] = {
        {"a run not split lists its own alone, in its order",
         0,
         1,
         {report("z.wav", S::Failed, "cut short"), report("a.wav", S::Done), report("h.wav", S::Failed, "empty")},
         json::array({failure("z.wav", "cut short"), failure("h.wav", "empty")})},
        {"a shard replaces its own and keeps the other's, in shard order",
         1,
         2,
         {report("b.wav", S::UpToDate), report("h.wav", S::Failed, "empty")},
         json::array({failure("a.wav", "empty", "0/2"), failure("h.wav", "empty", "1/2")})},
        {"the first shard's failures go before the second's",
         0,
         2,
         {report("a.wav", S::Done), report("z.wav", S::Failed, "cut short")},
         json::array({failure("z.wav", "cut short", "0/2"), failure("b.wav", "empty", "1/2")})},
        {"a stopped shard keeps what it did not reach",
         1,
         2,
         {report("h.wav", S::Failed, "empty"), report("i.wav", S::Interrupted, "interrupted"), RecordingReport()},
         json::array(
             {failure("a.wav", "empty", "0/2"), failure("h.wav", "empty", "1/2"), failure("b.wav", "empty", "1/2")})},
        {"a stopped shard drops what it reached and did",
         1,
         2,
         {report("b.wav", S::Done), report("i.wav", S::Interrupted, "interrupted")},
         json::array({failure("a.wav", "empty", "0/2")})},
        {"a stopped run not split keeps its own earlier ones",
         0,
         1,
         {RecordingReport()},
         json::array({failure("old.wav", "cut short")})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CorpusRecords::failures(earlier, c.index, c.count, c.reports), c.expected) << c.what;
    }
    // Without an earlier index, or with one that holds no list.
    EXPECT_EQ(CorpusRecords::failures(nullptr, 0, 2, {report("a.wav", S::Failed, "empty")}),
              json::array({failure("a.wav", "empty", "0/2")}));
    // With nothing to list the result is still an empty array, not null.
    EXPECT_EQ(CorpusRecords::failures(json::object(), 0, 1, {}), json::array());
}
