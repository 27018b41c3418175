// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_DURATION_TEXT_H
#define ORVANTA_DURATION_TEXT_H

#include <string>

namespace orvanta::extract {

// Lengths of audio as pages and pictures show them to a reader: to the
// hundredth of a second, "26.90 s" under a minute, then "4:26.90" and
// "1:02:03.46", as the time axes count minutes from a minute on and as
// --start and --duration read them back.
namespace DurationText {

std::string of(double seconds);

}

} // namespace orvanta::extract

#endif
