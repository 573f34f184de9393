// The 40 state bytes through the format's own state calls: a new instance saves the defaults,
// values are saved exactly as set and clamped into 0..1 only when loaded, a round trip is
// exact however the stream hands the bytes over, bytes past the 40 are ignored, short or
// broken deliveries change nothing, and a load between blocks applies from the next block
// and leaves the engine's memories alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "tests/conformance/drive.h"

namespace {

using namespace quillon::conformance;
using quillon::paramCount;
using quillon::test::stateBytes;
using quillon::test::testSignal;

class ConformanceState : public ::testing::Test {
protected:
    void SetUp() override {
        if (!format.state)
            GTEST_SKIP() << format.name << " keeps no state of its own: its host keeps the "
                         << "values it gave";
    }
};

// Values sent through the parameter path reach the plug-in with the next block.
void deliver(Plugin& plugin, const Values& values) {
    for (std::size_t i = 0; i < paramCount; ++i) plugin.setValue(i, values[i]);
    Stereo<float> block(1);
    ASSERT_TRUE(plugin.process(block.channels, block.channels, 1));
}

std::unique_ptr<Plugin> activated(unsigned seed) {
    auto plugin = create(seed, 48000.0);
    if (plugin) plugin->activate();
    return plugin;
}

// What each value becomes when a state holding it is loaded: below 0 is 0, above 1 is 1,
// the rest (a NaN, -0, the smallest numbers) unchanged.
struct Clamping {
    Values sent, loaded;
};
const Clamping clampings[] = {
    {{-0.5f, 1.5f, 0.25f, 0.0f, 1.0f, 2.0f, -3.0f, 0.5f, 0.3f, 0.7f},
     {0.0f, 1.0f, 0.25f, 0.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.3f, 0.7f}},
    {{-0.0f, notANumber, -1e-40f, 1e-40f, infinity, -infinity, 0.99999994f, 1.0000001f, 0.1f,
      -0.1f},
     {-0.0f, notANumber, 0.0f, 1e-40f, 1.0f, 0.0f, 0.99999994f, 1.0f, 0.1f, 0.0f}},
};

TEST_F(ConformanceState, ANewInstanceSavesTheDefaults) {
    auto plugin = create(1, 44100.0);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(savedState(*plugin), stateBytes(defaults.data()));
    EXPECT_EQ(savedState(*plugin), savedState(*plugin));
}

TEST_F(ConformanceState, ValuesAreSavedAsSetAndClampedOnlyWhenLoaded) {
    for (const Clamping& c : clampings) {
        auto source = activated(2);
        auto target = activated(3);
        ASSERT_TRUE(source && target);
        deliver(*source, c.sent);
        const Bytes saved = savedState(*source);
        EXPECT_EQ(saved, stateBytes(c.sent.data()));
        EXPECT_TRUE(target->loadState(saved.data(), saved.size(), saved.size()));
        EXPECT_EQ(savedState(*target), stateBytes(c.loaded.data()));
    }
}

// However few bytes each stream call moves, and whatever follows the 40.
TEST_F(ConformanceState, LoadingClampsEachValueAndIgnoresTheBytesAfterTheFortieth) {
    auto plugin = create(4, 44100.0);
    ASSERT_TRUE(plugin);
    for (const Clamping& c : clampings)
        for (std::size_t piece : {1, 7, 40})
            for (std::size_t after : {0, 1, 13}) {
                SCOPED_TRACE(::testing::Message()
                             << "pieces of " << piece << ", " << after << " bytes after");
                Bytes bytes = stateBytes(c.sent.data());
                bytes.insert(bytes.end(), after, 0xAB);
                EXPECT_TRUE(plugin->loadState(bytes.data(), bytes.size(), piece));
                EXPECT_EQ(savedState(*plugin), stateBytes(c.loaded.data()));
                const Bytes other = stateBytes(mixed.data());  // something else between
                plugin->loadState(other.data(), other.size(), other.size());
            }
}

TEST_F(ConformanceState, RoundTripIsBitExactInAnyPieces) {
    const std::uint32_t seed = 20261222;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto source = activated(5);
    auto target = create(6, 44100.0);
    ASSERT_TRUE(source && target);
    const std::size_t pieces[] = {1, 3, 7, 40, 1000};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", round " << round);
        Values values{};
        for (float& v : values) v = unit(random);
        deliver(*source, values);
        const Bytes saved = savedState(*source, pieces[round % 5]);
        EXPECT_EQ(saved, stateBytes(values.data()));
        EXPECT_TRUE(target->loadState(saved.data(), saved.size(), pieces[(round + 2) % 5]));
        EXPECT_EQ(savedState(*target), saved);
    }
}

// Fewer than 40 bytes, or the format's own broken deliveries: refused where the format can
// say so, and nothing changes, neither the values nor what the next blocks sound like.
TEST_F(ConformanceState, ShortOrBrokenStatesChangeNothing) {
    Lockstep run(7, 44100.0);
    ASSERT_TRUE(run);
    run.set(mixed);
    ASSERT_TRUE(run.block(testSignal<float>(300, 7), Layout::separate));
    const Bytes before = savedState(run.plugin());
    const Bytes full = stateBytes(ones.data());
    for (std::size_t size : {0, 1, 4, 36, 39}) {
        const bool loaded = run.plugin().loadState(full.data(), size, 5);
        if (format.saysRefused) {
            EXPECT_FALSE(loaded) << size << " bytes";
        }
        EXPECT_EQ(savedState(run.plugin()), before) << size << " bytes";
    }
    const std::vector<std::string> broken = run.plugin().brokenStates();
    for (std::size_t k = 0; k < broken.size(); ++k) {
        const bool loaded = run.plugin().loadBrokenState(k);
        if (format.saysRefused) {
            EXPECT_FALSE(loaded) << broken[k];
        }
        EXPECT_EQ(savedState(run.plugin()), before) << broken[k];
    }
    EXPECT_TRUE(run.block(testSignal<float>(500, 8), Layout::separate));
}

// A state loaded between blocks is heard from the next block on, as if the values had been
// set there; the engine's memories go on undisturbed.
TEST_F(ConformanceState, ALoadBetweenBlocksAppliesFromTheNextBlockAndKeepsTheMemories) {
    const Clamping& loading = clampings[0];
    for (bool doubles : {false, true}) {
        if (doubles && !format.doubles) continue;
        SCOPED_TRACE(doubles ? "64-bit" : "32-bit");
        Lockstep run(8, 48000.0);
        ASSERT_TRUE(run);
        run.set(mixed);
        for (std::uint32_t block = 0; block < 5; ++block) {
            if (block == 2 || block == 4) {
                const Bytes bytes = stateBytes(block == 2 ? loading.sent.data() : mixed.data());
                EXPECT_TRUE(run.plugin().loadState(bytes.data(), bytes.size(), 16));
                const Values& now = block == 2 ? loading.loaded : mixed;
                for (std::size_t i = 0; i < paramCount; ++i) run.engine().setParameter(i, now[i]);
            }
            const auto result = doubles ? run.block(testSignal<double>(256, block), Layout::inPlace)
                                        : run.block(testSignal<float>(256, block), Layout::inPlace);
            ASSERT_TRUE(result) << "block " << block;
        }
    }
}

}  // namespace
