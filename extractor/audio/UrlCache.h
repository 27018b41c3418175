// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_URL_CACHE_H
#define ORVANTA_URL_CACHE_H

#include <atomic>
#include <cstdint>
#include <string>

#include "RemoteSource.h"

namespace orvanta::extract {

// Local copies of recordings given by address, in a folder of bounded
// size: a copy is named after the address and what identifies its bytes
// (ETag, Last-Modified, length), so that a changed recording is fetched
// anew; the least recently used copies go first when the folder holds more
// than its size.
class UrlCache
{
public:
    UrlCache(std::string folder, uint64_t maxBytes);

    // The path of a whole local copy, fetched when there is none; false
    // with a reason when it cannot be fetched or kept.
    bool localCopy(const std::string &address, const RemoteSource::Validator &validator, std::string &path,
                   std::string &error, const std::atomic<bool> *stop = nullptr) const;

    // "500M", "2G", "1048576": false for anything else.
    static bool parseSize(const std::string &text, uint64_t &bytes);

private:
    std::string nameOf(const std::string &address, const RemoteSource::Validator &validator) const;
    // Removes the least recently used copies but keep until the folder fits.
    void trim(const std::string &keep) const;

    std::string m_folder;
    uint64_t m_maxBytes;
};

} // namespace orvanta::extract

#endif
