// SPDX-License-Identifier: GPL-2.0-or-later
// A Vamp time as the result files write it: seconds with nine decimals,
// the minus sign once, before either part.
#include <string>

#include <gtest/gtest.h>

#include "NumberText.h"

namespace {

using namespace orvanta::extract;

TEST(NumberText, SecondsHaveNineDecimals)
{
    const struct {
        int sec, nsec;
        const char *text;
    } cases[] = {
        {0, 0, "0.000000000"},
        {1, 5, "1.000000005"},
        {12, 340000000, "12.340000000"},
        {3599, 999999999, "3599.999999999"},
        {-1, -500000000, "-1.500000000"},
        {0, -5, "-0.000000005"},
        {-7, 0, "-7.000000000"},
        {2147483647, 999999999, "2147483647.999999999"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NumberText::seconds(Vamp::RealTime(c.sec, c.nsec)), c.text) << c.sec << " s " << c.nsec << " ns";
    }
}

}
