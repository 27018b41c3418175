// SPDX-License-Identifier: GPL-2.0-or-later
// The names --formats takes: formats, and the options it names as it did
// when they were formats, in the order a completion record holds them.

#include <gtest/gtest.h>

#include "CommandLine.h"
#include "ExtractOptions.h"
#include "FormatTable.h"

using namespace orvanta::extract;

TEST(FormatNames, OptionsNamedAsFormatsKeepTheirPlaceInTheFingerprint)
{
    const struct {
        const char *given;
        std::vector<std::string> formats; // the files the run writes
        bool csvGrids, linearAxis;
        const char *text; // as a run's fingerprint held --formats before the options were options
    } cases[] = {
        {"csv", {"csv"}, false, false, "csv"},
        {"png,csv-grids,csv", {"csv", "png"}, true, false, "csv csv-grids png"},
        {"h5,linear-axis,svg,csv", {"csv", "svg", "h5"}, false, true, "csv svg linear-axis h5"},
        {"csv-grids", {}, true, false, "csv-grids"},
        {"html,linear-axis,csv-grids,json,lab",
         {"lab", "json", "html"},
         true,
         true,
         "csv-grids lab linear-axis json html"},
    };
    for (const auto &c : cases) {
        FormatSet set;
        WriterOptions options;
        std::string error;
        ASSERT_TRUE(FormatTable::parse(c.given, set, options, error)) << c.given << ": " << error;
        EXPECT_EQ(set.names(), c.formats) << c.given;
        EXPECT_EQ(options.csvGrids, c.csvGrids) << c.given;
        EXPECT_EQ(options.linearAxis, c.linearAxis) << c.given;
        EXPECT_EQ(FormatTable::text(set, options), c.text) << c.given;
        // A cluster's task carries the names, which read back as the same run.
        std::string names;
        for (const std::string &n : FormatTable::names(set, options)) names += (names.empty() ? "" : ",") + n;
        FormatSet again;
        WriterOptions againOptions;
        ASSERT_TRUE(FormatTable::parse(names, again, againOptions, error)) << names << ": " << error;
        EXPECT_EQ(FormatTable::text(again, againOptions), c.text) << names;
    }
}

TEST(FormatNames, TheOptionsOfTheirOwnAndTheirFormatNamesAgree)
{
    const struct {
        std::vector<std::string> args;
        bool csvGrids, linearAxis;
        const char *text;
    } cases[] = {
        {{"--formats", "csv,h5", "--csv-grids"}, true, false, "csv csv-grids h5"},
        {{"--csv-grids", "--formats", "csv,h5"}, true, false, "csv csv-grids h5"},
        {{"--formats", "csv,csv-grids,h5"}, true, false, "csv csv-grids h5"},
        {{"--linear-axis"}, false, true, "linear-axis json h5 html"},
        // The last --formats counts, the options it names with it.
        {{"--formats", "csv,csv-grids,png,linear-axis", "--formats", "csv,png"}, false, false, "csv png"},
        {{"--formats", "png,linear-axis", "--linear-axis"}, false, true, "png linear-axis"},
    };
    for (const auto &c : cases) {
        ExtractOptions options;
        std::string error;
        ASSERT_TRUE(CommandLine::parse(c.args, CommandLine::Front::Extract, options, error)) << error;
        EXPECT_EQ(options.run.writing.csvGrids, c.csvGrids) << c.text;
        EXPECT_EQ(options.run.writing.linearAxis, c.linearAxis) << c.text;
        EXPECT_EQ(FormatTable::text(options.run.formats, options.run.writing), c.text);
    }
}
