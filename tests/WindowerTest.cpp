// SPDX-License-Identifier: GPL-2.0-or-later
// The window shapes and the zero-phase windowing into a transform.

#include <gtest/gtest.h>

#include <cmath>

#include "OrvantaFft.h"
#include "OrvantaWindower.h"

using namespace orvanta;

// A list that already holds entries is overwritten, not appended to, and the return value is the
// number of shapes written.
TEST(Windower, WindowListReplacesTheList)
{
    std::vector<std::string> list = {"old", "entries"};
    EXPECT_EQ(OrvantaWindower::getWindowList(list), 5);
    const std::vector<std::string> expected = {"Rectangular", "Hann", "Blackman", "BlackmanHarris4_92", "Triangular"};
    EXPECT_EQ(list, expected);
    // Valid numbers run from 0 to 4, so -1 and 5 are the nearest misses on either side.
    EXPECT_EQ(OrvantaWindower::getEnumeratedWindow(-1), "Unknown");
    EXPECT_EQ(OrvantaWindower::getEnumeratedWindow(5), "Unknown");
}

// Names are matched with case, so "Hanning" is taken as an alias of "Hann" while "hann" is
// refused. A refusal returns 0 and leaves the type "Unknown".
TEST(Windower, NamesAndNumbers)
{
    const struct {
        const char *name;
        int made;
        const char *type;
    } byName[] = {{"Hanning", 1, "Hann"},     {"hann", 0, "Unknown"},        {"Square", 1, "Rectangular"},
                  {"Fejer", 1, "Triangular"}, {"Bartlett", 1, "Triangular"}, {"Blackman", 1, "Blackman"}};
    for (const auto &c : byName) {
        OrvantaWindower w;
        EXPECT_EQ(w.makeWindow(c.name, 8), c.made) << c.name;
        EXPECT_EQ(w.getWindowType(), c.type) << c.name;
    }
    OrvantaWindower w;
    EXPECT_EQ(w.makeWindow(3, 4), 1);
    EXPECT_EQ(w.getWindowType(), "BlackmanHarris4_92");
    // At index 0 every cosine is 1, so the four coefficients alternate in sign and nearly cancel.
    // At index 2, half of the size 4, the odd terms flip and the sum is 1.
    EXPECT_NEAR(w[0], 0.35875 - 0.48829 + 0.14128 - 0.01168, 1e-15);
    EXPECT_NEAR(w[2], 0.35875 + 0.48829 + 0.14128 + 0.01168, 1e-15);
    // The window was valid until here, so this also shows that a failed call does not keep the
    // earlier type.
    EXPECT_EQ(w.makeWindow(7, 4), 0);
    EXPECT_EQ(w.getWindowType(), "Unknown");
}

TEST(Windower, ShapesAndSums)
{
    // The Hann window is periodic: its peak is at size / 2 and no closing zero is stored. Over a
    // whole period the cosine cancels, which is why the sum below is n / 2.
    OrvantaWindower hann(4, "Hann");
    EXPECT_NEAR(hann[0], 0.0, 1e-15);
    EXPECT_NEAR(hann[1], 0.5, 1e-15);
    EXPECT_NEAR(hann[2], 1.0, 1e-15);
    EXPECT_NEAR(hann[3], 0.5, 1e-15);
    for (int n : {8, 500, 1024}) {
        EXPECT_NEAR(OrvantaWindower(n, "Hann").getWindowSum(), n / 2.0, 1e-9) << n;
        EXPECT_EQ(OrvantaWindower(n, "Rectangular").getWindowSum(), double(n));
    }
    OrvantaWindower triangle(5, "Triangular");
    // Unlike Hann, the triangle is symmetric, with a zero at both ends.
    const double expected[] = {0, 0.5, 1, 0.5, 0};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(triangle[i], expected[i]);
    EXPECT_TRUE(std::isnan(OrvantaWindower(1, "Triangular")[0]));
    EXPECT_EQ(OrvantaWindower(0, "Hann").getWindowSum(), 0.0);
    EXPECT_EQ(OrvantaWindower(0, "Hann").getWindowType(), "Hann");
    OrvantaWindower empty;
    EXPECT_EQ(empty.makeWindow("Hann"), 0);
}

// Resizing computes the shape anew: the peak moves from index 2 to index 4.
TEST(Windower, SetSizeKeepsTheShape)
{
    OrvantaWindower w(4, "Hann");
    w.setSize(8);
    EXPECT_EQ(w.getSize(), 8);
    EXPECT_EQ(w.getWindowType(), "Hann");
    EXPECT_NEAR(w[4], 1.0, 1e-15);
    OrvantaWindower copy;
    copy = w;
    EXPECT_EQ(copy.getSize(), 8);
    EXPECT_EQ(copy[4], w[4]);
}

TEST(Windower, OutOfRangeIndexReachesTheSink)
{
    OrvantaWindower w(4, "Rectangular");
    // Both indices lie just outside 0 .. 3 and give the same double, which is none of the window's
    // own, so writing 7 there leaves the samples at 1.
    double &low = w[-1];
    double &high = w[4];
    EXPECT_EQ(&low, &high);
    for (int i = 0; i < 4; ++i) EXPECT_NE(&low, &w[i]);
    low = 7.0;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i], 1.0);
}

TEST(Windower, NonCausalWindowingCentresTheBlock)
{
    OrvantaFft t(8);
    // The -1 marks the places that windowing does not write. Indices 3 to 5 keep it, so the gap is
    // not zeroed.
    for (int i = 0; i < 8; ++i) t[i] = -1;
    OrvantaWindower w(5, "Rectangular");
    const float input[] = {1, 2, 3, 4, 5};
    w.windowNonCausal(t, input, 5);
    // The middle sample, 3, goes to index 0 with 4 and 5 after it; 1 and 2, which precede it, wrap
    // to the end.
    const double expected[] = {3, 4, 5, -1, -1, -1, 1, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], expected[i]) << i;
}

TEST(Windower, BlockLongerThanTheTransformGivesItsCentre)
{
    OrvantaFft t(4);
    OrvantaWindower w(8, "Rectangular");
    // With 8 samples the centre is index 4, the value 5, which lands at index 0. The samples 1, 2,
    // 7 and 8 do not fit and are dropped.
    const float input[] = {1, 2, 3, 4, 5, 6, 7, 8};
    w.windowNonCausal(t, input, 8);
    // The centre samples 3 .. 6, placed zero-phase.
    const double expected[] = {5, 6, 3, 4};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t[i], expected[i]) << i;
}
