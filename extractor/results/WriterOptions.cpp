// SPDX-License-Identifier: GPL-2.0-or-later
#include "WriterOptions.h"

namespace orvanta::extract {

// Options at their defaults add nothing, and the others follow in a fixed order, so equal choices
// give equal text. csvGrids and linearAxis do not enter it.
std::string WriterOptions::fingerprintText() const
{
    std::string text;
    if (csvSeparator != ',') text += std::string(" csv-separator ") + csvSeparator;
    if (csvDigits > 0) text += " csv-digits " + std::to_string(csvDigits);
    if (csvSampleTiming) text += " csv-sample-timing";
    if (csvEndTimes) text += " csv-end-times";
    if (csvFillEnds) text += " csv-fill-ends";
    if (labValues) text += " lab-values";
    return text;
}

} // namespace orvanta::extract
