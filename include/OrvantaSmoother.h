// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_SMOOTHER_H
#define ORVANTA_SMOOTHER_H

#include <vector>

namespace orvanta {

// One-pole exponential smoothing of a sequence, in place: the gain weights
// the new value and (1 - gain) the neighbour already smoothed. The reverse
// pass runs first when both directions are asked for.
class OrvantaSmoother
{
public:
    // The passes to run, in the order of the plugins' "Filter method"
    // choices (one without "None" starts at Symmetric).
    enum class Direction { None, Symmetric, Forward, Reverse };

    // The direction of a "Filter method" choice: None, Symmetric, Forward,
    // Reverse from 0, or from Symmetric when the list has no None; a choice
    // outside the list is the list's first.
    static Direction directionOfChoice(int choice, bool listHasNone);

    static void smooth(std::vector<double> &values, double gain, Direction direction);
};

} // namespace orvanta

#endif
