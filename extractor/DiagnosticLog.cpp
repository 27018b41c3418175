// SPDX-License-Identifier: GPL-2.0-or-later
#include "DiagnosticLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

namespace orvanta::extract {

DiagnosticLog::~DiagnosticLog()
{
    stop();
}

bool DiagnosticLog::start(const std::string &logPath, bool echoToTerminal)
{
    echo = echoToTerminal;
    logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd < 0) return false;
    int fds[2];
    if (pipe(fds) != 0) {
        ::close(logFd);
        logFd = -1;
        return false;
    }
    // What was buffered before the switch still goes to the terminal, not into the log.
    std::fflush(stderr);
    std::cerr.flush();
    savedFd = dup(2);
    fcntl(savedFd, F_SETFD, FD_CLOEXEC);
    savedStream = fdopen(savedFd, "w");
    // Descriptor 2 becomes the pipe's write end. The spare one is closed next, since the copier
    // sees the end only when no write end is left.
    dup2(fds[1], 2);
    ::close(fds[1]);
    pipeRead = fds[0];
    // The thread starts last because it uses logFd, pipeRead and savedStream without a lock.
    copier = std::thread(&DiagnosticLog::copyLoop, this);
    return true;
}

bool DiagnosticLog::append(const std::string &logPath, const std::string &lines, FILE *echoTo)
{
    if (echoTo && !lines.empty()) std::fwrite(lines.data(), 1, lines.size(), echoTo);
    const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // One write in append mode keeps the lines together at the file's end; a short write counts as
    // failure. Empty lines still create the file.
    const bool ok = lines.empty() || ::write(fd, lines.data(), lines.size()) == ssize_t(lines.size());
    return ::close(fd) == 0 && ok;
}

void DiagnosticLog::copyLoop()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeRead, buffer, sizeof buffer);
        if (n <= 0) break;
        if (write(logFd, buffer, size_t(n)) < 0) {
            // A full disk loses log lines, never results.
        }
        if (echo) {
            std::fwrite(buffer, 1, size_t(n), savedStream);
            std::fflush(savedStream);
        }
    }
}

void DiagnosticLog::stop()
{
    // Makes a second call do nothing, so the destructor can follow an explicit stop().
    if (savedFd < 0) return;
    std::fflush(stderr);
    std::cerr.flush();
    dup2(savedFd, 2);   // closes the pipe's last write end: the copier ends
    // The copier may still be emptying the pipe, so its descriptors and stream are closed only
    // after the join.
    copier.join();
    ::close(pipeRead);
    ::close(logFd);
    std::fclose(savedStream);   // also closes savedFd
    savedStream = nullptr;
    savedFd = -1;
    pipeRead = logFd = -1;
}

} // namespace orvanta::extract
