// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaSmoother.h"

namespace orvanta {

// Smooths a sequence in place with a one-pole recursive filter, run backward, forward or both
// ways, and translates a numbered choice into that direction. The same number means different
// directions depending on whether the list offers "none".
OrvantaSmoother::Direction OrvantaSmoother::directionOfChoice(int choice, bool listHasNone)
{
    if (listHasNone) {
        switch (choice) {
        case 1:
            return Direction::Symmetric;
        case 2:
            return Direction::Forward;
        case 3:
            return Direction::Reverse;
        default:
            return Direction::None;
        }
    }
    switch (choice) {
    case 1:
        return Direction::Forward;
    case 2:
        return Direction::Reverse;
    default:
        return Direction::Symmetric;
    }
}

void OrvantaSmoother::smooth(std::vector<double> &values, double gain, Direction direction)
{
    const bool reverse = direction == Direction::Symmetric || direction == Direction::Reverse;
    const bool forward = direction == Direction::Symmetric || direction == Direction::Forward;
    const int n = int(values.size());
    const double keep = 1.0 - gain;
    if (reverse) {
        // Each value mixes with its already smoothed neighbour: with a gain of 0.5, {0, 0, 8}
        // becomes {2, 4, 8}.
        for (int i = n - 2; i >= 0; --i) values[i] = gain * values[i] + keep * values[i + 1];
    }
    if (forward) {
        // For Symmetric this pass works on the reverse pass's output.
        for (int i = 1; i < n; ++i) values[i] = gain * values[i] + keep * values[i - 1];
    }
}

} // namespace orvanta
