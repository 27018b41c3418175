// SPDX-License-Identifier: GPL-2.0-or-later
#include "AtomicFile.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>

namespace orvanta::extract {

namespace {
// Writes a file under a temporary name and renames it onto its target, so the target appears only
// once complete. The order is open, writing, close, commit; the destructor removes the temporary
// file unless commit succeeded. The counter is atomic so that objects made in several threads get
// different names.
std::atomic<unsigned long> counter{0};
}

AtomicFile::AtomicFile(const std::string &finalPath) : target(finalPath)
{
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // For \"out/a.csv\" this gives something like \"out/.a.csv.part-1234-1\". Staying in the
    // target's directory keeps the rename within one file system.
    temporary = dir + "." + name + ".part-" + std::to_string(long(getpid())) + "-" + std::to_string(++counter);
}

AtomicFile::~AtomicFile()
{
    if (file) std::fclose(file);
    if (!committed) std::remove(temporary.c_str());
}

bool AtomicFile::open()
{
    file = std::fopen(temporary.c_str(), "wb");
    if (!file) failureText = std::strerror(errno);
    return file != nullptr;
}

bool AtomicFile::close()
{
    if (!file) return false;
    // A failed write leaves its reason in errno, and the writes after it
    // (the flush below among them) fail the same way.
    const int earlier = errno;
    const bool streamFailed = std::ferror(file) != 0;
    std::string reason;
    // Keeps the first failure's reason; later steps still run, so the file is closed either way.
    auto check = [&](bool done) {
        if (!done && reason.empty()) reason = std::strerror(errno);
    };
    check(std::fflush(file) == 0);
    // Pushes the data to disk before commit can rename the file.
    check(fsync(fileno(file)) == 0);
    check(std::fclose(file) == 0);
    if (streamFailed && reason.empty()) reason = earlier ? std::strerror(earlier) : "a write failed";
    const bool ok = reason.empty();
    failureText = reason;
    file = nullptr;
    closedOk = ok;
    return ok;
}

bool AtomicFile::commit()
{
    if (!closedOk || committed) return false;
    // rename replaces an existing target in one step.
    committed = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!committed) failureText = std::strerror(errno);
    return committed;
}

} // namespace orvanta::extract
