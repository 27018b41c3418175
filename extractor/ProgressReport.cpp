// SPDX-License-Identifier: GPL-2.0-or-later
#include "ProgressReport.h"

#include <unistd.h>

namespace orvanta::extract {

ProgressReport::ProgressReport(FILE *stream, Mode m, size_t count, Clock c, std::string name) :
    out(stream), mode(m), total(count), program(std::move(name))
{
    if (c) {
        clock = std::move(c);
    } else {
        const auto started = std::chrono::steady_clock::now();
        clock = [started] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    }
}

ProgressReport::Mode ProgressReport::modeFor(FILE *stream, bool quiet)
{
    if (quiet) return Mode::Quiet;
    return isatty(fileno(stream)) ? Mode::Live : Mode::Lines;
}

void ProgressReport::clearLine()
{
    if (mode == Mode::Live) std::fputs("\r\033[K", out);
}

void ProgressReport::drawLine()
{
    if (mode != Mode::Live) return;
    const double elapsed = clock();
    const size_t finished = doneCount + failedCount;
    std::fprintf(out, "\r\033[K%zu/%zu recordings: %zu done, %zu failed, %.2f h of audio", finished, total, doneCount,
                 failedCount, audioSeconds / 3600);
    if (elapsed > 0 && audioSeconds > 0) std::fprintf(out, ", %.0fx real time", audioSeconds / elapsed);
    // The time left from the audio still to do at the speed so far: a
    // count of recordings would weigh a short or skipped one as a long one.
    if (finished < total && expectedDone > 0 && expectedTotal > expectedDone) {
        const double left = elapsed / expectedDone * (expectedTotal - expectedDone);
        std::fprintf(out, ", %d:%02d left", int(left) / 60, int(left) % 60);
    }
    std::fflush(out);
}

void ProgressReport::expect(double totalSeconds)
{
    std::lock_guard<std::mutex> lock(mutex);
    expectedTotal = totalSeconds;
}

void ProgressReport::finished(const std::string &path, double seconds, bool upToDate, double expectedSeconds)
{
    std::lock_guard<std::mutex> lock(mutex);
    ++doneCount;
    if (!upToDate) audioSeconds += seconds;
    // A recording that was up to date took no time: it leaves what is to do.
    if (upToDate) expectedTotal -= expectedSeconds;
    else expectedDone += expectedSeconds;
    if (mode == Mode::Lines) {
        std::fprintf(out, "%s %s\n", upToDate ? "up to date" : "done", path.c_str());
        std::fflush(out);
    }
    drawLine();
}

void ProgressReport::failed(const std::string &path, const std::string &reason, double expectedSeconds)
{
    std::lock_guard<std::mutex> lock(mutex);
    ++failedCount;
    expectedDone += expectedSeconds;
    clearLine();
    std::fprintf(out, "%s: %s: %s\n", program.c_str(), path.c_str(), reason.c_str());
    std::fflush(out);
    drawLine();
}

void ProgressReport::close(size_t done, size_t upToDate, size_t failures, bool interrupted)
{
    std::lock_guard<std::mutex> lock(mutex);
    clearLine();
    if (mode == Mode::Quiet) return;
    const double elapsed = clock();
    std::fprintf(out, "%s%zu done, %zu up to date, %zu failed; %.1f s of audio in %.1f s\n",
                 interrupted ? "interrupted: " : "", done, upToDate, failures, audioSeconds, elapsed);
    std::fflush(out);
}

} // namespace orvanta::extract
