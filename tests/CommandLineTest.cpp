// SPDX-License-Identifier: GPL-2.0-or-later
// What the command prints for an action other than a run.

#include <gtest/gtest.h>

#include "CommandLine.h"

using namespace orvanta::extract;

TEST(ExtractorCommand, PresetListingKeepsEveryDescriptionWhole)
{
    // A description far longer than a terminal line, and names shorter and longer than the column.
    const std::string longText(3000, 'x');
    const std::string longName(30, 'n');
    const std::string listing =
        CommandLine::presetListing({{"a", "short"}, {"b", longText + " end"}, {longName, "after a long name"}});
    EXPECT_EQ(listing, "a" + std::string(23, ' ') + " short\n" + "b" + std::string(23, ' ') + " " + longText +
                           " end\n" + longName + " after a long name\n");
}
