// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_MIDI_NOTES_H
#define ORVANTA_MIDI_NOTES_H

#include <string>
#include <vector>

#include "OrvantaBinRules.h"

namespace orvanta {

// MIDI notes, their names and frequencies, and the transform bins that
// frequencies fall into, with the one rounding rule every band uses (the
// rules themselves are OrvantaBinRules', which hosts share).
class OrvantaMidiNotes
{
public:
    // Fills list with the names of notes low .. high ("C-1" for 0, "C4"
    // for 60, "G9" for 127); the bounds are exchanged when high < low.
    static void generateMidiNoteList(std::vector<std::string> &list, int low, int high);

    // tuning × 2^((note − 69 + cents / 100) / 12)
    static double frequency(double note, double cents = 0.0, double tuning = 440.0);

    // The inverse at A4 = 440 Hz: 69 + 12·log2(hz / 440), a fractional note.
    static double noteOfFrequency(double hz);

    // Where hz falls among the bins of an n-point transform at a rate:
    // hz · n / rate, a fractional bin number.
    static double binPosition(double hz, double rate, int n);

    // The centre frequency of bin k of an n-point transform: (k + ½) · rate / n.
    static double binCentre(int k, double rate, int n);

    // The bins of a band from its edges as fractional bin positions: the
    // bottom rounded down, the top up. The top is rounded up by 0.999, so
    // that an edge less than a thousandth of a bin above a bin (a rounding
    // error of the edge's frequency) stays in that bin.
    static int bottomBin(double position);
    static int topBin(double position);

    // The transform length of the pitch analyses (see OrvantaBinRules).
    static const int pitchTransformLength = OrvantaBinRules::pitchTransformLength;

    // The bins of an n-point transform at a rate that cover the notes
    // lowNote .. highNote, by bottomBin and topBin.
    static void binRange(double lowNote, double highNote, double rate, int n, int &lowBin, int &highBin);
};

} // namespace orvanta

#endif
