// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_BIN_RULES_H
#define ORVANTA_BIN_RULES_H

#include <cmath>
#include <limits>

namespace orvanta {

// Where frequencies fall among the bins of an n-point transform, and the
// one rounding rule every band of bins uses. The plugins compute their
// bands with these rules and a host labels their bins with the same ones,
// so both agree to the last bit. Header only: it needs no other part of
// the library.
class OrvantaBinRules
{
public:
    // The transform length of the pitch analyses: fine enough bins (about
    // 2.7 Hz at 44.1 kHz) to tell the lowest notes apart.
    static constexpr int pitchTransformLength = 16384;

    // Truncates toward zero into the int range; NaN gives 0 (a parameter or
    // a rate can make any double).
    static int truncateToInt(double value)
    {
        if (std::isnan(value)) return 0;
        if (value >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
        if (value <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
        return int(value);
    }

    // tuning × 2^((note − 69 + cents / 100) / 12)
    static double noteFrequency(double note, double cents = 0.0, double tuning = 440.0)
    {
        return tuning * std::pow(2.0, (note - 69.0 + cents / 100.0) / 12.0);
    }

    // Where hz falls among the bins of an n-point transform at a rate:
    // hz · n / rate, a fractional bin number.
    static double binPosition(double hz, double rate, int n) { return hz * n / rate; }

    // The width of a bin in single precision, as the bands' parameters are.
    static float binWidth(float rate, int n) { return rate / float(n); }

    // The centre frequency of bin k: (k + ½) · rate / n.
    static double binCentre(int k, double rate, int n) { return (k + 0.5) * rate / n; }

    // The bins of a band from its edges as fractional bin positions: the
    // bottom rounded down, the top up. The top is rounded up by 0.999, so
    // that an edge less than a thousandth of a bin above a bin (a rounding
    // error of the edge's frequency) stays in that bin.
    static int bottomBin(double position) { return truncateToInt(position); }
    static int topBin(double position) { return truncateToInt(position + 0.999); }

    // The bins of an n-point transform at a rate that cover the notes
    // lowNote .. highNote (at A4 = 440 Hz), by bottomBin and topBin.
    static void noteBins(double lowNote, double highNote, double rate, int n, int &lowBin, int &highBin)
    {
        lowBin = bottomBin(binPosition(noteFrequency(lowNote), rate, n));
        highBin = topBin(binPosition(noteFrequency(highNote), rate, n));
    }

    // A band given by bin numbers or in hertz, for an n-point transform at
    // a rate, before clamping: a frequency above 0 overrides its bin.
    static void bandBins(float rate, int n, float minFreq, float maxFreq, int &minBin, int &maxBin)
    {
        const float width = binWidth(rate, n);
        if (minFreq > 0) minBin = bottomBin(double(minFreq / width));
        if (maxFreq > 0) maxBin = topBin(double(maxFreq / width));
    }
};

} // namespace orvanta

#endif
