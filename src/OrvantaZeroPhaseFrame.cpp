// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaZeroPhaseFrame.h"

namespace orvanta {

bool OrvantaZeroPhaseFrame::configure(int length, int windowLength, const std::string &window)
{
    m_transformLength = length;
    m_transformer.setSize(length);
    // The window writes the same slots every block; the zeros between
    // them are written once here.
    if (ready()) m_transformer.zeroSignal();
    m_windower.setSize(windowLength);
    m_windower.makeWindow(window);
    return ready();
}

bool OrvantaZeroPhaseFrame::analyse(const float *input, int count)
{
    if (!ready()) return false;
    m_windower.windowNonCausal(m_transformer, input, count);
    m_transformer.doTransform();
    return true;
}

} // namespace orvanta
