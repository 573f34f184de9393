// What the suite's tests share: settings to run, and a plug-in driven in lockstep with the
// engine itself, created from the same seed, every value and block handed to both and every
// output compared to the bit.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/params.h"
#include "tests/conformance/adapter.h"
#include "tests/support/signal.h"
#include "tests/support/state_bytes.h"

namespace quillon::conformance {

using test::Bytes;
using test::Stereo;
using Values = std::array<float, paramCount>;

inline constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
inline constexpr float infinity = std::numeric_limits<float>::infinity();

// The defaults, written out.
inline constexpr Values defaults = {0.5f, 0.8f, 0.7f, 0.5f, 0.7f, 0.4f, 0.8f, 0.4f, 0.3f, 1.0f};
inline constexpr Values zeros = {};
inline constexpr Values ones = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
inline constexpr Values mixed = {0.9f, 0.1f, 0.6f, 0.35f, 0.95f, 0.05f, 0.2f, 0.75f, 0.85f, 0.6f};
// As a host may send them: stored as sent, the engine's block prologue copes with the rest.
inline constexpr Values outside = {-0.5f, 1.7f, 3.0f, -2.0f, 1.25f, -0.1f, 2.5f, -1.0f, 4.0f, 1.5f};
inline constexpr Values nonFinite = {notANumber, 0.8f,      0.7f, infinity,   0.7f,
                                     0.4f,       -infinity, 0.4f, notANumber, 1.0f};

// How a block's buffers lie: apart, the outputs over the inputs, or crossed (the left output
// over the right input and the other way round).
enum class Layout { separate, inPlace, crossed };

// The state a plug-in saves now, in pieces of piece bytes; empty when saving failed.
inline Bytes savedState(Plugin& plugin, std::size_t piece = 1 << 20) {
    Bytes bytes(64);
    bytes.resize(plugin.saveState(bytes.data(), bytes.size(), piece));
    return bytes;
}

inline float engineRate(std::optional<double> rate) {
    return rate ? static_cast<float>(*rate) : 44100.0f;
}

// A plug-in, activated, beside the engine.
class Lockstep {
public:
    Lockstep(unsigned seed, std::optional<double> rate)
        : plugin_(create(seed, rate)), rate_(engineRate(rate)) {
        std::srand(seed);
        engine_ = std::make_unique<Engine>();
        if (plugin_) plugin_->activate();
    }
    explicit operator bool() const noexcept { return plugin_ != nullptr; }
    Plugin& plugin() { return *plugin_; }
    Engine& engine() { return *engine_; }

    void set(std::size_t index, float value) {
        plugin_->setValue(index, value);
        engine_->setParameter(index, value);
    }
    void set(const Values& values) {
        for (std::size_t i = 0; i < paramCount; ++i) set(i, values[i]);
    }

    // One block of input through both, the plug-in's buffers laid out as given.
    template <class Sample>
    ::testing::AssertionResult block(const Stereo<Sample>& input, Layout layout) {
        const auto frames = static_cast<std::uint32_t>(input.frames());
        Stereo<Sample> expected(frames);
        if constexpr (sizeof(Sample) == sizeof(float))
            engine_->processReplacing(input.channels, expected.channels,
                                      static_cast<std::int32_t>(frames), rate_);
        else
            engine_->processDoubleReplacing(input.channels, expected.channels,
                                            static_cast<std::int32_t>(frames), rate_);
        Stereo<Sample> in = input, out(frames);
        Sample* inputs[2] = {in.channels[0], in.channels[1]};
        if (layout == Layout::separate) {
            // What the buffers held before must not show: the plug-in replaces it.
            out.left.assign(frames, Sample(7));
            out.right.assign(frames, Sample(-7));
        } else if (layout == Layout::inPlace) {
            out = input;
            inputs[0] = out.channels[0];
            inputs[1] = out.channels[1];
        } else if (layout == Layout::crossed) {
            out.left = input.right;
            out.right = input.left;
            inputs[0] = out.channels[1];
            inputs[1] = out.channels[0];
        }
        ::testing::AssertionResult processed = plugin_->process(inputs, out.channels, frames);
        if (!processed) return processed;
        if (layout == Layout::separate) {
            ::testing::AssertionResult untouched = sameBits(in, input, "input");
            if (!untouched) return untouched << " (the plug-in wrote to its input)";
        }
        return sameBits(out, expected, "output");
    }

private:
    std::unique_ptr<Plugin> plugin_;
    std::unique_ptr<Engine> engine_;
    float rate_;
};

// A part of a signal: frames samples from first on.
template <class Sample>
Stereo<Sample> slice(const Stereo<Sample>& signal, std::size_t first, std::size_t frames) {
    Stereo<Sample> part(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        part.left[i] = signal.left[first + i];
        part.right[i] = signal.right[first + i];
    }
    return part;
}

}  // namespace quillon::conformance
