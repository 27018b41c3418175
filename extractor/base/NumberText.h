// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_NUMBER_TEXT_H
#define ORVANTA_NUMBER_TEXT_H

#include <cstdint>
#include <string>

#include <vamp-hostsdk/RealTime.h>

namespace orvanta::extract {

// Numbers as result files write them.
namespace NumberText {

// The shortest text that reads back as the same float ("nan", "inf" and
// "-inf" for the others).
std::string shortest(float value);
std::string shortest(double value);
// The same text appended, for writers of many numbers.
void appendShortest(std::string &out, float value);

// Seconds with nine decimals: a Vamp time to the nanosecond.
std::string seconds(const Vamp::RealTime &t);

// A count of a noun with a regular plural: "1 recording", "2 recordings",
// "0 recordings".
std::string counted(uint64_t count, const std::string &noun);

}

} // namespace orvanta::extract

#endif
