// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_FEATURE_TIME_H
#define ORVANTA_FEATURE_TIME_H

#include <vamp-hostsdk/RealTime.h>

namespace orvanta::extract {

// A feature's time in seconds, for drawing.
inline double featureSeconds(const Vamp::RealTime &t) { return double(t.sec) + double(t.nsec) * 1e-9; }

} // namespace orvanta::extract

#endif
