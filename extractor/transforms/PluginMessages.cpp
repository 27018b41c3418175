// SPDX-License-Identifier: GPL-2.0-or-later
#include "PluginMessages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <vector>

namespace orvanta::extract {

namespace {

// Catches what is written to descriptor 2 by pointing it at a buffer file for the length of a
// call, and passes such text on later, line by line. This mutex guards both the descriptor and the
// buffer. It is not recursive, so a captured call must not itself start a capture, nor forward
// text unless a Collector is active on its thread.
std::mutex captureMutex;
// Null means forward writes to the standard error. The string belongs to whoever made the
// Collector.
thread_local std::string *collected = nullptr;

// A file in memory, kept for the process: what a call writes lands here.
int bufferFd()
{
    static const int fd = [] {
        int f = memfd_create("orvanta-plugin-messages", MFD_CLOEXEC);
        if (f < 0) {
            FILE *t = std::tmpfile();
            // Closing the stream closes its own descriptor, so a duplicate keeps the file open.
            f = t ? dup(fileno(t)) : -1;
            if (t) std::fclose(t);
        }
        return f;
    }();
    return fd;
}

void flushStandardError()
{
    std::cerr.flush();
    std::clog.flush();
    std::fflush(stderr);
}

std::string drain(int fd)
{
    std::string text;
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size > 0) {
        text.resize(size_t(size));
        const ssize_t got = pread(fd, &text[0], text.size(), 0);
        text.resize(got > 0 ? size_t(got) : 0);
    }
    // Should the buffer not empty, the next capture repeats this text:
    // a repeated log line, nothing worse.
    if (ftruncate(fd, 0) == 0) lseek(fd, 0, SEEK_SET);
    return text;
}

}

std::string PluginMessages::capture(const std::function<void()> &call)
{
    std::lock_guard<std::mutex> lock(captureMutex);
    const int buffer = bufferFd();
    // Text buffered earlier must reach the real standard error before the switch; the second flush
    // puts the call's own text in the buffer before the switch back.
    flushStandardError();
    const int saved = buffer < 0 ? -1 : dup(2);
    // Without a buffer or a saved descriptor the call still runs, only uncaught.
    if (saved < 0) {
        call();
        return "";
    }
    dup2(buffer, 2);
    call();
    flushStandardError();
    dup2(saved, 2);
    close(saved);
    return drain(buffer);
}

// Remembering the previous target lets collectors nest; they must end in reverse order, on the
// thread that made them.
PluginMessages::Collector::Collector(std::string &into) : m_previous(collected) { collected = &into; }

PluginMessages::Collector::~Collector() { collected = m_previous; }

void PluginMessages::forward(const std::string &prefix, const std::string &text)
{
    if (text.empty()) return;
    if (collected) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") != std::string::npos) *collected += prefix + line + "\n";
        }
        return;
    }
    // Not while another call's capture has the standard error.
    std::lock_guard<std::mutex> lock(captureMutex);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        const std::string whole = prefix + line + "\n";
        if (::write(2, whole.data(), whole.size()) < 0) {
            // The log lost a line; the results do not depend on it.
        }
    }
}

// "a", a blank line and "  b" become "a; b".
std::string PluginMessages::oneLine(const std::string &text)
{
    std::istringstream lines(text);
    std::string line, out;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        out += (out.empty() ? "" : "; ") + line.substr(start);
    }
    return out;
}

} // namespace orvanta::extract
