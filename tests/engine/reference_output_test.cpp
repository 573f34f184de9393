// The engine of this build against the outputs the x86-64 build stored in
// tests/data/reference: byte for byte, wherever the C library's sin rounds as glibc's
// does. Built with QUILLON_REFERENCE_TOLERANCE=<t> (and by default on Windows, whose C
// library rounds sin otherwise), it compares the stored frames within ±t instead and
// says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/lane_sets.h"
#include "tests/engine/reference_outputs.h"

// Measured with the mingw-w64 build under wine: at most 2.2e-17 apart in the stored
// frames, the whole double runs' digests differing; 1e-9 leaves room for Windows' own sin.
#if defined(_WIN32) && !defined(QUILLON_REFERENCE_TOLERANCE)
#define QUILLON_REFERENCE_TOLERANCE 1e-9
#endif

namespace {

namespace ro = quillon::reference_outputs;

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct StoredRun {
    int frames = 0;
    std::string digest;
};

std::map<std::string, StoredRun> readDigests() {
    std::ifstream file(std::string(QUILLON_REFERENCE_DIR) + "/digests.txt");
    std::map<std::string, StoredRun> runs;
    std::string name;
    StoredRun run;
    while (file >> name >> run.frames >> run.digest) runs[name] = run;
    return runs;
}

std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// Sample i of little-endian bytes holding floats or doubles.
double sampleAt(const std::vector<unsigned char>& bytes, std::size_t sampleBytes, std::size_t i) {
    std::uint64_t bits = 0;
    for (std::size_t b = 0; b < sampleBytes; ++b)
        bits |= static_cast<std::uint64_t>(bytes[i * sampleBytes + b]) << (8 * b);
    if (sampleBytes == sizeof(double)) {
        double v = 0.0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    const auto narrow = static_cast<std::uint32_t>(bits);
    float v = 0.0f;
    std::memcpy(&v, &narrow, sizeof v);
    return static_cast<double>(v);
}

// Where the stored frames first differ, with both values, or an empty text.
std::string firstDifference(const std::vector<unsigned char>& got,
                            const std::vector<unsigned char>& want, std::size_t sampleBytes,
                            int firstFrame) {
    const std::size_t samples = std::min(got.size(), want.size()) / sampleBytes;
    for (std::size_t i = 0; i < samples; ++i) {
        if (std::memcmp(&got[i * sampleBytes], &want[i * sampleBytes], sampleBytes) == 0) continue;
        std::ostringstream text;
        text << "frame " << firstFrame + static_cast<int>(i / 2) << (i % 2 ? " right: " : " left: ")
             << std::hexfloat << sampleAt(got, sampleBytes, i) << " here, "
             << sampleAt(want, sampleBytes, i) << " stored";
        return text.str();
    }
    return {};
}

TEST(StoredReferenceOutputs, Reproduced) {
    const std::map<std::string, StoredRun> stored = readDigests();
    ASSERT_EQ(stored.size(), ro::cases().size()) << "tests/data/reference/digests.txt must list "
                                                    "every run of tests/engine/reference_outputs.h";
    const quillon::LaneSetList runnable = quillon::runnableLaneSets();
    for (int set = 0; set < runnable.count; ++set)
        for (const ro::Case& c : ro::cases()) {
            const quillon::LaneSet lanes = runnable.sets[set];
            SCOPED_TRACE(std::string(c.name) + " in " + quillon::laneSetName(lanes));
            const auto found = stored.find(c.name);
            ASSERT_NE(found, stored.end()) << "no stored digest";
            const std::vector<unsigned char> want =
                readFile(std::string(QUILLON_REFERENCE_DIR) + "/" + c.name + ".raw");
            const ro::Output out = ro::render(c, lanes);
            const std::vector<unsigned char> got = ro::storedPart(out);
            ASSERT_EQ(found->second.frames, c.frames);
            ASSERT_EQ(want.size(), got.size())
                << c.name << ".raw holds " << want.size() << " bytes";
            const std::string digest = hex(ro::digest(out.bytes));
            const int firstFrame = c.frames - ro::storedFrames;
#if defined(QUILLON_REFERENCE_TOLERANCE)
            const double tolerance = QUILLON_REFERENCE_TOLERANCE;
            double largest = 0.0;
            for (std::size_t i = 0; i < got.size() / out.sampleBytes; ++i) {
                const double difference = std::fabs(sampleAt(got, out.sampleBytes, i) -
                                                    sampleAt(want, out.sampleBytes, i));
                if (std::isnan(difference)) {
                    largest = difference;  // fails the comparison below
                    break;
                }
                largest = std::max(largest, difference);
            }
            EXPECT_LE(largest, tolerance)
                << firstDifference(got, want, out.sampleBytes, firstFrame);
            std::printf(
                "[   NOTE   ] %s: compared within %g (this C library's sin rounds otherwise than "
                "glibc's): %s, largest difference %g\n",
                (std::string(c.name) + " in " + quillon::laneSetName(lanes)).c_str(), tolerance,
                digest == found->second.digest ? "identical" : "not identical", largest);
#else
            EXPECT_EQ(firstDifference(got, want, out.sampleBytes, firstFrame), "");
            EXPECT_EQ(digest, found->second.digest)
                << "the whole output differs from the stored run";
#endif
        }
}

// The build under test holds the lane sets it was configured for, its own pairs first,
// so a NEON or SSE2 build cannot quietly test the plain form instead, nor an x86-64 build
// go without its wider sets; and a new engine takes the widest the processor runs.
TEST(StoredReferenceOutputs, LanesAsConfigured) {
    const quillon::LaneSetList built = quillon::builtLaneSets();
    std::string names;
    for (int i = 0; i < built.count; ++i)
        names += std::string(i ? " " : "") + quillon::laneSetName(built.sets[i]);
    EXPECT_EQ(names, QUILLON_EXPECTED_LANES);
    const quillon::LaneSetList runnable = quillon::runnableLaneSets();
    EXPECT_EQ(quillon::Engine().lanes(), runnable.sets[runnable.count - 1]);
    RecordProperty("lanes", quillon::laneSetName(runnable.sets[runnable.count - 1]));
}

}  // namespace
