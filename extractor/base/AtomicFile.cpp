// SPDX-License-Identifier: GPL-2.0-or-later
#include "AtomicFile.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>

namespace orvanta::extract {

namespace {
// Writes to a hidden temporary file in the target's folder and renames it over the target at the
// end. The order is open, writing through the stream, close, commit; commit refuses unless close
// succeeded. Leaving at any earlier point lets the destructor remove the temporary file, with the
// target untouched. The counter and the process id keep temporary names apart between threads and
// processes.
std::atomic<unsigned long> counter{0};
}

AtomicFile::AtomicFile(const std::string &finalPath) : m_target(finalPath)
{
    const size_t slash = m_target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : m_target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    m_temporary = dir + "." + name + ".part-" + std::to_string(long(getpid())) + "-" + std::to_string(++counter);
}

AtomicFile::~AtomicFile()
{
    if (m_file) std::fclose(m_file);
    if (!m_committed) std::remove(m_temporary.c_str());
}

bool AtomicFile::write(const std::string &path, const std::string &bytes, std::string &error)
{
    AtomicFile file(path);
    if (!file.open()) {
        error = "cannot write " + path + ": " + file.failure();
        return false;
    }
    // Cleared so that a 0 after a short write means the system gave no reason, not that an older
    // error is reported.
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) == bytes.size();
    const std::string reason = written ? "" : errno ? std::strerror(errno) : "a write failed";
    if (!written || !file.close() || !file.commit()) {
        error = "cannot write " + path + ": " + (reason.empty() ? file.failure() : reason);
        return false;
    }
    return true;
}

bool AtomicFile::open()
{
    m_file = std::fopen(m_temporary.c_str(), "wb");
    if (!m_file) m_failureText = std::strerror(errno);
    return m_file != nullptr;
}

bool AtomicFile::close()
{
    if (!m_file) return false;
    // A failed write leaves its reason in errno, and the writes after it
    // (the flush below among them) fail the same way.
    const int earlier = errno;
    // The stream remembers a failed write even if the flush after it succeeds.
    const bool streamFailed = std::ferror(m_file) != 0;
    std::string reason;
    auto check = [&](bool done) {
        if (!done && reason.empty()) reason = std::strerror(errno);
    };
    check(std::fflush(m_file) == 0);
    // The data must reach the disk before commit renames the file, or a crash could leave the
    // final name on incomplete contents.
    check(fsync(fileno(m_file)) == 0);
    check(std::fclose(m_file) == 0);
    if (streamFailed && reason.empty()) reason = earlier ? std::strerror(earlier) : "a write failed";
    const bool ok = reason.empty();
    m_failureText = reason;
    // fclose gives up the stream even when it fails, so the destructor must not close it again.
    m_file = nullptr;
    m_closedOk = ok;
    return ok;
}

bool AtomicFile::commit()
{
    if (!m_closedOk || m_committed) return false;
    m_committed = std::rename(m_temporary.c_str(), m_target.c_str()) == 0;
    if (!m_committed) m_failureText = std::strerror(errno);
    return m_committed;
}

} // namespace orvanta::extract
