// SPDX-License-Identifier: GPL-2.0-or-later
#include "DiagnosticLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace orvanta::extract {

// Sends file descriptor 2 through a pipe, which a thread drains into the log and, when echo is on,
// to the earlier standard error. start sets up the descriptors and the thread, copyLoop runs until
// the pipe ends, and stop puts everything back; it does nothing when no capture is running, so
// calling it twice is harmless. rotate and append need no capture.
DiagnosticLog::~DiagnosticLog() { stop(); }

bool DiagnosticLog::start(const std::string &logPath, bool echoToTerminal)
{
    m_echo = echoToTerminal;
    m_logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (m_logFd < 0) return false;
    int fds[2];
    if (pipe(fds) != 0) {
        ::close(m_logFd);
        m_logFd = -1;
        return false;
    }
    // Text buffered before the switch would otherwise come out through the pipe and land in the
    // log.
    std::fflush(stderr);
    std::cerr.flush();
    m_savedFd = dup(2);
    fcntl(m_savedFd, F_SETFD, FD_CLOEXEC);
    m_savedStream = fdopen(m_savedFd, "w");
    dup2(fds[1], 2);
    ::close(fds[1]);
    m_pipeRead = fds[0];
    m_copier = std::thread(&DiagnosticLog::copyLoop, this);
    return true;
}

void DiagnosticLog::rotate(const std::string &logPath, int keep)
{
    // From the highest number down, so that no log is overwritten before it has moved: with keep
    // 2, PATH.1 becomes PATH.2, then PATH becomes PATH.1. A missing file only makes its rename
    // fail, which is ignored.
    for (int n = keep; n >= 1; --n) {
        const std::string from = n == 1 ? logPath : logPath + "." + std::to_string(n - 1);
        std::rename(from.c_str(), (logPath + "." + std::to_string(n)).c_str());
    }
}

bool DiagnosticLog::append(const std::string &logPath, const std::string &lines, FILE *echoTo)
{
    if (echoTo && !lines.empty()) std::fwrite(lines.data(), 1, lines.size(), echoTo);
    const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = lines.empty() || ::write(fd, lines.data(), lines.size()) == ssize_t(lines.size());
    return ::close(fd) == 0 && ok;
}

void DiagnosticLog::copyLoop()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_pipeRead, buffer, sizeof buffer);
        if (n <= 0) break;
        if (write(m_logFd, buffer, size_t(n)) < 0) {
            // A full disk loses log lines, never results.
        }
        if (m_echo) {
            std::fwrite(buffer, 1, size_t(n), m_savedStream);
            std::fflush(m_savedStream);
        }
    }
}

void DiagnosticLog::stop()
{
    if (m_savedFd < 0) return;
    std::fflush(stderr);
    std::cerr.flush();
    dup2(m_savedFd, 2); // closes the pipe's last write end: the copier ends
    // The copier uses the log and the saved stream until it ends, so both are closed after the
    // join.
    m_copier.join();
    ::close(m_pipeRead);
    ::close(m_logFd);
    std::fclose(m_savedStream); // also closes savedFd
    m_savedStream = nullptr;
    m_savedFd = -1;
    m_pipeRead = m_logFd = -1;
}

} // namespace orvanta::extract
