// SPDX-License-Identifier: GPL-2.0-or-later
#include "Bzip2Stream.h"

namespace orvanta::extract {

namespace {

// Gathers text in m_pending and hands it to bzip2 once at least this many bytes are waiting, or
// when close flushes the rest. m_status keeps the first write error, after which flush compresses
// nothing more; only close reports it, so callers must end with close.
constexpr size_t chunk = size_t(1) << 20;

}

Bzip2Stream::Bzip2Stream(FILE *out) { m_file = BZ2_bzWriteOpen(&m_status, out, 9, 0, 0); }

Bzip2Stream::~Bzip2Stream()
{
    if (!m_file) return;
    int status = BZ_OK;
    // Reached only without a close: the stream is abandoned, leaving its compressed data
    // incomplete.
    BZ2_bzWriteClose(&status, m_file, 1, nullptr, nullptr);
}

Bzip2Stream &Bzip2Stream::operator<<(const std::string &text)
{
    m_pending += text;
    if (m_pending.size() >= chunk) flush();
    return *this;
}

void Bzip2Stream::flush()
{
    if (m_file && m_status == BZ_OK && !m_pending.empty())
        BZ2_bzWrite(&m_status, m_file, m_pending.data(), int(m_pending.size()));
    // Cleared even after an error, so that text nobody can write does not pile up.
    m_pending.clear();
}

bool Bzip2Stream::close(std::string &error)
{
    flush();
    if (!m_file) {
        error = "cannot start the bzip2 stream";
        return false;
    }
    const bool written = m_status == BZ_OK;
    int status = BZ_OK;
    BZ2_bzWriteClose(&status, m_file, written ? 0 : 1, nullptr, nullptr);
    // Keeps the destructor from closing the stream a second time.
    m_file = nullptr;
    if (!written || status != BZ_OK) {
        error = "cannot write the compressed session (bzip2 error " + std::to_string(written ? status : m_status) + ")";
        return false;
    }
    return true;
}

} // namespace orvanta::extract
