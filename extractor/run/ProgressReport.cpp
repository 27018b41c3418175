// SPDX-License-Identifier: GPL-2.0-or-later
#include "ProgressReport.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace orvanta::extract {

namespace {

// The recordings in progress the live line names; the rest are counted.
const size_t namedAtMost = 3;

std::string fileName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string format(const char *pattern, double value)
{
    // The pattern must hold exactly one conversion for a double; a longer result is cut to 63
    // characters.
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// At most columns characters, not cut inside a UTF-8 sequence.
std::string fitted(std::string text, int columns)
{
    // A width of 0 or less means no limit.
    if (columns <= 0) return text;
    size_t count = 0, at = 0;
    for (; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. The loop stops on
        // the first byte of the character that no longer fits, so the cut falls between
        // characters.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (++count > size_t(columns)) break;
    }
    text.resize(at);
    return text;
}

}

ProgressReport::ProgressReport(FILE *stream, Mode m, size_t count, Clock c, std::string name)
    : m_out(stream), m_mode(m), m_total(count), m_program(std::move(name))
{
    // A clock passed in must give seconds; the default counts from construction on the steady
    // clock, which changes to the system time do not disturb.
    if (c) {
        m_clock = std::move(c);
    } else {
        const auto begun = std::chrono::steady_clock::now();
        m_clock = [begun] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(); };
    }
    // A line longer than the terminal wraps, and the next one no longer
    // overwrites it: it is cut one column short of the width.
    winsize size{};
    if (m_mode == Mode::Live && ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
        m_columns = size.ws_col - 1;
    }
}

ProgressReport::Mode ProgressReport::modeFor(FILE *stream, bool quiet)
{
    if (quiet) return Mode::Quiet;
    return isatty(fileno(stream)) ? Mode::Live : Mode::Lines;
}

void ProgressReport::clearLine()
{
    // The carriage return goes back to the first column and the escape sequence erases to the end
    // of the line. The other modes get neither, which keeps control codes out of redirected
    // output.
    if (m_mode == Mode::Live) std::fputs("\r\033[K", m_out);
}

double ProgressReport::expectedProgress() const
{
    double done = m_expectedDone;
    // What is read is capped at the estimate, so a recording longer than expected does not use up
    // the share of others. With 100 s done and two in progress at 30 of 60 and 50 of 40, the
    // result is 100 + 30 + 40 = 170.
    for (const auto &a : m_active) done += std::min(a.second.read, a.second.expected);
    return done;
}

std::string ProgressReport::activeText() const
{
    std::string text;
    size_t named = 0;
    for (const auto &a : m_active) {
        // With five recordings in progress, three are named and ", 2 more" follows.
        if (named == namedAtMost) {
            text += ", " + std::to_string(m_active.size() - named) + " more";
            break;
        }
        text += (named++ ? ", " : "; ") + fileName(a.first);
        // Without an estimate there is no percentage to give, so the seconds read are shown
        // instead.
        if (a.second.writing) text += " writing";
        else if (a.second.expected > 0)
            text += format(" %.0f%%", 100 * std::min(1.0, a.second.read / a.second.expected));
        else text += format(" %.0f s", a.second.read);
    }
    return text;
}

std::string ProgressReport::line() const
{
    const double elapsed = m_clock();
    const size_t finishedCount = m_doneCount + m_failedCount;
    std::string text = std::to_string(finishedCount) + "/" + std::to_string(m_total)
                       + " recordings: " + std::to_string(m_doneCount) + " done, " + std::to_string(m_failedCount)
                       + " failed, " + format("%.2f h of audio", m_audioSeconds / 3600);
    double audio = m_audioSeconds;
    // The speed counts the audio actually read, without the cap that expectedProgress() applies.
    for (const auto &a : m_active) audio += a.second.read;
    if (elapsed > 0 && audio > 0) text += format(", %.0fx real time", audio / elapsed);
    // The time left from the audio still to do at the speed so far, the
    // recordings in progress counted by what of them is read: a count of
    // recordings would weigh a short or skipped one as a long one.
    const double done = expectedProgress();
    if (finishedCount < m_total && done > 0 && m_expectedTotal > done) {
        // Bounded, so that a first guess from a moment's work stays a number.
        const long left = long(std::min(elapsed / done * (m_expectedTotal - done), 1e9));
        char clock[48];
        std::snprintf(clock, sizeof clock, ", %ld:%02ld left", left / 60, left % 60);
        text += clock;
    }
    return text + activeText();
}

