#ifndef ORVANTA_PROGRESS_REPORT_H
#define ORVANTA_PROGRESS_REPORT_H

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

// What a batch run tells the person who started it: on a terminal one live
// line (recordings done and failed, hours of audio, speed as a multiple of
// real time, time left), elsewhere one line per finished recording; and
// the messages about recordings that failed, which never garble the line.
class ProgressReport
{
public:
    enum class Mode { Live, Lines, Quiet };

    ProgressReport(FILE *out, Mode mode, size_t total);

    // Chooses Live when out is a terminal, else Lines; Quiet when quiet.
    static Mode modeFor(FILE *out, bool quiet);

    void finished(const std::string &path, double audioSeconds, bool upToDate);
    void failed(const std::string &path, const std::string &reason);
    // The closing summary; always printed but in Quiet mode.
    void close(size_t done, size_t upToDate, size_t failedCount, bool interrupted);

private:
    void drawLine();
    void clearLine();

    FILE *out;
    Mode mode;
    size_t total;
    size_t doneCount = 0;
    size_t failedCount = 0;
    double audioSeconds = 0;
    std::chrono::steady_clock::time_point started;
    std::mutex mutex;
};

#endif
