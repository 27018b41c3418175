// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_REMOTE_SOURCE_H
#define ORVANTA_REMOTE_SOURCE_H

#include <atomic>
#include <string>

namespace orvanta::extract {

// A recording given as an http:// or https:// address. FFmpeg's protocols
// read it as they read a file; what the server says of it (its length,
// ETag and Last-Modified, from a HEAD request) tells whether results made
// from it are still current; it can be fetched whole into a cache.
class RemoteSource
{
public:
    // What the server says identifies the recording's bytes.
    struct Validator {
        long long length = -1; // -1: not given
        std::string etag;
        std::string lastModified;

        // Whether anything identifies the bytes: without it the results
        // cannot be known to be current and are redone.
        bool known() const { return !etag.empty() || !lastModified.empty(); }
        // "length 4410044 etag "abc"": what the results' fingerprint holds.
        std::string text() const;
    };

    static bool isAddress(const std::string &path);

    // A HEAD request, following redirects; false with a reason when the
    // server cannot be reached or refuses ("the server answers 404").
    static bool check(const std::string &address, Validator &validator, std::string &error);

    // The whole body into a file (written whole: a temporary name, then
    // the name given); false with a reason. A set stop flag abandons it.
    static bool download(const std::string &address, const std::string &path, std::string &error,
                         const std::atomic<bool> *stop = nullptr);
};

} // namespace orvanta::extract

#endif
