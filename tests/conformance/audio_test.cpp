// The plug-in's output through its format equals the engine's, driven directly from the same
// seed, to the last bit: over a table of settings, rates, block patterns and buffer layouts,
// on every sample type the format has; with values changing between blocks, around
// deactivation, and in instances that must not hear of each other.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/conformance/drive.h"

namespace {

using namespace quillon::conformance;
using quillon::paramCount;
using quillon::test::testSignal;

struct Case {
    const char* name;
    double rate;
    Layout layout;
    std::vector<Values> settings;  // the first at the start; the others feed later changes
    std::vector<std::uint32_t> blocks;
};

std::vector<std::uint32_t> repeat(std::uint32_t frames, std::size_t count) {
    return std::vector<std::uint32_t>(count, frames);
}

// Block lengths cross the engine's stretches and include empty blocks (a host's parameter
// flush), single frames and the longest block.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"defaults, steady blocks", 44100.0, Layout::separate, {defaults}, repeat(64, 8)},
        {"all zero, odd blocks and empty ones",
         48000.0,
         Layout::inPlace,
         {zeros, mixed},
         {1, 17, 0, 333, 96, 97, 0, 1000}},
        {"all one, long blocks", 96000.0, Layout::crossed, {ones, defaults}, {4096, 5, 2048, 8192}},
        {"single frames", 44100.0, Layout::separate, {mixed, defaults}, repeat(1, 300)},
        {"seven frames, settings changing",
         48000.0,
         Layout::inPlace,
         {defaults, mixed, ones},
         repeat(7, 100)},
        {"outside 0..1 and not finite",
         44100.0,
         Layout::separate,
         {outside, defaults, nonFinite, mixed},
         {512, 7, 4096, 1, 512, 2048}},
        {"8 kHz", 8000.0, Layout::crossed, {mixed, zeros}, {256, 0, 1000, 3}},
        {"22.05 kHz", 22050.0, Layout::separate, {mixed, outside}, {700, 300, 1}},
        {"a rate no float holds", 11025.3, Layout::inPlace, {defaults, mixed}, {500, 501}},
        {"192 kHz", 192000.0, Layout::separate, {ones, mixed}, {2048, 2048}},
        {"384 kHz", 384000.0, Layout::crossed, {mixed}, {4096, 97}},
    };
    return all;
}

// Block 0 sets every value of the first setting; each later block a few changes drawn from
// the case's settings or at random, now and then twice for one index (the later wins) or for
// an index past the table (ignored).
std::vector<std::pair<std::size_t, float>> changesBefore(std::size_t block, const Case& c,
                                                         std::mt19937& random) {
    std::vector<std::pair<std::size_t, float>> changes;
    if (block == 0) {
        for (std::size_t i = 0; i < paramCount; ++i) changes.emplace_back(i, c.settings[0][i]);
        return changes;
    }
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const std::size_t count = random() % 4;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t index = random() % (paramCount + 1);
        const Values& from = c.settings[random() % c.settings.size()];
        const float value = random() % 2 == 0 && index < paramCount ? from[index] : unit(random);
        changes.emplace_back(index, value);
        if (random() % 4 == 0) changes.emplace_back(index, unit(random));
    }
    return changes;
}

template <class Sample>
void expectEqualsTheEngine(const Case& c, unsigned seed, std::optional<double> rate) {
    Lockstep run(seed, rate);
    ASSERT_TRUE(run);
    std::size_t total = 0;
    for (std::uint32_t frames : c.blocks) total += frames;
    const Stereo<Sample> input = testSignal<Sample>(total, seed);
    std::mt19937 random(seed);
    std::size_t at = 0;
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
        SCOPED_TRACE(::testing::Message() << "block " << b << " of " << c.blocks[b] << " frames");
        for (const auto& [index, value] : changesBefore(b, c, random)) run.set(index, value);
        ASSERT_TRUE(run.block(slice(input, at, c.blocks[b]), c.layout));
        at += c.blocks[b];
    }
    run.plugin().deactivate();
}

TEST(ConformanceAudio, EqualsTheEngineBitForBit) {
    unsigned seed = 100;
    for (const Case& c : cases()) {
        ++seed;
        SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
        {
            SCOPED_TRACE("32-bit");
            expectEqualsTheEngine<float>(c, seed, c.rate);
        }
        if (format.doubles) {
            SCOPED_TRACE("64-bit");
            expectEqualsTheEngine<double>(c, seed, c.rate);
        }
        if (HasFatalFailure()) return;
    }
}

TEST(ConformanceAudio, WithoutARateItRunsAt44100) {
    if (!format.runsWithoutRate) GTEST_SKIP() << format.name << " is always told a rate";
    const Case c = {"no rate", 44100.0, Layout::separate, {mixed}, {512, 1, 0, 37, 1024}};
    expectEqualsTheEngine<float>(c, 7, std::nullopt);
    if (format.doubles) expectEqualsTheEngine<double>(c, 8, std::nullopt);
}

// Deactivated and activated again between blocks (some twice), an instance goes on as if
// nothing had happened.
TEST(ConformanceAudio, DeactivatingAndActivatingAgainChangesNothing) {
    Lockstep run(42, 44100.0);
    ASSERT_TRUE(run);
    run.set(mixed);
    const std::uint32_t blocks[] = {512, 7, 1, 4096, 0, 512, 33};
    std::uint32_t signalSeed = 42;
    for (std::size_t b = 0; b < std::size(blocks); ++b) {
        for (std::size_t cycle = 0; cycle < b % 3; ++cycle) {
            run.plugin().deactivate();
            run.plugin().activate();
        }
        if (b == 3) run.set(quillon::paramSpeed, 0.9f);
        ASSERT_TRUE(run.block(testSignal<float>(blocks[b], ++signalSeed), Layout::separate))
            << "block " << b;
    }
}

// Two instances with their own settings and rates, their blocks interleaved: each gives
// what an engine run alone gives.
TEST(ConformanceAudio, InstancesAreIndependent) {
    Lockstep first(31, 44100.0), second(32, 48000.0);
    ASSERT_TRUE(first && second);
    first.set(mixed);
    second.set(outside);
    const std::uint32_t firstBlocks[] = {512, 7, 4096, 1, 300};
    const std::uint32_t secondBlocks[] = {64, 1000, 3, 2048, 512};
    for (std::size_t b = 0; b < std::size(firstBlocks); ++b) {
        SCOPED_TRACE(::testing::Message() << "block " << b);
        const auto index = static_cast<std::uint32_t>(b);
        ASSERT_TRUE(first.block(testSignal<float>(firstBlocks[b], 100 + index), Layout::separate));
        if (b == 2) second.set(quillon::paramCompression, 1.0f);
        ASSERT_TRUE(second.block(testSignal<float>(secondBlocks[b], 200 + index), Layout::inPlace));
    }
}

// The noise the silence guard draws on is seeded from rand() when an instance is made: two
// seeds, two outputs from silence.
TEST(ConformanceAudio, NoiseSeedsComeFromRandWhenAnInstanceIsMade) {
    const Stereo<float> silence(1024);
    Stereo<float> outputs[2] = {Stereo<float>(1024), Stereo<float>(1024)};
    for (unsigned k = 0; k < 2; ++k) {
        auto plugin = create(5 + k, 44100.0);
        ASSERT_TRUE(plugin);
        plugin->activate();
        Stereo<float> in = silence;
        ASSERT_TRUE(plugin->process(in.channels, outputs[k].channels, 1024));
        plugin->deactivate();
    }
    EXPECT_FALSE(sameBits(outputs[0], outputs[1]));
}

}  // namespace
