// SPDX-License-Identifier: GPL-2.0-or-later
// The statistics of whole sequences, each function against a table of
// small cases worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OrvantaStatistics.h"

using namespace orvanta;

namespace {
const std::vector<double> oneToFour = {1, 2, 3, 4};
}

TEST(Statistics, MeanOfARange)
{
    struct Case {
        std::vector<double> values;
        int first, last;
        double mean;
    };
    const std::vector<Case> cases = {
        {oneToFour, -1, -1, 2.5}, // the whole sequence
        {oneToFour, 1, 2, 2.5},   // (2 + 3) / 2
        {oneToFour, 2, 10, 3.5},  // a last beyond the end is the end
        {oneToFour, 3, 3, 4.0},   // one value
        {oneToFour, 3, 1, 0.0},   // an empty range
        {{}, -1, -1, 0.0},        // no values
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(OrvantaStatistics::getMean(c.values, c.first, c.last), c.mean)
            << "range " << c.first << " .. " << c.last;
    }
}

TEST(Statistics, PopulationStandardDeviation)
{
    struct Case {
        std::vector<double> values;
        double mean, sigma;
    };
    const std::vector<Case> cases = {
        {oneToFour, 2.5, std::sqrt(1.25)},  // (2.25 + 0.25 + 0.25 + 2.25) / 4
        {{2, 4, 4, 4, 5, 5, 7, 9}, 5, 2.0}, // squares 9+1+1+1+0+0+4+16 = 32, / 8 = 4
        {{3, 3}, 3, 0.0},                   // no spread
        {{}, 0, 1.0},                       // no values: 1, so that nothing divides by 0
    };
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(OrvantaStatistics::getStandardDeviation(c.values, c.mean), c.sigma);
}

TEST(Statistics, Standardise)
{
    struct Case {
        std::vector<double> values;
        double offset, sigma;
        std::vector<double> scaled;
    };
    const std::vector<Case> cases = {
        {{1, 3}, 2, 1, {-1, 1}},
        {{1, 3, 5}, 0, 2, {0.5, 1.5, 2.5}}, // the mean kept: only divided
        {{1, 3}, 2, 0, {0, 0}},             // no spread: all 0
        {{}, 0, 1, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(OrvantaStatistics::standardise(c.values, c.offset, c.sigma), c.scaled);
}

TEST(Statistics, ScaledNorm)
{
    struct Case {
        std::vector<double> values;
        int sign;
        double p, norm;
    };
    const std::vector<Case> cases = {
        {{3, -4}, 0, 2, 5.0},                           // sqrt(9 + 16)
        {{3, -4}, 1, 2, 3.0},                           // the positive values alone
        {{3, -4}, -1, 2, 4.0},                          // the negative values alone
        {{3, -4}, 0, 1, 7.0},                           // |3| + |-4|
        {{-1, -2}, 1, 2, 0.0},                          // nothing selected
        {{1e200, 1e200}, 0, 2, 1e200 * std::sqrt(2.0)}, // the plain squares would overflow
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(OrvantaStatistics::scaledNorm(c.values, c.sign, c.p), c.norm)
            << "sign " << c.sign << ", p " << c.p;
    }
}
