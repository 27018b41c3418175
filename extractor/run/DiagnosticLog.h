// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_DIAGNOSTIC_LOG_H
#define ORVANTA_DIAGNOSTIC_LOG_H

#include <cstdio>
#include <string>
#include <thread>

namespace orvanta::extract {

// Takes over the process's standard error while a run lasts, so that what
// plugins print (parameter changes, transform sizes) goes to a log file,
// and to the terminal as well when asked. The tool's own messages go to
// terminal(), the standard error as it was.
class DiagnosticLog
{
public:
    DiagnosticLog() = default;
    ~DiagnosticLog();
    DiagnosticLog(const DiagnosticLog &) = delete;
    DiagnosticLog &operator=(const DiagnosticLog &) = delete;

    // Starts capturing into logPath (appended to); false when it cannot.
    bool start(const std::string &logPath, bool echo);
    // Keeps the last runs' logs: PATH becomes PATH.1, PATH.1 PATH.2 ... up
    // to PATH.KEEP, the oldest dropped; the new run's log starts empty.
    static void rotate(const std::string &logPath, int keep);

    // Restores standard error and writes out what is still on its way.
    void stop();

    // Adds lines to a log file, and shows them on echo when it is given (the
    // lines of work done elsewhere, such as a cluster's tasks).
    static bool append(const std::string &logPath, const std::string &lines, FILE *echo);

    // The standard error as it was before start (stderr when not started).
    FILE *terminal() const { return m_savedStream ? m_savedStream : stderr; }

private:
    void copyLoop();

    int m_savedFd = -1;
    FILE *m_savedStream = nullptr;
    int m_logFd = -1;
    int m_pipeRead = -1;
    bool m_echo = false;
    std::thread m_copier;
};

} // namespace orvanta::extract

#endif
