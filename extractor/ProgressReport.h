// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PROGRESS_REPORT_H
#define ORVANTA_PROGRESS_REPORT_H

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace orvanta::extract {

// What a batch run tells the person who started it: on a terminal one live
// line (recordings done and failed, hours of audio, speed as a multiple of
// real time, time left), elsewhere one line per finished recording; and
// the messages about recordings that failed, which never garble the line.
class ProgressReport
{
public:
    enum class Mode { Live, Lines, Quiet };

    // Seconds since the run started; a steady clock unless a test says.
    using Clock = std::function<double()>;

    // program: how the messages about failed recordings begin.
    ProgressReport(FILE *out, Mode mode, size_t total, Clock clock = {}, std::string program = "orvanta-extract");

    // Chooses Live when out is a terminal, else Lines; Quiet when quiet.
    static Mode modeFor(FILE *out, bool quiet);

    // Whether the time left is shown, and so the recordings' lengths wanted.
    bool estimatesTime() const { return m_mode == Mode::Live; }
    // The seconds of audio the recordings hold, as their headers say.
    void expect(double totalSeconds);

    // expectedSeconds: the recording's share of what expect was told.
    void finished(const std::string &path, double audioSeconds, bool upToDate, double expectedSeconds = 0);
    void failed(const std::string &path, const std::string &reason, double expectedSeconds = 0);
    // A warning about a path that is no recording, shown as a failure is
    // but counted as none.
    void notice(const std::string &path, const std::string &message);
    // The closing summary; always printed but in Quiet mode. passedOver:
    // the files of the folders searched that are not audio.
    void close(size_t done, size_t upToDate, size_t failedCount, size_t passedOver, bool interrupted);

private:
    void drawLine();
    void clearLine();
    void say(const std::string &line);

    FILE *m_out;
    Mode m_mode;
    size_t m_total;
    size_t m_doneCount = 0;
    size_t m_failedCount = 0;
    double m_audioSeconds = 0;
    double m_expectedTotal = 0;     // audio seconds to do, less what was up to date
    double m_expectedDone = 0;      // of those, the ones whose recordings are finished
    Clock m_clock;
    std::string m_program;
    std::mutex m_mutex;
};

} // namespace orvanta::extract

#endif
