// SPDX-License-Identifier: GPL-2.0-or-later
// The band of bins given by number or in hertz, against values worked out
// by hand (44100 / 1024 = 43.06640625 Hz a bin, exact in single precision).

#include <gtest/gtest.h>

#include "OrvantaBinRules.h"

using namespace orvanta;

TEST(BinRules, ABandInHertzOverridesItsBinsRoundingOutward)
{
    struct Case {
        float minFreq, maxFreq;
        int minBin, maxBin;
    };
    const std::vector<Case> cases = {
        {0, 0, 5, 40},                        // no frequency: the bins stay
        {100, 0, 2, 40},                      // 100 Hz lies in bin 2.32: down to 2
        {0, 1000, 5, 24},                     // 1000 Hz lies in bin 23.2: up to 24
        {129.19921875f, 129.19921875f, 3, 3}, // an edge on bin 3 keeps bin 3 at both ends
        {-10, -1, 5, 40},                     // a frequency of 0 or less leaves its bin
    };
    for (const Case &c : cases) {
        int minBin = 5, maxBin = 40;
        OrvantaBinRules::bandBins(44100, 1024, c.minFreq, c.maxFreq, minBin, maxBin);
        EXPECT_EQ(minBin, c.minBin) << c.minFreq;
        EXPECT_EQ(maxBin, c.maxBin) << c.maxFreq;
    }
}

TEST(BinRules, NotesCoverTheBinsOfTheirFrequencies)
{
    // A4 = 440 Hz lies in bin 440 · 16384 / 44100 = 163.47 of the pitch
    // transform; A5 = 880 Hz in bin 326.94.
    int low = 0, high = 0;
    OrvantaBinRules::noteBins(69, 81, 44100, OrvantaBinRules::pitchTransformLength, low, high);
    EXPECT_EQ(low, 163);
    EXPECT_EQ(high, 327);
}
