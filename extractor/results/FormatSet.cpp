// SPDX-License-Identifier: GPL-2.0-or-later
#include "FormatSet.h"

#include <algorithm>

namespace orvanta::extract {

// Compares names exactly, case included, scanning the short list from the front.
bool FormatSet::has(const std::string &name) const
{
    return std::find(m_chosen.begin(), m_chosen.end(), name) != m_chosen.end();
}

} // namespace orvanta::extract
