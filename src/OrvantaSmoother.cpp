#include "OrvantaSmoother.h"

void OrvantaSmoother::smooth(std::vector<double> &values, double gain, bool forward, bool reverse)
{
    const int n = int(values.size());
    const double keep = 1.0 - gain;
    if (reverse) {
        for (int i = n - 2; i >= 0; --i) values[i] = gain * values[i] + keep * values[i + 1];
    }
    if (forward) {
        for (int i = 1; i < n; ++i) values[i] = gain * values[i] + keep * values[i - 1];
    }
}
