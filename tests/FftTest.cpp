// SPDX-License-Identifier: GPL-2.0-or-later
// The FFTW transform wrapper.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include "OrvantaFft.h"

using namespace orvanta;

// Checks the FFT wrapper by filling its signal, transforming it and reading the spectrum back,
// mostly against a direct sum of the Fourier definition. The tests also pin down the edges: sizes
// of zero or below, bins past either end, and signal indices outside the buffer. Each test builds
// its own transform object, and samples are written before the forward transform whose bins are
// then read.
TEST(Fft, SizingKeepsOrReleases)
{
    OrvantaFft t;
    EXPECT_EQ(t.getSize(), 0);
    // Size 0 is accepted, yet a transform of it reports 0 because there is nothing to do.
    EXPECT_EQ(t.initialise(0), 1);
    EXPECT_EQ(t.doTransform(), 0);
    EXPECT_EQ(t.initialise(8), 1);
    t[3] = 42;
    // Asking for the current size again must leave the samples alone, so the 42 written above
    // survives.
    EXPECT_EQ(t.initialise(8), 1);
    EXPECT_EQ(t[3], 42);
    // A refused size also drops the earlier buffer: the size falls from 8 to 0.
    EXPECT_EQ(t.initialise(-1), 0);
    EXPECT_EQ(t.getSize(), 0);
    EXPECT_EQ(t.doInverseTransform(), 0);
}

TEST(Fft, OnesAndZeros)
{
    OrvantaFft t(8);
    for (int i = 0; i < 8; ++i) t[i] = 1.0;
    ASSERT_EQ(t.doTransform(), 1);
    EXPECT_EQ(t.getSpectrum(0), std::complex<double>(8, 0));
    EXPECT_DOUBLE_EQ(t.getSpectrumMagnitudeDb(0, 8.0), 0.0);
    for (int k = 1; k < 8; ++k) EXPECT_NEAR(t.getSpectrumMagnitude(k), 0.0, 1e-12);

    EXPECT_EQ(t.zeroSignal(), 8);
    t.doTransform();
    for (int k = 0; k < 8; ++k) {
        // The floor of -120 dB must not shift with the reference level, even when that is as small
        // as 0.001.
        for (double norm : {1.0, 8.0, 0.001}) EXPECT_EQ(t.getSpectrumMagnitudeDb(k, norm), -120.0);
    }
}

TEST(Fft, FullSpectrumBySymmetry)
{
    OrvantaFft t(8);
    const double x[8] = {0.3, -1, 2, 0.5, 0, 1.5, -0.25, 0.75};
    for (int i = 0; i < 8; ++i) t[i] = x[i];
    t.doTransform();
    // Bin k of the definition Σ x[j] e^(-2πi jk/N).
    for (int k = -8; k < 8; ++k) {
        std::complex<double> expected(0, 0);
        for (int j = 0; j < 8; ++j) expected += x[j] * std::polar(1.0, -2 * M_PI * j * k / 8);
        const std::complex<double> bin = t.getSpectrum(k);
        EXPECT_NEAR(bin.real(), expected.real(), 1e-12) << k;
        EXPECT_NEAR(bin.imag(), expected.imag(), 1e-12) << k;
    }
    // For real input, bin 8 - k is the conjugate of bin k, so bin 5 mirrors bin 3.
    EXPECT_EQ(t.getSpectrum(5), std::conj(t.getSpectrum(3)));
    EXPECT_EQ(t.getSpectrum(-1), t.getSpectrum(7));
    EXPECT_DOUBLE_EQ(t.getSpectrumSquared(2), std::norm(t.getSpectrum(2)));
}

TEST(Fft, BinSquaresOverTheFullSpectrum)
{
    // Even and odd lengths, ranges below, across and above the half.
    for (int n : {8, 9}) {
        OrvantaFft t(n);
        const double x[9] = {0.3, -1, 2, 0.5, 0, 1.5, -0.25, 0.75, -0.6};
        for (int i = 0; i < n; ++i) t[i] = x[i];
        t.doTransform();
        // With n = 9 the last range is bins 5 to 8, all above the half; with n = 8, {2, 4} covers
        // bins 2 to 5 and so crosses bin 4.
        const struct {
            int first, count;
        } ranges[] = {{0, n}, {0, 3}, {2, 4}, {3, n - 3}, {n / 2 + 1, n - n / 2 - 1}};
        for (const auto &r : ranges) {
            // A square is never negative, so an entry left unwritten would show up as -1.
            std::vector<double> squares(size_t(r.count), -1.0);
            t.binSquares(squares.data(), r.first, r.count);
            for (int i = 0; i < r.count; ++i) {
                // |Σ x[j] e^(-2πi jk/N)|² of the definition.
                const int k = r.first + i;
                std::complex<double> bin(0, 0);
                for (int j = 0; j < n; ++j) bin += x[j] * std::polar(1.0, -2 * M_PI * j * k / n);
                EXPECT_NEAR(squares[size_t(i)], std::norm(bin), 1e-12) << n << " " << k;
            }
        }
    }
}

TEST(Fft, OutOfRangeBinRepeatsTheLastValidOne)
{
    // Run on a thread of its own, so that no earlier call on this thread
    // has left a value behind.
    std::thread([] {
        OrvantaFft t(8);
        for (int i = 0; i < 8; ++i) t[i] = i;
        t.doTransform();
        EXPECT_EQ(t.getSpectrum(9), std::complex<double>(0, 0));
        // This valid read sets the value that the two out-of-range reads below must repeat.
        const std::complex<double> third = t.getSpectrum(3);
        EXPECT_EQ(t.getSpectrum(8), third);
        EXPECT_EQ(t.getSpectrum(-9), third);
    }).join();
}

TEST(Fft, ForwardThenInverseReturnsTheSignal)
{
    for (int n : {7, 8, 1000}) {
        OrvantaFft t(n);
        std::vector<double> x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) x[size_t(i)] = std::sin(0.37 * i) + 0.1 * (i % 5);
        for (int i = 0; i < n; ++i) t[i] = x[size_t(i)];
        t.doTransform();
        // The result is compared without dividing by n, so the pair of transforms has to include
        // that scaling.
        t.doInverseTransform();
        for (int i = 0; i < n; ++i) EXPECT_NEAR(t[i], x[size_t(i)], 1e-12) << n << ":" << i;
    }
}

TEST(Fft, ZeroPhaseIndexingAndSinks)
{
    OrvantaFft t(8);
    t.zeroSignal();
    // An index lands at (index + 4) modulo 8: 3 goes to 7, and 11 gives 15, which wraps to 7.
    const struct {
        int index;
        int position;
    } cases[] = {{0, 4}, {-4, 0}, {3, 7}, {4, 0}, {11, 7}, {-1, 3}};
    for (const auto &c : cases) {
        t.zeroSignal();
        t.signalNonCausal(c.index) = 5.0;
        EXPECT_EQ(t[c.position], 5.0) << c.index;
    }
    t.zeroSignal();
    // The accepted indices run from -4 to 11, so these are the first ones beyond each end, and
    // writing there must not touch the signal.
    for (int outside : {-5, 12}) t.signalNonCausal(outside) = 9.0;
    t.signalCausal(8) = 9.0;
    t.signalCausal(-1) = 9.0;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], 0.0);
    EXPECT_NE(&t.signalCausal(8), &t[0]);
    EXPECT_EQ(&t.signalCausal(2), &t[2]);
}
