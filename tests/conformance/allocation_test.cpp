// Nothing a host calls around processing allocates: activation, values, blocks of every size
// and sample type (in place too), the format's other forms of a block, what a host asks
// beside them and the state, at any rate, whatever values a careless host sends. This part
// of the program replaces the C heap with a counting one (tests/support/counting_heap.h),
// which sees the module's allocations too; the first test proves that it does. Not built
// under the sanitizers, which own the heap there.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/conformance/drive.h"
#include "tests/support/counting_heap.h"

namespace {

using namespace quillon::conformance;
using quillon::paramCount;
using quillon::test::allocationsIn;

// The module loaded, its heap calls counted from here on.
void countTheModule() {
    static const bool counted = quillon::test::countHeapOf(moduleAddress());
    ASSERT_TRUE(counted) << "the module's heap calls cannot be counted";
}

TEST(ConformanceAllocation, TheCounterSeesTheModulesAllocations) {
    countTheModule();
    const DirectCreation direct = directCreation();
    void* made = nullptr;
    EXPECT_GT(allocationsIn([&] { made = direct.create(); }), 0);
    ASSERT_NE(made, nullptr);
    direct.destroy(made);
}

TEST(ConformanceAllocation, NothingAroundProcessingAllocates) {
    countTheModule();
    std::vector<Values> settings = {defaults, zeros, ones, outside, nonFinite};
    settings.push_back({});
    settings.back().fill(1e30f);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 3; ++i) {
        settings.push_back({});
        for (float& v : settings.back()) v = unit(random);
    }
    const std::uint32_t sizes[] = {0, 1, 2, 3, 64, 511, 512, 1024, 4096, maxBlock};
    Stereo<float> single = quillon::test::testSignal<float>(maxBlock, 1), singleOut(maxBlock);
    Stereo<double> twice = quillon::test::testSignal<double>(maxBlock, 2), twiceOut(maxBlock);
    const Bytes state = quillon::test::stateBytes(mixed.data());
    unsigned char saved[64];

    for (double rate : {44100.0, 8000.0, 192000.0, 0.0, -44100.0, 1e300,
                        std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(::testing::Message() << "rate " << rate);
        auto plugin = create(1, rate);
        ASSERT_TRUE(plugin);
        EXPECT_EQ(allocationsIn([&] { plugin->activate(); }), 0) << "activate";
        for (const Values& values : settings) {
            SCOPED_TRACE(::testing::Message() << "first value " << values[0]);
            bool answered = false;
            EXPECT_EQ(allocationsIn([&] {
                          for (std::size_t i = 0; i <= paramCount; ++i)
                              plugin->setValue(i, values[i % paramCount]);
                          answered = plugin->hostQueries();
                      }),
                      0)
                << "values and queries";
            EXPECT_TRUE(answered) << "a host's queries answered wrongly";
            for (std::uint32_t n : sizes) {
                EXPECT_EQ(allocationsIn([&] {
                              plugin->process(single.channels, singleOut.channels, n);
                              plugin->process(singleOut.channels, singleOut.channels, n);
                              if (format.doubles) {
                                  plugin->process(twice.channels, twiceOut.channels, n);
                                  plugin->process(twiceOut.channels, twiceOut.channels, n);
                              }
                              plugin->processOtherForms(singleOut.channels, n);
                          }),
                          0)
                    << "a block of " << n;
            }
        }
        if (format.state) {
            EXPECT_EQ(allocationsIn([&] {
                          plugin->saveState(saved, sizeof saved, 7);
                          plugin->loadState(state.data(), state.size(), 9);
                      }),
                      0)
                << "the state";
        }
        EXPECT_EQ(allocationsIn([&] {
                      plugin->stopProcessing();
                      plugin->deactivate();
                  }),
                  0)
            << "deactivate";
    }
}

}  // namespace
