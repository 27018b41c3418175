// SPDX-License-Identifier: GPL-2.0-or-later
#include "WindowShape.h"

#include <algorithm>
#include <cctype>

namespace orvanta::extract {

namespace WindowShape {

namespace {

using Adapter = Vamp::HostExt::PluginInputDomainAdapter;

// Looks window names up in one fixed table, in which two names can share an adapter type.
// canonical takes a name in any letter case and reduces it to the first name listed for its type;
// typeOf then compares exactly, so it expects what canonical gave. Reordering the rows can change
// the canonical names.
struct Shape {
    const char *name;
    Type type;
};

// The first name of a type is its canonical one.
const Shape shapes[] = {
    {"rectangular", Adapter::RectangularWindow},
    {"bartlett", Adapter::BartlettWindow},
    {"triangular", Adapter::TriangularWindow},
    {"hamming", Adapter::HammingWindow},
    {"hanning", Adapter::HanningWindow},
    {"hann", Adapter::HannWindow},
    {"blackman", Adapter::BlackmanWindow},
    {"nuttall", Adapter::NuttallWindow},
    {"blackman-harris", Adapter::BlackmanHarrisWindow},
};

}

bool canonical(const std::string &name, std::string &shape)
{
    std::string lower = name;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for bytes beyond ASCII.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const Shape &s : shapes) {
        if (lower != s.name) continue;
        for (const Shape &first : shapes) {
            // For "Hann" the match is the hann row, whose type is also that of the earlier hanning
            // row, so shape becomes "hanning".
            if (first.type == s.type) {
                shape = first.name;
                return true;
            }
        }
    }
    return false;
}

Type typeOf(const std::string &shape)
{
    for (const Shape &s : shapes) {
        if (shape == s.name) return s.type;
    }
    return Adapter::HanningWindow;
}

std::string names()
{
    std::string out;
    for (const Shape &s : shapes) out += (out.empty() ? "" : ", ") + std::string(s.name);
    return out;
}

}

} // namespace orvanta::extract
