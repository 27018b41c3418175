// SPDX-License-Identifier: GPL-2.0-or-later
#include "ProgressReport.h"

#include <unistd.h>

namespace orvanta::extract {

// The clock gives seconds since the start. A caller may pass its own; otherwise time counts from
// construction.
ProgressReport::ProgressReport(FILE *stream, Mode m, size_t count, Clock c, std::string name) :
    m_out(stream), m_mode(m), m_total(count), m_program(std::move(name))
{
    if (c) {
        m_clock = std::move(c);
    } else {
        const auto started = std::chrono::steady_clock::now();
        m_clock = [started] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    }
}

ProgressReport::Mode ProgressReport::modeFor(FILE *stream, bool quiet)
{
    if (quiet) return Mode::Quiet;
    // A terminal gets one line redrawn in place; a pipe or a file gets a plain line for each
    // recording.
    return isatty(fileno(stream)) ? Mode::Live : Mode::Lines;
}

void ProgressReport::clearLine()
{
    // Returns to the start of the line and erases to its end; other modes have no live line to
    // clear.
    if (m_mode == Mode::Live) std::fputs("\r\033[K", m_out);
}

// Takes no lock: it reads the counters, so callers must hold m_mutex, as finished(), failed() and
// notice() do.
void ProgressReport::drawLine()
{
    if (m_mode != Mode::Live) return;
    const double elapsed = m_clock();
    const size_t finished = m_doneCount + m_failedCount;
    std::fprintf(m_out, "\r\033[K%zu/%zu recordings: %zu done, %zu failed, %.2f h of audio", finished, m_total, m_doneCount,
                 m_failedCount, m_audioSeconds / 3600);
    // Left out until some audio has been analysed, which also avoids a division by zero.
    if (elapsed > 0 && m_audioSeconds > 0) std::fprintf(m_out, ", %.0fx real time", m_audioSeconds / elapsed);
    // The time left from the audio still to do at the speed so far: a
    // count of recordings would weigh a short or skipped one as a long one.
    if (finished < m_total && m_expectedDone > 0 && m_expectedTotal > m_expectedDone) {
        // With 200 of 600 expected seconds done in 50 s, this gives 50 / 200 * 400 = 100 s, shown
        // as "1:40 left". Minutes run on past 59.
        const double left = elapsed / m_expectedDone * (m_expectedTotal - m_expectedDone);
        std::fprintf(m_out, ", %d:%02d left", int(left) / 60, int(left) % 60);
    }
    std::fflush(m_out);
}

void ProgressReport::expect(double totalSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Must be the sum of the expectedSeconds that finished() and failed() will be given, or the
    // time left comes out wrong.
    m_expectedTotal = totalSeconds;
}

void ProgressReport::finished(const std::string &path, double seconds, bool upToDate, double expectedSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_doneCount;
    // Recordings that were up to date stay out of the audio total, so the speed reflects analysed
    // audio.
    if (!upToDate) m_audioSeconds += seconds;
    // A recording that was up to date took no time: it leaves what is to do.
    if (upToDate) m_expectedTotal -= expectedSeconds;
    else m_expectedDone += expectedSeconds;
    if (m_mode == Mode::Lines) {
        std::fprintf(m_out, "%s %s\n", upToDate ? "up to date" : "done", path.c_str());
        std::fflush(m_out);
    }
    drawLine();
}

// A line of its own above the live line, which is drawn again below it.
void ProgressReport::say(const std::string &line)
{
    // Runs with m_mutex already held by failed() or notice() and must not lock it again. It does
    // not look at the mode, so failures and warnings are printed even when quiet.
    clearLine();
    std::fprintf(m_out, "%s: %s\n", m_program.c_str(), line.c_str());
    std::fflush(m_out);
    drawLine();
}

void ProgressReport::failed(const std::string &path, const std::string &reason, double expectedSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_failedCount;
    // A failed recording counts as dealt with, so the time left no longer includes it.
    m_expectedDone += expectedSeconds;
    say(path + ": " + reason);
}

void ProgressReport::notice(const std::string &path, const std::string &message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    say("warning: " + path + ": " + message);
}

// Takes its counts from the caller, because m_doneCount lumps analysed and up-to-date recordings
// together. The audio total and the elapsed time are this object's own.
void ProgressReport::close(size_t done, size_t upToDate, size_t failures, size_t passedOver, bool interrupted)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The live line is wiped first so that the summary takes its place.
    clearLine();
    if (m_mode == Mode::Quiet) return;
    const double elapsed = m_clock();
    std::string others;
    if (passedOver > 0) {
        others = ", passed over " + std::to_string(passedOver)
                 + (passedOver == 1 ? " file that is not audio" : " files that are not audio");
    }
    std::fprintf(m_out, "%s%zu done, %zu up to date, %zu failed%s; %.1f s of audio in %.1f s\n",
                 interrupted ? "interrupted: " : "", done, upToDate, failures, others.c_str(), m_audioSeconds, elapsed);
    std::fflush(m_out);
}

} // namespace orvanta::extract
