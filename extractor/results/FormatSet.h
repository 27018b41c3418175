// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_FORMAT_SET_H
#define ORVANTA_FORMAT_SET_H

#include <string>
#include <utility>
#include <vector>

namespace orvanta::extract {

// The result formats a run writes, by name ("csv", "json" ...), in the
// order the formats are known: what --formats chooses. FormatTable makes
// them from names and knows the formats.
class FormatSet
{
public:
    FormatSet() = default;
    // The names in the order the formats are known (FormatTable makes them).
    explicit FormatSet(std::vector<std::string> chosen) : m_chosen(std::move(chosen)) {}

    bool has(const std::string &name) const;
    const std::vector<std::string> &names() const { return m_chosen; }

private:
    std::vector<std::string> m_chosen;
};

} // namespace orvanta::extract

#endif
