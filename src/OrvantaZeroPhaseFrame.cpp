// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaZeroPhaseFrame.h"

bool OrvantaZeroPhaseFrame::configure(int length, int windowLength, const std::string &window)
{
    transformLength = length;
    transformer.setSize(length);
    // The window writes the same slots every block; the zeros between
    // them are written once here.
    if (ready()) transformer.zeroSignal();
    windower.setSize(windowLength);
    windower.makeWindow(window);
    return ready();
}

bool OrvantaZeroPhaseFrame::analyse(const float *input, int count)
{
    if (!ready()) return false;
    windower.windowNonCausal(transformer, input, count);
    transformer.doTransform();
    return true;
}
