// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_WINDOWER_H
#define ORVANTA_WINDOWER_H

#include <string>
#include <vector>

namespace orvanta {

class OrvantaFft;

// One analysis window of doubles in one of five shapes, by name or number.
class OrvantaWindower
{
public:
    OrvantaWindower();
    explicit OrvantaWindower(int size);
    OrvantaWindower(int size, const std::string &name);
    OrvantaWindower(const OrvantaWindower &other);
    OrvantaWindower &operator=(const OrvantaWindower &other);
    ~OrvantaWindower();

    void initialise(int n);
    void deinitialise();
    void setSize(int n);
    int getSize() const { return m_windowSize; }

    int makeWindow(const std::string &name);
    int makeWindow(const std::string &name, int size);
    int makeWindow(int number);
    int makeWindow(int number, int size);

    std::string getWindowType() const { return m_windowType; }
    double getWindowSum() const;
    // Value i, or a sink value for an index outside the window.
    double &operator[](int i);
    const double *data() const { return m_windowData; }

    static int getWindowList(std::vector<std::string> &list);
    static std::string getEnumeratedWindow(int number);

    // Writes input[0 .. count-1] times the window into the transformer's
    // buffer so that the block's centre lands at index 0. Of a block longer
    // than the transform only the centre samples are written.
    void windowNonCausal(OrvantaFft &transformer, const float *input, int count) const;

    static void makeRectangularWindow(double *buffer, int size);
    static void makeSquareWindow(double *buffer, int size);
    static void makeHannWindow(double *buffer, int size);
    static void makeHanningWindow(double *buffer, int size);
    static void makeBlackmanWindow(double *buffer, int size, double a0, double a1, double a2, double a3);
    static void makeBlackmanHarris4_92Window(double *buffer, int size);
    static void makeTriangularWindow(double *buffer, int size);
    static void makeBartlettWindow(double *buffer, int size);
    static void makeFejerWindow(double *buffer, int size);

private:
    int makeNamedWindow(const std::string &name, double *buffer, int size);

    int m_windowSize;
    double *m_windowData;
    std::string m_windowType;
};

} // namespace orvanta

#endif
