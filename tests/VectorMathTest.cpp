// SPDX-License-Identifier: GPL-2.0-or-later
// Per-bin decibels over arrays against the scalar definition.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "OrvantaVectorMath.h"
#include "TestSignals.h"

using namespace orvanta;

// Compares the array routines with the standard library's scalar functions, element by element.
// Results may differ by one step of the output type, float for decibels and double for powers. The
// last test checks that the instruction set in use respects the one asked for in the environment,
// so the same comparisons can be run on different code paths.
TEST(VectorMath, DecibelsAreTheScalarOnesToAFloatUlp)
{
    // Powers over many decades, odd lengths that leave tails for every
    // vector width, and the values at the edges.
    std::vector<double> values;
    // Noise in -1 .. 1 becomes powers from 1e-30 to 1e30, or -300 to 300 dB.
    for (float v : TestSignals::noise(4099, 1.0, 21)) values.push_back(std::pow(10.0, 30.0 * v));
    const double edges[] = {0.0,
                            -1.0,
                            -0.0,
                            1.0,
                            std::numeric_limits<double>::denorm_min(),
                            1e-310,
                            1e300,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    // Placed at index 5, the edge values lie among ordinary ones and are already covered by the
    // short lengths: n = 9 reaches 0, -1, -0 and 1.
    values.insert(values.begin() + 5, std::begin(edges), std::end(edges));
    for (int n : {0, 1, 3, 7, 9, 255, 256, 257, int(values.size())}) {
        // One extra element holds a marker that shows any write beyond n; with n = 0 it is the
        // only element.
        std::vector<float> out(size_t(n) + 1, 12345.0f);
        OrvantaVectorMath::decibels(values.data(), out.data(), n, 10.0, -120.0f);
        size_t identical = 0;
        for (int i = 0; i < n; ++i) {
            const double v = values[size_t(i)];
            const float scalar = v <= 0 ? -120.0f : float(10.0 * std::log10(v));
            // NaN is not below or equal to 0, so it passes through the logarithm, and it needs its
            // own check because it never equals itself.
            if (std::isnan(scalar)) {
                EXPECT_TRUE(std::isnan(out[size_t(i)])) << i;
                ++identical;
                continue;
            }
            if (out[size_t(i)] == scalar) {
                ++identical;
                continue;
            }
            // The allowance is the gap to the next float towards zero. For a result of 0, as from
            // the power 1, that gap is 0 and the match must be exact.
            EXPECT_LE(std::fabs(out[size_t(i)] - scalar), std::fabs(std::nextafter(scalar, 0.0f) - scalar))
                << "value " << v << " on " << OrvantaVectorMath::instructionSet();
        }
        // For 256 values the bound is 255.74, so all must be identical; the full 4108 values allow
        // 4 to differ.
        EXPECT_GE(double(identical), 0.999 * n) << n;
        EXPECT_EQ(out[size_t(n)], 12345.0f) << "written past the end";
    }
}

TEST(VectorMath, PowersAreTheScalarOnesToAnUlp)
{
    std::vector<double> values;
    for (float v : TestSignals::noise(1027, 1.0, 8)) values.push_back(std::pow(10.0, 6.0 * v));
    for (double exponent : {1.0 / 3, 1.0 / 256, 0.5, 2.0}) {
        std::vector<double> out(values.size());
        OrvantaVectorMath::powers(values.data(), out.data(), int(values.size()), exponent);
        for (size_t i = 0; i < values.size(); ++i) {
            const double scalar = std::pow(values[i], exponent);
            EXPECT_LE(std::fabs(out[i] - scalar), std::fabs(std::nextafter(scalar, 0.0) - scalar))
                << values[i] << " ^ " << exponent;
        }
    }
}

TEST(VectorMath, InstructionSetCanBeNamed)
{
    // ORVANTA_VECTOR_ISA narrows the choice (the tests run each path);
    // "plain" is always there.
    const char *asked = std::getenv("ORVANTA_VECTOR_ISA");
    const std::string used = OrvantaVectorMath::instructionSet();
    std::printf("vector maths on %s\n", used.c_str());
    // getenv returns null for an unset variable, from which a string must not be built.
    const std::string wanted = asked ? asked : "";
    if (wanted == "plain") {
        EXPECT_EQ(used, "plain");
    } else if (wanted == "sse2") {
        // A request is an upper limit, so a processor or build without SSE2 may fall back to
        // plain; likewise avx2 only rules out AVX-512. Other requests, or none, are not checked.
        EXPECT_TRUE(used == "SSE2" || used == "plain") << used;
    } else if (wanted == "avx2") {
        EXPECT_NE(used, "AVX-512");
    }
}
