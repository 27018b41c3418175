// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_COLOUR_MAP_H
#define ORVANTA_COLOUR_MAP_H

namespace orvanta::extract {

// A perceptually uniform colour map, dark blue through green to yellow,
// for grids and their colour bars.
namespace ColourMap {

struct Rgb {
    unsigned char r, g, b;
};

// The colour of t in 0 … 1 (clamped; NaN is the lowest colour).
Rgb at(double t);

}

} // namespace orvanta::extract

#endif
