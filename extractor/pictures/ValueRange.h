// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_VALUE_RANGE_H
#define ORVANTA_VALUE_RANGE_H

#include <string>
#include <vector>

namespace orvanta::extract {

// The span of values a colour map covers, chosen so that a few outliers
// cannot take it over: decibels reach 100 dB below the greatest value
// (however far below the lowest lies), other values run from the 1st to the
// 99.9th percentile of the finite ones. Values of none below 0 that span
// many powers of ten (linear power, as other hosts' spectra give it) are
// coloured by their decibels, 10 log10 v, over the 100 dB below the
// greatest, as a linear map would draw all but their peaks in its darkest
// colour.
struct ValueRange {
    double low = 0;
    double high = 1;
    // low and high are decibels of the values (10 log10 v).
    bool powerDecibels = false;

    static constexpr double decibelSpan = 100;

    static ValueRange of(const std::vector<float> &values, bool decibels);
    // For a grid: as of, or in decibels of the values when they span
    // decades.
    static ValueRange forGrid(const std::vector<float> &values, bool decibels);
    // None below 0, and over half of them below a hundredth of the 99.9th
    // percentile: on a linear map, in its lowest hundredth.
    static bool spansDecades(const std::vector<float> &values);

    // Where v lies, 0 at low and 1 at high (outside: beyond 0 … 1).
    double position(double v) const;
    // The colour bar's unit for values in this one.
    std::string unit(const std::string &valueUnit) const;
};

} // namespace orvanta::extract

#endif
