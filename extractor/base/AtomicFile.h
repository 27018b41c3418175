// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_ATOMIC_FILE_H
#define ORVANTA_ATOMIC_FILE_H

#include <cstdio>
#include <string>

namespace orvanta::extract {

// A file written under a temporary name beside its final one and renamed
// into place only when complete: readers see the whole file or none.
class AtomicFile
{
public:
    explicit AtomicFile(const std::string &finalPath);
    ~AtomicFile(); // removes the temporary file unless committed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // The whole file at once; false with "cannot write PATH: reason".
    static bool write(const std::string &path, const std::string &bytes, std::string &error);

    bool open();
    FILE *stream() { return m_file; }
    const std::string &path() const { return m_target; }

    // Closes the temporary file; false when anything written failed.
    bool close();
    // Why open, close or commit failed, in the system's words.
    const std::string &failure() const { return m_failureText; }
    // Renames the closed temporary file to the final name.
    bool commit();

private:
    std::string m_target;
    std::string m_temporary;
    FILE *m_file = nullptr;
    bool m_closedOk = false;
    bool m_committed = false;
    std::string m_failureText;
};

} // namespace orvanta::extract

#endif
