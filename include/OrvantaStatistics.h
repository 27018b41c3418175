#ifndef ORVANTA_STATISTICS_H
#define ORVANTA_STATISTICS_H

#include <string>
#include <vector>

// Statistics and peak picking shared by the whole-signal plugins.
class OrvantaStatistics
{
public:
    // Mean of values[first .. last]; a negative first means 0, a negative or
    // too large last means the last index. An empty range gives 0.
    static double getMean(const std::vector<double> &values, int first = -1, int last = -1);

    // Population standard deviation about mean; 1 for no values.
    static double getStandardDeviation(const std::vector<double> &values, double mean);

    // True when values[index] is at least every value of values[low .. high]
    // (clamped to the array); ties count, a NaN at index never does.
    static bool localmaximum(const std::vector<double> &values, int index, int low, int high);

    // The exponentially decaying threshold: g[0] = s[0], then
    // g[i] = max(alpha·g[i-1] + (1 - alpha)·s[i], s[i]).
    static std::vector<double> decayThreshold(const std::vector<double> &s, double alpha);

    // The onset level as a label: rounded to hundredths toward zero after
    // adding half a hundredth, printed with "%6.2lf".
    static std::string onsetLabel(double level);
};

#endif
