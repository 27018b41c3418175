// SPDX-License-Identifier: GPL-2.0-or-later
// The library's C entry point, as a host calls it.

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HostLibrary.h"

namespace {

std::string libraryBytes()
{
    std::ifstream file(ORVANTA_LIBRARY_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The bytes a loader maps (the PT_LOAD segments), each segment apart: what a
// host reads of the library, without the debugging information of an
// unstripped build, which may hold a second copy of a constant.
std::vector<std::string> loadedSegments(const std::string &bytes)
{
    std::vector<std::string> segments;
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header) return segments;
    std::memcpy(&header, bytes.data(), sizeof header);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        const size_t at = size_t(header.e_phoff) + size_t(i) * header.e_phentsize;
        Elf64_Phdr segment;
        if (at > bytes.size() || bytes.size() - at < sizeof segment) break;
        std::memcpy(&segment, bytes.data() + at, sizeof segment);
        if (segment.p_type != PT_LOAD || segment.p_offset > bytes.size()) continue;
        segments.push_back(bytes.substr(segment.p_offset, segment.p_filesz));
    }
    return segments;
}

size_t occurrences(const std::vector<std::string> &haystacks, const std::string &needle)
{
    size_t count = 0;
    for (const std::string &haystack : haystacks) {
        for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
    }
    return count;
}

}

TEST(EntryPoint, PluginIndex)
{
    auto entry = HostLibrary::instance().entry();
    const char *const identifiers[] = {
        "ovpowercurve",        "ovchronogram",       "ovharmonicspectrum", "ruzazizovev",
        "ovpitchpower",        "ovpitchpower2",      "ovpowerspectrum",    "ovpowerscape",
        "ovsilencefinder",     "ovspectralflatness", "ovspectralflux",     "ovspectralreflux",
        "ovspectrogramclient", "ovspectrogramfftw",  "ovspectrogramhost",  "ovsummation"};
    for (unsigned int i = 0; i < 16; ++i) {
        const VampPluginDescriptor *d = entry(2, i);
        ASSERT_NE(d, nullptr) << i;
        EXPECT_STREQ(d->identifier, identifiers[i]);
        EXPECT_EQ(entry(2, i), d);
        EXPECT_EQ(entry(1, i), d);
        EXPECT_EQ(d->vampApiVersion, 2u);
    }
    EXPECT_EQ(entry(0, 0), nullptr);
    EXPECT_EQ(entry(2, 16), nullptr);
    EXPECT_EQ(entry(2, 4294967295u), nullptr);
    EXPECT_EQ(HostLibrary::instance().descriptors().size(), 16u);
}

TEST(EntryPoint, WritesNothing)
{
    auto entry = HostLibrary::instance().entry();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (unsigned int i = 0; i < 20; ++i) entry(i % 3, i);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(EntryPoint, MarkersStandInTheLibrary)
{
    const std::vector<std::string> bytes = loadedSegments(libraryBytes());
    ASSERT_FALSE(bytes.empty());
    const std::string set =
        "@@VampPluginSet@Apr 21 2016@OvPowerCurve; OvChronogram; OvHarmonicSpectrum; RuZazizovev; OvPitchPower; "
        "OvPitchPower2; OvPowerSpectrogram; OvPowerscape; OvSilenceFinder; OvSpectralFlatness; OvSpectralFlux; "
        "OvSpectralReflux; OvSpectrogramClient; OvSpectrogramFFTW; OvSpectrogramHost; OvSummation@@";
    EXPECT_EQ(occurrences(bytes, set + '\0'), 1u);
    const char *const markers[] = {"@@VampPluginID@OvPowerCurve@200607100@Apr  9 2016@@",
                                   "@@VampPluginID@OvChronogram@200605270@Apr 11 2016@@",
                                   "@@VampPluginID@OvHarmonicSpectrum@200606190@Apr  9 2016@@",
                                   "@@VampPluginID@RuZazizovev@200606200@Apr 11 2016@@",
                                   "@@VampPluginID@OvPitchPower@200701060@Apr 11 2016@@",
                                   "@@VampPluginID@OvPitchPower2@200701060@Apr 11 2016@@",
                                   "@@VampPluginID@OvPowerSpectrogram@201010100@Apr 11 2016@@",
                                   "@@VampPluginID@OvPowerscape@200607080@Apr 11 2016@@",
                                   "@@VampPluginID@OvSilenceFinder@200612220@Apr 21 2016@@",
                                   "@@VampPluginID@OvSpectralFlatness@200701140@Apr 11 2016@@",
                                   "@@VampPluginID@OvSpectralFlux@200612280@Apr 11 2016@@",
                                   "@@VampPluginID@OvSpectralReflux@200701110@Apr 11 2016@@",
                                   "@@VampPluginID@OvSpectrogramClient@200606260@Apr 11 2016@@",
                                   "@@VampPluginID@OvSpectrogramFFTW@200606260@Apr 11 2016@@",
                                   "@@VampPluginID@OvSpectrogramHost@200606260@Apr 11 2016@@",
                                   "@@VampPluginID@ovsummation@200703080@Apr 11 2016@@"};
    for (const char *marker : markers) EXPECT_EQ(occurrences(bytes, std::string(marker) + '\0'), 1u) << marker;
}

TEST(EntryPoint, EveryLibraryAnswersWithItsOwnPlugins)
{
    const struct {
        HostLibrary *library;
        std::vector<std::string> identifiers;
    } libraries[] = {
        {&HostLibrary::tracks(),
         {
             "ovpitchtrack",
         }},
    };
    std::set<std::string> seen;
    for (const VampPluginDescriptor *d : HostLibrary::instance().descriptors()) seen.insert(d->identifier);
    for (const auto &c : libraries) {
        auto entry = c.library->entry();
        for (unsigned int i = 0; i < c.identifiers.size(); ++i) {
            const VampPluginDescriptor *d = entry(2, i);
            ASSERT_NE(d, nullptr) << c.library->name() << " " << i;
            EXPECT_EQ(d->identifier, c.identifiers[i]);
            EXPECT_EQ(entry(1, i), d);
            EXPECT_EQ(d->vampApiVersion, 2u);
            // No plugin identifier is reported by two libraries.
            EXPECT_TRUE(seen.insert(d->identifier).second) << d->identifier;
        }
        EXPECT_EQ(entry(0, 0), nullptr);
        EXPECT_EQ(entry(2, unsigned(c.identifiers.size())), nullptr);
        EXPECT_EQ(c.library->descriptors().size(), c.identifiers.size());
    }
}
