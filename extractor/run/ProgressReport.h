// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PROGRESS_REPORT_H
#define ORVANTA_PROGRESS_REPORT_H

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace orvanta::extract {

// What a batch run tells the person who started it: on a terminal one live
// line (recordings done and failed, hours of audio, speed as a multiple of
// real time, time left, and how far each recording in progress is),
// elsewhere one line per finished recording; and the messages about
// recordings that failed or were interrupted, which never garble the line.
class ProgressReport
{
public:
    enum class Mode { Live, Lines, Quiet };

    // Seconds since the run started; a steady clock unless a test says.
    using Clock = std::function<double()>;

    // The live line is drawn again at most this often as audio is read.
    static constexpr double redrawInterval = 0.25;

    // program: how the messages about failed recordings begin.
    ProgressReport(FILE *out, Mode mode, size_t total, Clock clock = {}, std::string program = "orvanta-extract");

    // Chooses Live when out is a terminal, else Lines; Quiet when quiet.
    static Mode modeFor(FILE *out, bool quiet);

    // Whether the time left is shown, and so the recordings' lengths wanted.
    bool estimatesTime() const { return m_mode == Mode::Live; }
    // The seconds of audio the recordings hold, as their headers say.
    void expect(double totalSeconds);

    // A recording's analysis begins; expectedSeconds: its share of what
    // expect was told (0 when its length is not known).
    void started(const std::string &path, double expectedSeconds);
    // So many seconds of it are read and analysed.
    void advanced(const std::string &path, double secondsRead);
    // Its results are being written.
    void writing(const std::string &path);

    // expectedSeconds: the recording's share of what expect was told.
    void finished(const std::string &path, double audioSeconds, bool upToDate, double expectedSeconds = 0);
    void failed(const std::string &path, const std::string &reason, double expectedSeconds = 0);
    // A warning about a path that is no recording, shown as a failure is
    // but counted as none.
    void notice(const std::string &path, const std::string &message);
    // The run was interrupted: one line for each recording in progress
    // (once), saying what becomes of it.
    void interruptAll();
    // The recording stopped for the interrupt (named as interruptAll would,
    // unless it already was).
    void interrupted(const std::string &path);
    // Draws the line when something changed and it is due: called now and
    // then while recordings are long in one phase.
    void tick();
    // The closing summary; always printed but in Quiet mode. passedOver:
    // the files of the folders searched that are not audio.
    void close(size_t done, size_t upToDate, size_t failedCount, size_t passedOver, bool interrupted);

private:
    struct Active {
        double expected = 0;
        double read = 0;
        bool writing = false;
        bool announced = false;
    };

    std::string line() const;
    std::string activeText() const;
    void drawLine();
    void drawIfDue();
    void clearLine();
    void say(const std::string &line);
    void announce(const std::string &path, Active &active);
    // Audio seconds finished or read so far, of what is to do.
    double expectedProgress() const;

    FILE *m_out;
    Mode m_mode;
    size_t m_total;
    size_t m_doneCount = 0;
    size_t m_failedCount = 0;
    double m_audioSeconds = 0;
    double m_expectedTotal = 0;             // audio seconds to do, less what was up to date
    double m_expectedDone = 0;              // of those, the ones whose recordings are finished
    std::map<std::string, Active> m_active; // by path, in the order of names
    double m_lastDraw = -1;
    bool m_changed = false;
    int m_columns = 0; // the terminal's width, 0 when not known
    Clock m_clock;
    std::string m_program;
    std::mutex m_mutex;
};

} // namespace orvanta::extract

#endif
