// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_BZIP2_STREAM_H
#define ORVANTA_BZIP2_STREAM_H

#include <bzlib.h>

#include <cstdio>
#include <string>

namespace orvanta::extract {

// Text compressed with bzip2 into a file as it comes, a megabyte at a
// time, so that a long recording's text is never held whole.
class Bzip2Stream
{
public:
    explicit Bzip2Stream(FILE *out);
    ~Bzip2Stream();
    Bzip2Stream(const Bzip2Stream &) = delete;
    Bzip2Stream &operator=(const Bzip2Stream &) = delete;

    Bzip2Stream &operator<<(const std::string &text);
    // Ends the stream; false with a reason when a write failed.
    bool close(std::string &error);

private:
    void flush();

    BZFILE *m_file = nullptr;
    int m_status = BZ_OK;
    std::string m_pending;
};

} // namespace orvanta::extract

#endif
