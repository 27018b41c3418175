// SPDX-License-Identifier: GPL-2.0-or-later
// Notes, frequencies and transform bins: each rule against a table of
// values worked out by hand.

#include <gtest/gtest.h>

#include "OrvantaMidiNotes.h"

using namespace orvanta;

TEST(MidiNotes, FrequencyOfANote)
{
    struct Case {
        double note, cents, tuning, hz;
    };
    const std::vector<Case> cases = {
        {69, 0, 440, 440.0},          // A4
        {57, 0, 440, 220.0},          // an octave down
        {81, 0, 440, 880.0},          // an octave up
        {68, 100, 440, 440.0},        // a hundred cents is a semitone
        {69, 0, 432, 432.0},          // another tuning of A4
        {60, 0, 440, 261.6255653006}, // C4: 440 / 2^(9/12)
    };
    for (const Case &c : cases)
        EXPECT_NEAR(OrvantaMidiNotes::frequency(c.note, c.cents, c.tuning), c.hz, 1e-9) << c.note;
}

TEST(MidiNotes, NoteOfAFrequency)
{
    struct Case {
        double hz, note;
    };
    const std::vector<Case> cases = {{440, 69}, {880, 81}, {110, 45}, {261.6255653006, 60}, {27.5, 21}};
    for (const Case &c : cases) EXPECT_NEAR(OrvantaMidiNotes::noteOfFrequency(c.hz), c.note, 1e-9) << c.hz;
}

TEST(MidiNotes, BinPositionsAndCentres)
{
    EXPECT_DOUBLE_EQ(OrvantaMidiNotes::binPosition(25, 1000, 100), 2.5);
    EXPECT_DOUBLE_EQ(OrvantaMidiNotes::binPosition(500, 1000, 100), 50.0);
    EXPECT_NEAR(OrvantaMidiNotes::binPosition(440, 44100, 16384), 7208960.0 / 44100, 1e-12);
    EXPECT_DOUBLE_EQ(OrvantaMidiNotes::binCentre(0, 1000, 100), 5.0);
    EXPECT_DOUBLE_EQ(OrvantaMidiNotes::binCentre(9, 1000, 100), 95.0);
}

TEST(MidiNotes, BandEdgesRoundDownAtTheBottomAndUpAtTheTop)
{
    struct Case {
        double position;
        int bottom, top;
    };
    const std::vector<Case> cases = {
        {3.0, 3, 3},    // an edge on a bin is that bin, at either end
        {2.5, 2, 3},    // between bins: the band takes both
        {3.0005, 3, 3}, // less than a thousandth above a bin stays in it
        {3.002, 3, 4},  // more than a thousandth reaches the next
        {2.9, 2, 3},    {0.0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OrvantaMidiNotes::bottomBin(c.position), c.bottom) << c.position;
        EXPECT_EQ(OrvantaMidiNotes::topBin(c.position), c.top) << c.position;
    }
}

TEST(MidiNotes, BinRangeOfNotes)
{
    // A4 and A5 at 44.1 kHz in 16384 points: 163.47 and 326.95.
    int low = -1, high = -1;
    OrvantaMidiNotes::binRange(69, 81, 44100, 16384, low, high);
    EXPECT_EQ(low, 163);
    EXPECT_EQ(high, 327);
}
