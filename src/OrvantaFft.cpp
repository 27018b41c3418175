// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaFft.h"

#include "OrvantaLevels.h"
#include "OrvantaVectorMath.h"

#include <dlfcn.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace orvanta {

namespace {
// The out-of-range sinks and the last spectrum value are kept per thread,
// so that instances running on different threads never see each other's.
thread_local double causalSinkValue = 0.0;
thread_local double nonCausalSinkValue = 0.0;
thread_local std::complex<double> lastSpectrumValue(0.0, 0.0);

// FFTW's planner is not thread-safe: making and destroying plans is
// serialised across all transformers. Executing plans needs no lock. The
// lock here serves this library's transformers; FFTW's own planner lock
// (made safe at load, below) serves every library of the process that
// shares FFTW, such as the project's second plugin library.
std::mutex &plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// FFTW keeps its planner's state for the life of its library, and frees
// it only through fftw_cleanup, which would also end any plans the host
// holds. A host that unloads this library would take FFTW with it and lose
// that state: FFTW is kept loaded instead, and reused when this library is
// loaded again.
void keepFftwLoaded()
{
    static const bool kept = [] {
        fftw_make_planner_thread_safe();
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void *>(&fftw_malloc), &info) || !info.dli_fname) return false;
        return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();
    (void)kept;
}
}

OrvantaFft::OrvantaFft()
    : m_forwardPlan(nullptr), m_inversePlan(nullptr), m_transformSize(0), m_halfSize(0), m_outputSize(0),
      m_signal(nullptr), m_spectrum(nullptr)
{
    keepFftwLoaded();
}

OrvantaFft::OrvantaFft(int size) : OrvantaFft() { initialise(size); }

OrvantaFft::~OrvantaFft() { deinitialise(); }

int OrvantaFft::initialise(int n)
{
    if (n == m_transformSize) return 1;
    deinitialise();
    if (n <= 0) return 0;
    m_transformSize = n;
    m_halfSize = n / 2;
    m_outputSize = n / 2 + 1;
    m_signal = static_cast<double *>(fftw_malloc(sizeof(double) * size_t(n)));
    m_spectrum = static_cast<double *>(fftw_malloc(sizeof(fftw_complex) * size_t(m_outputSize)));
    if (m_signal && m_spectrum) {
        fftw_complex *bins = reinterpret_cast<fftw_complex *>(m_spectrum);
        std::lock_guard<std::mutex> guard(plannerMutex());
        m_forwardPlan = fftw_plan_dft_r2c_1d(n, m_signal, bins, FFTW_ESTIMATE);
        m_inversePlan = fftw_plan_dft_c2r_1d(n, bins, m_signal, FFTW_ESTIMATE);
    }
    if (m_forwardPlan && m_inversePlan) return 1;
    deinitialise();
    return 0;
}

void OrvantaFft::deinitialise()
{
    if (m_forwardPlan || m_inversePlan) {
        std::lock_guard<std::mutex> guard(plannerMutex());
        if (m_forwardPlan) fftw_destroy_plan(m_forwardPlan);
        if (m_inversePlan) fftw_destroy_plan(m_inversePlan);
    }
    if (m_signal) fftw_free(m_signal);
    if (m_spectrum) fftw_free(m_spectrum);
    m_forwardPlan = nullptr;
    m_inversePlan = nullptr;
    m_signal = nullptr;
    m_spectrum = nullptr;
    m_transformSize = 0;
    m_halfSize = 0;
    m_outputSize = 0;
}

double &OrvantaFft::causalSink() { return causalSinkValue; }

double &OrvantaFft::nonCausalSink() { return nonCausalSinkValue; }

int OrvantaFft::zeroSignal()
{
    for (int i = 0; i < m_transformSize; ++i) m_signal[i] = 0.0;
    return m_transformSize;
}

int OrvantaFft::doTransform()
{
    if (!m_forwardPlan) return 0;
    fftw_execute(m_forwardPlan);
    return 1;
}

int OrvantaFft::doInverseTransform()
{
    if (!m_inversePlan) return 0;
    fftw_execute(m_inversePlan);
    const double n = double(m_transformSize);
    for (int i = 0; i < m_transformSize; ++i) m_signal[i] /= n;
    return 1;
}

std::complex<double> OrvantaFft::getSpectrum(int k) const
{
    if (m_transformSize > 0 && k >= -m_transformSize && k < m_transformSize) {
        if (k < 0) k += m_transformSize;
        if (k < m_outputSize) {
            lastSpectrumValue = std::complex<double>(m_spectrum[2 * k], m_spectrum[2 * k + 1]);
        } else {
            const int mirror = m_transformSize - k;
            lastSpectrumValue = std::complex<double>(m_spectrum[2 * mirror], -m_spectrum[2 * mirror + 1]);
        }
    }
    return lastSpectrumValue;
}

double OrvantaFft::getSpectrumSquared(int k) const
{
    const std::complex<double> v = getSpectrum(k);
    return v.real() * v.real() + v.imag() * v.imag();
}

double OrvantaFft::getSpectrumMagnitude(int k) const { return std::sqrt(getSpectrumSquared(k)); }

double OrvantaFft::getSpectrumMagnitudeDb(int k, double norm) const
{
    double s = getSpectrumSquared(k);
    if (s <= 0) return OrvantaLevels::floorDecibels;
    if (norm != 1.0) s = s / (norm * norm);
    return OrvantaLevels::powerToDecibels(s);
}

double OrvantaFft::binMagnitude(int k) const { return std::sqrt(binSquared(k)); }

void OrvantaFft::halfMagnitudes(double *out, int first, int count) const
{
    if (first < 0) return;
    if (first + count > m_outputSize) count = m_outputSize - first;
    if (count > 0) OrvantaVectorMath::magnitudes(m_spectrum + 2 * first, out, count);
}

ORVANTA_VECTOR_CLONES void OrvantaFft::halfSquares(double *out, int first, int count) const
{
    if (first < 0 || count <= 0 || first + count > m_outputSize) return;
    // The same products and sum as binSquared, in a loop without branches
    // that the compiler can run in vectors.
    const double *bin = m_spectrum + 2 * first;
    for (int i = 0; i < count; ++i) out[i] = bin[2 * i] * bin[2 * i] + bin[2 * i + 1] * bin[2 * i + 1];
}

void OrvantaFft::binSquares(double *out, int first, int count) const
{
    if (first < 0 || count <= 0 || first + count > m_transformSize) return;
    const int below = std::max(0, std::min(count, m_outputSize - first));
    halfSquares(out, first, below);
    for (int i = below; i < count; ++i) out[i] = binSquared(first + i);
}

double OrvantaFft::binMagnitudeDb(int k) const
{
    const double s = binSquared(k);
    return OrvantaLevels::powerToDecibels(s);
}

} // namespace orvanta
