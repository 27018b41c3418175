// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaMidiNotes.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "OrvantaBinRules.h"

namespace orvanta {

// Builds note names for a range of MIDI numbers and converts between notes, frequencies and
// transform bins. Apart from the name list and noteOfFrequency, the methods forward to
// OrvantaBinRules, so the bin rounding rules live there.
void OrvantaMidiNotes::generateMidiNoteList(std::vector<std::string> &list, int low, int high)
{
    static const char *const formats[] = {"C%d",  "C#%d", "D%d",  "D#%d", "E%d",  "F%d",
                                          "F#%d", "G%d",  "G#%d", "A%d",  "A#%d", "B%d"};
    list.clear();
    // Reversed bounds give the same ascending list.
    if (high < low) std::swap(low, high);
    char text[32];
    for (int i = low; i <= high; ++i) {
        // Note 60 has remainder 0 and octave 60 / 12 - 1 = 4, so it is named C4.
        const int pitchClass = i % 12;
        const int octave = i / 12 - 1;
        // The remainder of a negative number is negative or zero: -1 becomes x-1, while -12 still
        // takes a name, C-2.
        if (pitchClass >= 0) std::snprintf(text, sizeof(text), formats[pitchClass], octave);
        else std::snprintf(text, sizeof(text), "x%d", i);
        list.push_back(text);
    }
}

double OrvantaMidiNotes::frequency(double note, double cents, double tuning)
{
    return OrvantaBinRules::noteFrequency(note, cents, tuning);
}

// 440 Hz gives 69 and 880 Hz gives 81; zero gives minus infinity.
double OrvantaMidiNotes::noteOfFrequency(double hz) { return 12 * std::log(hz / 440) / std::log(2.0) + 69; }

double OrvantaMidiNotes::binPosition(double hz, double rate, int n)
{
    return OrvantaBinRules::binPosition(hz, rate, n);
}

double OrvantaMidiNotes::binCentre(int k, double rate, int n) { return OrvantaBinRules::binCentre(k, rate, n); }

int OrvantaMidiNotes::bottomBin(double position) { return OrvantaBinRules::bottomBin(position); }

int OrvantaMidiNotes::topBin(double position) { return OrvantaBinRules::topBin(position); }

void OrvantaMidiNotes::binRange(double lowNote, double highNote, double rate, int n, int &lowBin, int &highBin)
{
    OrvantaBinRules::noteBins(lowNote, highNote, rate, n, lowBin, highBin);
}

} // namespace orvanta
