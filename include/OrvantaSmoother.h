#ifndef ORVANTA_SMOOTHER_H
#define ORVANTA_SMOOTHER_H

#include <vector>

// One-pole exponential smoothing of a sequence, in place: the gain weights
// the new value and (1 - gain) the neighbour already smoothed. The reverse
// pass runs first when both directions are asked for.
class OrvantaSmoother
{
public:
    static void smooth(std::vector<double> &values, double gain, bool forward, bool reverse);
};

#endif
