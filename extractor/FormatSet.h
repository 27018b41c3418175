// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_FORMAT_SET_H
#define ORVANTA_FORMAT_SET_H

#include <string>
#include <vector>

namespace orvanta::extract {

// The result formats a run writes, by name ("csv", "json" ...), in the
// order the formats are known: what --formats chooses.
class FormatSet
{
public:
    // The formats a run writes when none are named.
    static FormatSet defaults();

    // "csv,png": false with a message naming the known formats otherwise.
    static bool parse(const std::string &text, FormatSet &set, std::string &error);

    bool has(const std::string &name) const;
    const std::vector<std::string> &names() const { return m_chosen; }
    // "csv json png", as the completion record's fingerprint holds it.
    std::string text() const;

private:
    std::vector<std::string> m_chosen;
};

} // namespace orvanta::extract

#endif
