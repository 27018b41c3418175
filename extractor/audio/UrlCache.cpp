// SPDX-License-Identifier: GPL-2.0-or-later
#include "UrlCache.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

namespace orvanta::extract {

namespace fs = std::filesystem;

namespace {

// Copies are fetched and trimmed one at a time within the process.
std::mutex &cacheMutex()
{
    static std::mutex m;
    return m;
}

// Mixes each byte in by an exclusive or and a multiplication that wraps at 64 bits. The result
// becomes part of file names, so other constants would leave existing copies unfound.
uint64_t fnv1a(const std::string &text)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The address's extension ("?" and "#" parts aside), for the decoders
// that go by it.
std::string extensionOf(const std::string &address)
{
    const std::string path = address.substr(0, address.find_first_of("?#"));
    const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    // A dot before the last slash belongs to the host or a folder, not to the file: "a.b/c" has no
    // extension, "a.b/c.flac?x=1" has ".flac".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    // At most 8 characters with the dot, and only letters and digits after it, so that nothing
    // else from the address gets into a file name.
    const bool plain = ext.size() <= 8
                       && std::all_of(ext.begin() + 1, ext.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    return plain ? ext : "";
}

}

UrlCache::UrlCache(std::string folder, uint64_t maxBytes) : m_folder(std::move(folder)), m_maxBytes(maxBytes) {}

// The hash takes 16 hex digits, padded with zeros, and the terminating null makes 17.
std::string UrlCache::nameOf(const std::string &address, const RemoteSource::Validator &validator) const
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(fnv1a(address + "\n" + validator.text())));
    return (fs::path(m_folder) / (std::string(hex) + extensionOf(address))).string();
}

// The lock is held through the download, so a second thread asking for the same recording waits
// and then finds the copy. It also keeps two threads from writing the same partial file, whose
// name differs only by process.
bool UrlCache::localCopy(const std::string &address, const RemoteSource::Validator &validator, std::string &path,
                         std::string &error, const std::atomic<bool> *stop) const
{
    const std::lock_guard<std::mutex> lock(cacheMutex());
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    if (!fs::is_directory(m_folder, ec)) {
        error = "cannot make the cache folder " + m_folder;
        return false;
    }
    path = nameOf(address, validator);
    if (fs::is_regular_file(path, ec)) {
        // Used now: the last to go.
        fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
        return true;
    }
    if (!RemoteSource::download(address, path, error, stop)) return false;
    // The new copy is named as the one to keep, so it stays even when it alone exceeds the limit.
    trim(path);
    return true;
}

void UrlCache::trim(const std::string &keep) const
{
    struct Copy {
        fs::path path;
        fs::file_time_type used;
        uint64_t bytes;
    };
    std::vector<Copy> copies;
    uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Partial files may belong to a download under way in another process, so they are neither
        // counted nor removed.
        if (!it->is_regular_file(ec) || it->path().extension() == ".part") continue;
        const uint64_t bytes = it->file_size(ec);
        copies.push_back({it->path(), it->last_write_time(ec), bytes});
        total += bytes;
    }
    std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) { return a.used < b.used; });
    for (const Copy &c : copies) {
        // With a limit of 100 and copies of 60, 30 and 40, oldest first, the total of 130 falls to
        // 70 once the first is gone, and the rest stay.
        if (total <= m_maxBytes) break;
        if (c.path == keep) continue;
        // A copy that could not be removed still counts, so the next oldest goes instead.
        if (fs::remove(c.path, ec)) total -= c.bytes;
    }
}

bool UrlCache::parseSize(const std::string &text, uint64_t &bytes)
{
    if (text.empty()) return false;
    size_t used = 0;
    double value = 0;
    try {
        // stod stops at the first character that is not part of the number and leaves its position
        // in used: "1.5K" gives 1.5 and the unit "K", hence 1536 bytes.
        value = std::stod(text, &used);
    } catch (...) {
        return false;
    }
    const std::string unit = text.substr(used);
    double scale = 1;
    if (unit == "K" || unit == "k") scale = 1024.0;
    else if (unit == "M") scale = 1024.0 * 1024;
    else if (unit == "G") scale = 1024.0 * 1024 * 1024;
    else if (!unit.empty()) return false;
    const double b = value * scale;
    // stod also accepts "nan" and "inf". The negated comparison turns away NaN along with negative
    // sizes, and the upper bound turns away infinity and keeps the conversion to uint64_t in
    // range.
    if (!(b >= 0) || b > 1e18) return false;
    bytes = uint64_t(b);
    return true;
}

} // namespace orvanta::extract
