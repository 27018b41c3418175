// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_TRANSFORM_TIME_H
#define ORVANTA_TRANSFORM_TIME_H

#include <string>

namespace orvanta::extract {

// A transform's start or duration as transforms files write it: seconds
// ("1.5", " 0.000000000" as Vamp hosts save a time in XML) or an XML Schema
// duration ("PT1M30.5S", as they save it in RDF).
namespace TransformTime {

// False for anything else, and for a time below 0.
bool parse(const std::string &text, double &seconds);

}

} // namespace orvanta::extract

#endif
