// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_ZERO_PHASE_FRAME_H
#define ORVANTA_ZERO_PHASE_FRAME_H

#include <string>

#include "OrvantaFft.h"
#include "OrvantaWindower.h"

namespace orvanta {

// The spectrum of one block windowed about its centre: the block's centre
// at time index 0 of a transform at least as long as the window, the rest
// of the transform zero, so that the phase of a symmetric block is zero.
class OrvantaZeroPhaseFrame
{
public:
    // A transform of transformLength points and a window of windowLength
    // in the named shape; false when the transform could not be made.
    bool configure(int transformLength, int windowLength, const std::string &window);

    // Windows count samples into the transform and transforms them; false
    // (nothing done) when the transform could not be made.
    bool analyse(const float *input, int count);

    bool ready() const { return m_transformLength > 0 && m_transformer.getSize() == m_transformLength; }
    const OrvantaFft &spectrum() const { return m_transformer; }

private:
    OrvantaFft m_transformer;
    OrvantaWindower m_windower;
    int m_transformLength = 0;
};

} // namespace orvanta

#endif