void ProgressReport::drawLine()
{
    if (m_mode != Mode::Live) return;
    // No newline is written, so the next drawing can overwrite the line; the flush makes the
    // unfinished line appear at once.
    std::fprintf(m_out, "\r\033[K%s", fitted(line(), m_columns).c_str());
    std::fflush(m_out);
    m_lastDraw = m_clock();
    m_changed = false;
}

void ProgressReport::drawIfDue()
{
    // Set before the interval is checked, so that a change that comes too soon to be drawn is left
    // for tick() to show.
    m_changed = true;
    if (m_lastDraw < 0 || m_clock() - m_lastDraw >= redrawInterval) drawLine();
}

void ProgressReport::expect(double totalSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_expectedTotal = totalSeconds;
}

void ProgressReport::started(const std::string &path, double expectedSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative estimate becomes 0, which activeText() treats as unknown. Nothing is drawn yet;
    // the mark lets the next tick() do it.
    m_active[path] = Active{std::max(0.0, expectedSeconds), 0, false, false};
    m_changed = true;
}

void ProgressReport::advanced(const std::string &path, double secondsRead)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_active.find(path);
    // Progress for a path that was not started, or has already ended, is ignored.
    if (found == m_active.end()) return;
    found->second.read = secondsRead;
    drawIfDue();
}

void ProgressReport::writing(const std::string &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_active.find(path);
    if (found == m_active.end()) return;
    found->second.writing = true;
    // Reading is over by now, so the recording counts with its full estimate even if that was too
    // high.
    found->second.read = found->second.expected;
    drawIfDue();
}

void ProgressReport::tick()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Redraws only what drawIfDue() held back or started() marked, so a quiet spell causes no
    // output.
    if (m_changed && m_clock() - m_lastDraw >= redrawInterval) drawLine();
}

void ProgressReport::finished(const std::string &path, double seconds, bool upToDate, double expectedSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removing the active entry and adding its estimate to the finished sum happen under one lock,
    // so no drawing counts the recording twice or misses it.
    m_active.erase(path);
    ++m_doneCount;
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
    // Takes no lock itself: failed() and notice() call it with the mutex held, and locking again
    // would deadlock. It prints in Quiet mode too, so failures and warnings still appear there.
    clearLine();
    std::fprintf(m_out, "%s: %s\n", m_program.c_str(), line.c_str());
    std::fflush(m_out);
    drawLine();
}

void ProgressReport::failed(const std::string &path, const std::string &reason, double expectedSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_active.erase(path);
    ++m_failedCount;
    // The whole estimate counts as done, however little was read, since no more time will be spent
    // on this recording.
    m_expectedDone += expectedSeconds;
    say(path + ": " + reason);
}

void ProgressReport::notice(const std::string &path, const std::string &message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    say("warning: " + path + ": " + message);
}

void ProgressReport::announce(const std::string &path, Active &active)
{
    // The flag keeps it to one message per recording when interruptAll() is followed by
    // interrupted() for the same path.
    if (active.announced || m_mode == Mode::Quiet) return;
    active.announced = true;
    clearLine();
    if (active.writing) {
        std::fprintf(m_out, "interrupted: abandoning the results of %s being written; the next run redoes it\n",
                     path.c_str());
    } else {
        std::fprintf(m_out, "interrupted: stopping the analysis of %s; the next run redoes it\n", path.c_str());
    }
    std::fflush(m_out);
}

void ProgressReport::interruptAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_active.empty()) return;
    // The entries stay active here; each is removed when interrupted(), finished() or failed() is
    // called for it.
    for (auto &a : m_active) announce(a.first, a.second);
    drawLine();
}

void ProgressReport::interrupted(const std::string &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_active.find(path);
    if (found == m_active.end()) return;
    // The announcement uses the entry's own key and state, so it must come before the erase. The
    // recording is counted neither as done nor as failed.
    announce(found->first, found->second);
    m_active.erase(found);
    drawLine();
}

void ProgressReport::close(size_t done, size_t upToDate, size_t failures, size_t passedOver, bool interrupted)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    clearLine();
    if (m_mode == Mode::Quiet) return;
    const double elapsed = m_clock();
    std::string others;
    if (passedOver > 0) {
        others = ", passed over " + std::to_string(passedOver)
                 + (passedOver == 1 ? " file that is not audio" : " files that are not audio");
    }
    // The counts come from the caller because m_doneCount lumps up-to-date recordings together
    // with analysed ones. The seconds of audio cover the analysed ones alone.
    std::fprintf(m_out, "%s%zu done, %zu up to date, %zu failed%s; %.1f s of audio in %.1f s\n",
                 interrupted ? "interrupted: " : "", done, upToDate, failures, others.c_str(), m_audioSeconds, elapsed);
    std::fflush(m_out);
}

} // namespace orvanta::extract
