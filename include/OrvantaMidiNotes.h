#ifndef ORVANTA_MIDI_NOTES_H
#define ORVANTA_MIDI_NOTES_H

#include <string>
#include <vector>

// MIDI note names and frequencies shared by the pitch plugins.
class OrvantaMidiNotes
{
public:
    // Fills list with the names of notes low .. high ("C-1" for 0, "C4"
    // for 60, "G9" for 127); the bounds are exchanged when high < low.
    static void generateMidiNoteList(std::vector<std::string> &list, int low, int high);

    // tuning × 2^((note − 69 + cents / 100) / 12)
    static double frequency(double note, double cents = 0.0, double tuning = 440.0);

    // The transform length of the pitch analyses: fine enough bins (about
    // 2.7 Hz at 44.1 kHz) to tell the lowest notes apart.
    static const int pitchTransformLength = 16384;

    // The bins of an n-point transform at a rate that cover the notes
    // lowNote .. highNote: the bottom rounded down, the top up (by 0.999).
    static void binRange(double lowNote, double highNote, double rate, int n, int &lowBin, int &highBin);
};

#endif
