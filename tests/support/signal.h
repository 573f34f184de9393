// Stereo buffers and the one test signal the format tests feed the plug-ins: noise at the
// levels music reaches and past them, in stretches of exact silence (where the engine's
// silence guard draws on the noise states), of values far below hearing (which the guard
// replaces as well), of one silent channel and of loud peaks; the same for the same seed.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/bits.h"

namespace quillon::test {

// Two channels of samples and the pointer pair a host hands a plug-in. A copy points at its
// own samples.
template <class Sample>
struct Stereo {
    std::vector<Sample> left, right;
    Sample* channels[2] = {};

    explicit Stereo(std::size_t frames = 0) : left(frames), right(frames) { bind(); }
    Stereo(const Stereo& other) : left(other.left), right(other.right) { bind(); }
    Stereo& operator=(const Stereo& other) {
        left = other.left;
        right = other.right;
        bind();
        return *this;
    }
    std::size_t frames() const noexcept { return left.size(); }

private:
    void bind() noexcept {
        channels[0] = left.data();
        channels[1] = right.data();
    }
};

// The stretches take turns every 97 frames, so blocks of any size meet several kinds.
inline constexpr std::size_t signalStretch = 97;

template <class Sample>
Stereo<Sample> testSignal(std::size_t frames, std::uint32_t seed) {
    Stereo<Sample> signal(frames);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> level(-1.0, 1.0);
    for (std::size_t i = 0; i < frames; ++i) {
        double l = level(random), r = level(random);
        switch ((i / signalStretch) % 5) {
        case 0: l *= 0.8, r *= 0.8; break;
        case 1: l = r = 0.0; break;
        case 2: l *= 1e-30, r *= -1e-30; break;
        case 3: l *= 1.5, r *= 1.5; break;
        case 4: l = 0.0; break;
        }
        signal.left[i] = static_cast<Sample>(l);
        signal.right[i] = static_cast<Sample>(r);
    }
    return signal;
}

// Blocks of the test signal (block b from seed + b) through process(in, out), one after
// another: every output, left then right, block by block.
template <class Process>
std::vector<float> renderBlocks(std::size_t blocks, std::size_t frames, std::uint32_t seed,
                                Process&& process) {
    std::vector<float> all;
    for (std::size_t b = 0; b < blocks; ++b) {
        Stereo<float> in = testSignal<float>(frames, seed + static_cast<std::uint32_t>(b));
        Stereo<float> out(frames);
        process(in, out);
        all.insert(all.end(), out.left.begin(), out.left.end());
        all.insert(all.end(), out.right.begin(), out.right.end());
    }
    return all;
}

}  // namespace quillon::test

// Both channels the same to the bit; otherwise a failure naming the channel and the first
// differing sample.
template <class Sample>
::testing::AssertionResult sameBits(const quillon::test::Stereo<Sample>& actual,
                                    const quillon::test::Stereo<Sample>& expected,
                                    const std::string& what = "") {
    ::testing::AssertionResult left =
        sameBits(actual.left, expected.left, (what + " left").c_str());
    if (!left) return left;
    return sameBits(actual.right, expected.right, (what + " right").c_str());
}
