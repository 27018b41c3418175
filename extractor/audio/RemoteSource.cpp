// SPDX-License-Identifier: GPL-2.0-or-later
#include "RemoteSource.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

namespace orvanta::extract {

namespace {

// Seconds to reach a server before giving up on it.
constexpr long connectSeconds = 30;
// Seconds a server that was reached may send nothing before it is given up
// on: one that accepts and never answers would hold a recording for ever.
constexpr long silentSeconds = 30;

// curl_global_init sets up state for the whole process, while handles are made by several fetches
// at once, so call_once lets one thread run it and holds the others until it is done.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Makes a handle with the options that check and download share; each then adds its own before
// performing. The result is empty when curl_easy_init fails, so callers test it first.
Easy easyFor(const std::string &address)
{
    initialiseOnce();
    Easy easy(curl_easy_init());
    if (!easy) return easy;
    CURL *c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectSeconds);
    // These two work as a pair: a transfer slower than 1 byte per second for silentSeconds ends
    // with CURLE_OPERATION_TIMEDOUT. There is no limit on the total time, so a long recording may
    // take as long as it needs while bytes keep coming.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, silentSeconds);
    // Several recordings are fetched at once: no signals for time-outs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "orvanta-extract");
    return easy;
}

std::string trimmed(std::string s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t start = 0;
    while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start]))) ++start;
    return s.substr(start);
}

bool startsWithNoCase(const std::string &line, const std::string &prefix)
{
    if (line.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// libcurl calls this once per header line, with no terminating null, so the line is built from its
// length. Names are matched without regard to case, as HTTP defines them; an ETag keeps its quotes
// and loses only the surrounding white space and line end. Returning anything but the full size
// would abort the transfer.
size_t headerLine(char *data, size_t size, size_t count, void *user)
{
    auto *v = static_cast<RemoteSource::Validator *>(user);
    const std::string line(data, size * count);
    // A redirect's headers come first: the last response's count.
    if (line.rfind("HTTP/", 0) == 0) *v = RemoteSource::Validator();
    else if (startsWithNoCase(line, "etag:")) v->etag = trimmed(line.substr(5));
    else if (startsWithNoCase(line, "last-modified:")) v->lastModified = trimmed(line.substr(14));
    return size * count;
}

// Turns the outcome of curl_easy_perform into success or a reason, for both kinds of request.
bool finished(CURL *c, CURLcode code, std::string &error)
{
    // The connect time stays 0 until a connection is made, which tells a server that fell silent
    // from one that was never reached, as both end in the same time-out code.
    curl_off_t connected = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
    if (code == CURLE_OPERATION_TIMEDOUT && connected > 0) {
        error = "the server sent nothing for " + std::to_string(silentSeconds) + " s";
        return false;
    }
    if (code != CURLE_OK) {
        error = std::string("cannot reach the server: ") + curl_easy_strerror(code);
        return false;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // To libcurl a 404 is a completed transfer with CURLE_OK, so the status has to be tested here.
    // In a download the error page has by then been written to the partial file, which the caller
    // removes.
    if (status >= 400) {
        error = "the server answers " + std::to_string(status);
        return false;
    }
    return true;
}

// What the two callbacks of a download share; it lives on the stack of download, which outlasts
// the transfer.
struct Download {
    FILE *file = nullptr;
    const std::atomic<bool> *stop = nullptr;
};

// fwrite counts items, libcurl expects bytes, hence the product. A short write, as on a full disk,
// returns less than was offered and makes libcurl end the transfer.
size_t bodyPart(char *data, size_t size, size_t count, void *user)
{
    auto *d = static_cast<Download *>(user);
    return std::fwrite(data, size, count, d->file) * size;
}

// A result other than 0 makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK, which download
// reports as "interrupted".
int stillWanted(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *d = static_cast<Download *>(user);
    return d->stop && d->stop->load() ? 1 : 0;
}

}

// UrlCache also hashes this text into the names of its copies, so a change of its form makes
// existing copies go unfound.
std::string RemoteSource::Validator::text() const
{
    std::string out = "length " + std::to_string(length);
    if (!etag.empty()) out += " etag " + etag;
    if (!lastModified.empty()) out += " last-modified " + lastModified;
    return out;
}

bool RemoteSource::isAddress(const std::string &path)
{
    return startsWithNoCase(path, "http://") || startsWithNoCase(path, "https://");
}

bool RemoteSource::check(const std::string &address, Validator &validator, std::string &error)
{
    Easy easy = easyFor(address);
    if (!easy) {
        error = "cannot reach the server: no connection could be made";
        return false;
    }
    CURL *c = easy.get();
    validator = Validator();
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, headerLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &validator);
    if (!finished(c, curl_easy_perform(c), error)) return false;
    curl_off_t length = -1;
    // Read after the transfer, since headerLine replaces the whole validator at each status line
    // and would wipe a length set earlier. It stays -1 when the server gives none.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) validator.length = length;
    return true;
}

bool RemoteSource::download(const std::string &address, const std::string &path, std::string &error,
                            const std::atomic<bool> *stop)
{
    Easy easy = easyFor(address);
    if (!easy) {
        error = "cannot reach the server: no connection could be made";
        return false;
    }
    // Another process may fetch the same copy at the same time.
    const std::string partial = path + "." + std::to_string(getpid()) + ".part";
    Download d;
    d.file = std::fopen(partial.c_str(), "wb");
    if (!d.file) {
        error = "cannot write " + partial;
        return false;
    }
    d.stop = stop;
    CURL *c = easy.get();
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, bodyPart);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, stillWanted);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &d);
    // libcurl calls the progress function only when this is 0, so without it the stop flag would
    // go unnoticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(c);
    // fclose writes out what is still buffered, so a full disk may show only here. It also comes
    // before the partial file is removed or renamed.
    const bool written = std::fclose(d.file) == 0;
    std::error_code ec;
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        std::filesystem::remove(partial, ec);
        error = "interrupted";
        return false;
    }
    if (!finished(c, code, error) || !written) {
        if (error.empty()) error = "cannot write " + partial;
        std::filesystem::remove(partial, ec);
        return false;
    }
    // The partial file lies in the same folder as path, so the rename stays within one file system
    // and replaces a copy that another process finished first.
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        error = "cannot write " + path + ": " + ec.message();
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}

} // namespace orvanta::extract
