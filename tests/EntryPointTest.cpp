// SPDX-License-Identifier: GPL-2.0-or-later
// The library's C entry point, as a host calls it.

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "HostLibrary.h"

namespace {

// Checks the two plugin libraries from two sides: through the C entry point that HostLibrary hands
// out, and through the marker strings in the built files. For the first, libraryIndexes pairs a
// library with its plugin identifiers, and a position in that list is the index passed to the
// entry point. For the second, bytes go from libraryBytes through loadedSegments to occurrences. A
// library file that cannot be opened gives an empty string, then no segments, and the marker tests
// assert against that before they count.
std::string libraryBytes(const char *path = ORVANTA_LIBRARY_PATH)
{
    std::ifstream file(path, std::ios::binary);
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
    // Copied out rather than cast in place, since a string's buffer promises no alignment for an
    // ELF structure.
    std::memcpy(&header, bytes.data(), sizeof header);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        const size_t at = size_t(header.e_phoff) + size_t(i) * header.e_phentsize;
        Elf64_Phdr segment;
        // The first comparison must come first: sizes are unsigned, so the subtraction would wrap
        // if the header began past the end.
        if (at > bytes.size() || bytes.size() - at < sizeof segment) break;
        std::memcpy(&segment, bytes.data() + at, sizeof segment);
        // substr throws when its start lies past the end, so such a segment is skipped; a length
        // that runs past the end is merely cut.
        if (segment.p_type != PT_LOAD || segment.p_offset > bytes.size()) continue;
        segments.push_back(bytes.substr(segment.p_offset, segment.p_filesz));
    }
    return segments;
}

// The search resumes one byte after a hit, so overlapping matches count too: "aa" stands twice in
// "aaa". A match cannot span two segments.
size_t occurrences(const std::vector<std::string> &haystacks, const std::string &needle)
{
    size_t count = 0;
    for (const std::string &haystack : haystacks) {
        for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
    }
    return count;
}

}

namespace {

// Each library the project builds, with its plugins in index order.
struct LibraryIndex {
    HostLibrary &library;
    std::vector<std::string> identifiers;
};

std::vector<LibraryIndex> libraryIndexes()
{
    return {{HostLibrary::instance(),
             {"ovpowercurve", "ovchronogram", "ovharmonicspectrum", "ruzazizovev", "ovpitchpower", "ovpitchpower2",
              "ovpowerspectrum", "ovpowerscape", "ovsilencefinder", "ovspectralflatness", "ovspectralflux",
              "ovspectralreflux", "ovspectrogramclient", "ovspectrogramfftw", "ovspectrogramhost", "ovsummation"}},
            {HostLibrary::tracks(),
             {
                 "ovonsettimes",
                 "ovpitchtrack",
             }}};
}

}

TEST(EntryPoint, PluginIndex)
{
    for (const LibraryIndex &index : libraryIndexes()) {
        auto entry = index.library.entry();
        const unsigned int count = unsigned(index.identifiers.size());
        for (unsigned int i = 0; i < count; ++i) {
            const VampPluginDescriptor *d = entry(2, i);
            // Asserted, not expected, because the lines below dereference the descriptor.
            ASSERT_NE(d, nullptr) << index.library.path() << " " << i;
            EXPECT_EQ(d->identifier, index.identifiers[i]);
            // A repeated call must give the same pointer, and a host of API version 1 gets that
            // descriptor too, though it declares version 2.
            EXPECT_EQ(entry(2, i), d);
            EXPECT_EQ(entry(1, i), d);
            EXPECT_EQ(d->vampApiVersion, 2u);
        }
        // Version 0 is refused even for a valid index. A host finds the end of the list by the
        // first null, so the index just past it must give one, as must the largest 32-bit value.
        EXPECT_EQ(entry(0, 0), nullptr);
        EXPECT_EQ(entry(2, count), nullptr);
        EXPECT_EQ(entry(2, 4294967295u), nullptr);
        EXPECT_EQ(index.library.descriptors().size(), size_t(count));
    }
}

TEST(EntryPoint, WritesNothing)
{
    for (const HostLibrary *library : HostLibrary::all()) {
        auto entry = library->entry();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        // Versions cycle through 0, 1 and 2, and 20 indexes run past the longer list of 16, so
        // refused calls must be silent as well.
        for (unsigned int i = 0; i < 20; ++i) entry(i % 3, i);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << library->path();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << library->path();
    }
}

TEST(EntryPoint, MarkersStandInTheLibrary)
{
    const std::vector<std::string> bytes = loadedSegments(libraryBytes());
    ASSERT_FALSE(bytes.empty());
    const std::string set =
        "@@VampPluginSet@Apr 21 2016@OvPowerCurve; OvChronogram; OvHarmonicSpectrum; RuZazizovev; OvPitchPower; "
        "OvPitchPower2; OvPowerSpectrogram; OvPowerscape; OvSilenceFinder; OvSpectralFlatness; OvSpectralFlux; "
        "OvSpectralReflux; OvSpectrogramClient; OvSpectrogramFFTW; OvSpectrogramHost; OvSummation@@";
    // The terminator is part of the needle, so a longer string that merely begins with the marker
    // does not count.
    EXPECT_EQ(occurrences(bytes, set + '\0'), 1u);
    // Compared byte for byte: capitals matter, and a day below ten is padded with a second space,
    // as __DATE__ writes it.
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

TEST(EntryPoint, TrackMarkersStandInTheirLibrary)
{
    const std::vector<std::string> bytes = loadedSegments(libraryBytes(ORVANTA_TRACKS_LIBRARY_PATH));
    ASSERT_FALSE(bytes.empty());
    const char *const markers[] = {
        "@@VampPluginID@OvOnsetTimes@202612211@Dec 21 2026@@",
        "@@VampPluginID@OvPitchTrack@202612210@Dec 21 2026@@",
        "@@VampPluginSet@Dec 21 2026@OvOnsetTimes; OvPitchTrack@@",
    };
    for (const char *marker : markers) EXPECT_EQ(occurrences(bytes, std::string(marker) + '\0'), 1u) << marker;
}
