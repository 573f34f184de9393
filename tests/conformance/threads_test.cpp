// [thread sanitizer] One instance used as the format's hosts use it from several threads at
// once: the audio thread runs blocks of every sample type with values changing between them,
// while the threads the format allows beside it set and read values, show texts and save and
// load the state. Twice, deactivated and activated again between. The thread sanitizer build
// reports any data race; every build checks that every answer was right and every output
// sample finite.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "tests/conformance/drive.h"

namespace {

using namespace quillon::conformance;
using quillon::paramCount;

// Enough of each side for their calls to overlap many times, in any build.
constexpr long sideRounds = 200;
constexpr long audioBlocks = 50;
constexpr std::uint32_t blockFrames = 256;

template <class Sample>
bool finite(const Stereo<Sample>& block) {
    for (std::size_t i = 0; i < block.frames(); ++i)
        if (!std::isfinite(block.left[i]) || !std::isfinite(block.right[i])) return false;
    return true;
}

TEST(ConformanceThreads, ValuesAndStateChangeFromOtherThreadsWhileProcessing) {
    auto plugin = create(1, 48000.0);
    ASSERT_TRUE(plugin);
    const std::size_t sides = plugin->sideThreads();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        plugin->activate();
        std::atomic<bool> done{false};
        std::atomic<long> wrong{0};
        std::vector<std::atomic<long>> rounds(sides);
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < sides; ++k)
            threads.emplace_back([&, k] {
                std::mt19937 random(static_cast<unsigned>(10 * round + k));
                while (!done.load()) {
                    if (!plugin->sideThreadCalls(k, random)) ++wrong;
                    ++rounds[k];
                }
            });
        const auto sidesBusy = [&] {
            for (const auto& r : rounds)
                if (r.load() < sideRounds) return true;
            return false;
        };
        long blocks = 0;
        std::thread audio([&] {
            std::mt19937 random(static_cast<unsigned>(round));
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            Stereo<float> single(blockFrames);
            Stereo<double> twice(blockFrames);
            while (blocks < audioBlocks || sidesBusy()) {
                plugin->setValue(random() % paramCount, unit(random));
                single = quillon::test::testSignal<float>(blockFrames,
                                                          static_cast<std::uint32_t>(random()));
                twice = quillon::test::testSignal<double>(blockFrames,
                                                          static_cast<std::uint32_t>(random()));
                const bool wide = format.doubles && blocks % 2 == 1;
                const bool processed =
                    wide ? bool(plugin->process(twice.channels, twice.channels, blockFrames))
                         : bool(plugin->process(single.channels, single.channels, blockFrames));
                if (!processed || !(wide ? finite(twice) : finite(single))) ++wrong;
                plugin->betweenBlocks(random);
                ++blocks;
            }
            plugin->stopProcessing();
        });
        audio.join();
        done.store(true);
        for (auto& t : threads) t.join();
        plugin->deactivate();
        EXPECT_EQ(wrong.load(), 0) << "over " << blocks << " blocks";
    }
}

}  // namespace
