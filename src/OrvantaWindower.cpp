// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaWindower.h"

#include <cmath>
#include <cstdlib>

#include "OrvantaFft.h"
#include "OrvantaVectorMath.h"

namespace orvanta {

namespace {
// Owns a buffer of window samples, fills it with one of five shapes, and multiplies audio blocks
// by it on their way into an FFT. A shape is chosen by name or number, and both end in
// makeNamedWindow, which writes the samples and records the shape's main name. That recorded name
// lets setSize rebuild the same shape at a new length. windowNonCausal then rotates each block so
// that its centre lands at index 0 of the transform.
const double twoPi = 6.283185307179586;
const double fourPi = 12.566370614359172;
const double sixPi = 18.84955592153876;

// The position here is the window number, so the order has to match the switch in makeNamedWindow,
// and windowCount the length.
const char *const windowNames[] = {"Rectangular", "Hann", "Blackman", "BlackmanHarris4_92", "Triangular"};
const int windowCount = 5;

// Out-of-range element access lands here; one per thread, so that no
// thread's stray write is seen by another.
thread_local double outOfRangeSink = 0.0;
}

OrvantaWindower::OrvantaWindower() : m_windowSize(0), m_windowData(nullptr), m_windowType("Unknown") {}

OrvantaWindower::OrvantaWindower(int size) : OrvantaWindower() { initialise(size); }

// With a size of zero or less there is no buffer, but a known name is still recorded, so a later
// setSize can build that window.
OrvantaWindower::OrvantaWindower(int size, const std::string &name) : OrvantaWindower()
{
    m_windowType = name;
    initialise(size);
    makeNamedWindow(name, m_windowData, m_windowSize);
}

OrvantaWindower::OrvantaWindower(const OrvantaWindower &other) : OrvantaWindower() { *this = other; }

OrvantaWindower &OrvantaWindower::operator=(const OrvantaWindower &other)
{
    // Without this test, self-assignment would free the samples it is about to copy.
    if (this == &other) return *this;
    deinitialise();
    initialise(other.m_windowSize);
    for (int i = 0; i < m_windowSize; ++i) m_windowData[i] = other.m_windowData[i];
    m_windowType = other.m_windowType;
    return *this;
}

OrvantaWindower::~OrvantaWindower() { deinitialise(); }

// Only allocates: new samples have no defined values until a window is made. The same size keeps
// the old buffer and its contents, and a negative size leaves the object empty.
void OrvantaWindower::initialise(int n)
{
    if (n == m_windowSize) return;
    deinitialise();
    if (n > 0) {
        m_windowData = new double[size_t(n)];
        m_windowSize = n;
    }
}

void OrvantaWindower::deinitialise()
{
    delete[] m_windowData;
    m_windowData = nullptr;
    m_windowSize = 0;
}

void OrvantaWindower::setSize(int n)
{
    if (n == m_windowSize) return;
    initialise(n);
    if (m_windowSize > 0) makeNamedWindow(m_windowType, m_windowData, m_windowSize);
}

// Aliases are recorded under the main name, so "Hanning" becomes "Hann". An unknown name returns
// 0, leaves the buffer alone and sets the type to "Unknown".
int OrvantaWindower::makeNamedWindow(const std::string &name, double *buffer, int size)
{
    int number = -1;
    if (name == "Rectangular" || name == "Square") number = 0;
    else if (name == "Hann" || name == "Hanning") number = 1;
    else if (name == "Blackman") number = 2;
    else if (name == "BlackmanHarris4_92") number = 3;
    else if (name == "Triangular" || name == "Fejer" || name == "Bartlett") number = 4;

    if (number < 0) {
        m_windowType = "Unknown";
        return 0;
    }
    if (buffer && size > 0) {
        switch (number) {
        case 0:
            makeRectangularWindow(buffer, size);
            break;
        case 1:
            makeHannWindow(buffer, size);
            break;
        case 2:
            makeBlackmanWindow(buffer, size, 0.426590713671539, 0.496560619088564, 0.076848667239896, 0.0);
            break;
        case 3:
            makeBlackmanHarris4_92Window(buffer, size);
            break;
        default:
            makeTriangularWindow(buffer, size);
            break;
        }
    }
    m_windowType = windowNames[number];
    return 1;
}

int OrvantaWindower::makeWindow(const std::string &name)
{
    if (m_windowSize <= 0) return 0;
    return makeNamedWindow(name, m_windowData, m_windowSize);
}

int OrvantaWindower::makeWindow(const std::string &name, int size)
{
    initialise(size);
    return makeWindow(name);
}

int OrvantaWindower::makeWindow(int number) { return makeWindow(getEnumeratedWindow(number)); }

int OrvantaWindower::makeWindow(int number, int size)
{
    const std::string name = getEnumeratedWindow(number);
    initialise(size);
    return makeWindow(name);
}

double OrvantaWindower::getWindowSum() const
{
    double sum = 0.0;
    for (int i = 0; i < m_windowSize; ++i) sum += m_windowData[i];
    return sum;
}

// An index outside the window yields the sink, so a stray write never touches the samples, though
// a later stray read on that thread sees it.
double &OrvantaWindower::operator[](int i)
{
    if (i >= 0 && i < m_windowSize) return m_windowData[i];
    return outOfRangeSink;
}

int OrvantaWindower::getWindowList(std::vector<std::string> &list)
{
    list.clear();
    for (int i = 0; i < windowCount; ++i) list.push_back(windowNames[i]);
    return windowCount;
}

std::string OrvantaWindower::getEnumeratedWindow(int number)
{
    if (number < 0 || number >= windowCount) return "Unknown";
    return windowNames[number];
}

ORVANTA_VECTOR_CLONES void OrvantaWindower::windowNonCausal(OrvantaFft &transformer, const float *input,
                                                            int count) const
{
    const int size = transformer.getSize();
    if (count > m_windowSize) count = m_windowSize;
    if (count <= 0 || size <= 0) return;
    // A block longer than the transform contributes its centre samples
    // only, so that the block's centre still lands at index 0.
    int offset = 0;
    if (count > size) {
        offset = (count - size) / 2;
        count = size;
    }
    const float *x = input + offset;
    const double *w = m_windowData + offset;
    // The half that starts at the centre gets the extra sample of an odd count: 7 gives int(3.5 +
    // 0.6) = 4 and low = 3, while 8 gives 4 and 4.
    const int high = int(count / 2.0 + 0.6);
    const int low = count - high;
    // With 7 samples and a transform of 8, samples 3 to 6 go to 0 to 3, and 0 to 2 go to 5 to 7.
    // Index 4 is not written and keeps its earlier content, so padding has to be cleared by the
    // caller.
    double *out = &transformer[0];
    for (int i = 0; i < high; ++i) out[i] = double(x[low + i]) * w[low + i];
    for (int i = 0; i < low; ++i) out[size - low + i] = double(x[i]) * w[i];
}

void OrvantaWindower::makeRectangularWindow(double *buffer, int size)
{
    for (int i = 0; i < size; ++i) buffer[i] = 1.0;
}

void OrvantaWindower::makeSquareWindow(double *buffer, int size) { makeRectangularWindow(buffer, size); }

// Divides by size, not size - 1, so the window is periodic: size 4 gives 0, 0.5, 1, 0.5. The peak
// at size / 2 is the sample that windowNonCausal puts at index 0.
void OrvantaWindower::makeHannWindow(double *buffer, int size)
{
    for (int i = 0; i < size; ++i) buffer[i] = 0.5 - 0.5 * std::cos(twoPi * i / size);
}

void OrvantaWindower::makeHanningWindow(double *buffer, int size) { makeHannWindow(buffer, size); }

void OrvantaWindower::makeBlackmanWindow(double *buffer, int size, double a0, double a1, double a2, double a3)
{
    for (int i = 0; i < size; ++i) {
        buffer[i] =
            a0 - a1 * std::cos(twoPi * i / size) + a2 * std::cos(fourPi * i / size) - a3 * std::cos(sixPi * i / size);
    }
}

void OrvantaWindower::makeBlackmanHarris4_92Window(double *buffer, int size)
{
    // The four terms add up to 1 at the middle of an even size, and to 0.00006 rather than 0 at
    // the first sample.
    makeBlackmanWindow(buffer, size, 0.35875, 0.48829, 0.14128, 0.01168);
}

// Symmetric, unlike the cosine windows, with zeros at both ends: size 5 has its centre at 2 and
// gives 0, 0.5, 1, 0.5, 0.
void OrvantaWindower::makeTriangularWindow(double *buffer, int size)
{
    const double centre = (size - 1) / 2.0;
    for (int i = 0; i < size; ++i) buffer[i] = (centre - std::abs(i - centre)) / centre;
}

void OrvantaWindower::makeBartlettWindow(double *buffer, int size) { makeTriangularWindow(buffer, size); }

void OrvantaWindower::makeFejerWindow(double *buffer, int size) { makeTriangularWindow(buffer, size); }

} // namespace orvanta
