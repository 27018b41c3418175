#include "Transform.h"

#include <sstream>

std::string Transform::fingerprintText() const
{
    std::ostringstream out;
    out.precision(9);
    out << key << " v" << pluginVersion << " block " << block << " step " << step << " outputs";
    for (int i : outputIndices) out << ' ' << i;
    for (const auto &p : parameters) out << ' ' << p.first << '=' << p.second;
    return out.str();
}
