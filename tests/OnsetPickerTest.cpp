// SPDX-License-Identifier: GPL-2.0-or-later
// The onset stage shared by the onset detectors: scaling, floors, the
// decaying threshold, the peak test and the loudness gate.

#include <gtest/gtest.h>

#include <cmath>

#include "OrvantaOnsetPicker.h"

using namespace orvanta;

namespace {
OrvantaOnsetPicker::Rule fixedFloor(double delta, int halfWidth)
{
    OrvantaOnsetPicker::Rule rule;
    rule.delta = delta;
    rule.decay = 0.5;
    rule.peakHalfWidth = halfWidth;
    return rule;
}
}

TEST(OnsetPicker, ScalesBySpreadWithOrWithoutTheMean)
{
    // Mean 2.5 and population deviation sqrt(1.25).
    const std::vector<double> v = {1, 2, 3, 4};
    const double sigma = std::sqrt(1.25);
    const std::vector<double> centred = OrvantaOnsetPicker::scale(v, false);
    const std::vector<double> kept = OrvantaOnsetPicker::scale(v, true);
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_DOUBLE_EQ(centred[i], (v[i] - 2.5) / sigma);
        EXPECT_DOUBLE_EQ(kept[i], v[i] / sigma);
    }
    // Without spread there is nothing to scale.
    EXPECT_EQ(OrvantaOnsetPicker::scale({3, 3, 3}, true), std::vector<double>(3, 0.0));
    EXPECT_TRUE(OrvantaOnsetPicker::scale({}, false).empty());
}

TEST(OnsetPicker, PeaksMustClearTheFloorAndTheDecayingThreshold)
{
    OrvantaOnsetPicker picker(fixedFloor(1.0, 1));
    // 0.9 is a peak but below the floor of 1.
    EXPECT_EQ(picker.pick({0, 0.9, 0, 3, 0}), std::vector<int>({3}));
    EXPECT_EQ(picker.floorFunction(), std::vector<double>(5, 1.0));
    // After 8 the threshold halves towards the function each frame:
    // 8, 4, 2, then 2.5 where 3 arrives, which clears it (and the threshold
    // is never below the function: 3); two frames after the 8 it would meet
    // 3.5.
    EXPECT_EQ(picker.pick({0, 8, 0, 0, 3}), std::vector<int>({1, 4}));
    EXPECT_EQ(picker.thresholdFunction(), std::vector<double>({0, 8, 4, 2, 3}));
    EXPECT_EQ(picker.pick({0, 8, 0, 3, 0}), std::vector<int>({1}));
    // The first and the last frame can be onsets.
    EXPECT_EQ(picker.pick({5, 0, 0, 0, 5}), std::vector<int>({0, 4}));
    EXPECT_TRUE(picker.pick({}).empty());
}

TEST(OnsetPicker, NaNIsNeverAnOnset)
{
    OrvantaOnsetPicker picker(fixedFloor(0.0, 1));
    EXPECT_EQ(picker.pick({0, std::nan(""), 0, 2, 0}), std::vector<int>({3}));
}

TEST(OnsetPicker, LoudnessGate)
{
    OrvantaOnsetPicker::Rule rule = fixedFloor(0.2, 1);
    rule.loudnessGate = -55;
    OrvantaOnsetPicker picker(rule);
    const std::vector<double> s = {0, 4, 0, 4, 0, 4, 0};
    EXPECT_EQ(picker.pick(s, {0, -55, 0, -55.5, 0, std::nan(""), 0}), std::vector<int>({1}));
    // Without loudness values nothing is gated.
    EXPECT_EQ(picker.pick(s), std::vector<int>({1, 3, 5}));
}

TEST(OnsetPicker, OnsetFeatureCarriesTimeAndLevel)
{
    const Vamp::Plugin::Feature f = OrvantaOnsetPicker::onsetFeature(Vamp::RealTime(2, 500), 2.345);
    EXPECT_TRUE(f.hasTimestamp);
    EXPECT_EQ(f.timestamp, Vamp::RealTime(2, 500));
    EXPECT_EQ(f.label, "  2.35");
    EXPECT_TRUE(f.values.empty());
}

TEST(OnsetPicker, LocalMaximum)
{
    EXPECT_TRUE(OrvantaOnsetPicker::isLocalMaximum({1, 3, 3}, 1, 0, 5));
    EXPECT_FALSE(OrvantaOnsetPicker::isLocalMaximum({1, 3, 4}, 1, -2, 2));
    EXPECT_FALSE(OrvantaOnsetPicker::isLocalMaximum({1, std::nan(""), 0}, 1, 0, 2));
}

TEST(OnsetPicker, OnsetLabels)
{
    EXPECT_EQ(OrvantaOnsetPicker::onsetLabel(2.345), "  2.35");
    EXPECT_EQ(OrvantaOnsetPicker::onsetLabel(-0.5), " -0.49");
    EXPECT_EQ(OrvantaOnsetPicker::onsetLabel(12.0), " 12.00");
    EXPECT_EQ(OrvantaOnsetPicker::onsetLabel(HUGE_VAL), "   inf");
    EXPECT_NE(OrvantaOnsetPicker::onsetLabel(std::nan("")).find("nan"), std::string::npos);
}
