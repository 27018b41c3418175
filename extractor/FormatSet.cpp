// SPDX-License-Identifier: GPL-2.0-or-later
#include "FormatSet.h"

#include <algorithm>

#include "ResultFormat.h"

namespace orvanta::extract {

FormatSet FormatSet::defaults()
{
    FormatSet set;
    for (const ResultFormat &f : ResultFormat::all()) {
        if (f.byDefault) set.m_chosen.push_back(f.name);
    }
    return set;
}

bool FormatSet::parse(const std::string &text, FormatSet &set, std::string &error)
{
    std::vector<std::string> wanted;
    size_t start = 0;
    // The bound includes the end of the text, so "csv," gives "csv" and an empty name, and an
    // empty text gives one empty name; these are checked like the others.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        wanted.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::string known;
    for (const ResultFormat &f : ResultFormat::all()) known += (known.empty() ? "" : ", ") + f.name;
    // All names are checked before set is touched, so a failed parse leaves the caller's choice as
    // it was.
    for (const std::string &w : wanted) {
        if (!ResultFormat::named(w)) {
            error = "--formats takes a list of " + known + " (such as csv,png); not '" + w + "'";
            return false;
        }
    }
    set.m_chosen.clear();
    // Walking the known formats rather than the wanted ones drops duplicates and fixes the order:
    // "png,csv,png" and "csv,png" give the same set, and so the same text().
    for (const ResultFormat &f : ResultFormat::all()) {
        if (std::find(wanted.begin(), wanted.end(), f.name) != wanted.end()) set.m_chosen.push_back(f.name);
    }
    return true;
}

bool FormatSet::has(const std::string &name) const
{
    return std::find(m_chosen.begin(), m_chosen.end(), name) != m_chosen.end();
}

std::string FormatSet::text() const
{
    std::string out;
    for (const std::string &n : m_chosen) out += (out.empty() ? "" : " ") + n;
    return out;
}

} // namespace orvanta::extract
