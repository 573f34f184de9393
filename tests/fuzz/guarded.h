// Helpers the fuzz targets share: floats from raw bits, stereo blocks whose inputs are
// allocated to their exact size (the address sanitizer sees any read past them) and whose
// outputs carry a guard tail that must come back untouched, and loading the built module.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tools/host/vst2_host.h"

namespace quillon::fuzz {

// Any bit pattern: NaNs with payloads, infinities, subnormals, huge and negative values.
inline float anyFloat(FuzzedDataProvider& data) {
    const auto bits = data.ConsumeIntegral<std::uint32_t>();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

// For LLVMFuzzerInitialize: a module that does not load ends the run before any input.
inline std::shared_ptr<host::Module> loadModule(const char* path) {
    std::string error;
    std::shared_ptr<host::Module> module = host::Module::load(path, error);
    if (!module) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, error.c_str());
        std::abort();
    }
    return module;
}

constexpr int guardFrames = 16;
constexpr std::uint32_t guardBits = 0x7fa5a5a5u;  // a NaN no computation here produces

template <class Sample>
struct GuardedChannel {
    explicit GuardedChannel(int frames)
        : input(new Sample[static_cast<std::size_t>(frames)]),
          output(new Sample[static_cast<std::size_t>(frames + guardFrames)]),
          frames(frames) {
        for (int k = 0; k < frames + guardFrames; ++k) std::memcpy(&output[k], &guardBits, 4);
    }
    bool guardIntact() const {
        for (int k = frames; k < frames + guardFrames; ++k)
            if (std::memcmp(&output[k], &guardBits, 4) != 0) return false;
        return true;
    }
    std::unique_ptr<Sample[]> input, output;
    int frames;
};

// A stereo block of `frames` samples from a xorshift seeded by the data, scaled, with one
// sample replaced by any value. In place, the outputs hold the input and serve as both.
template <class Sample>
struct GuardedBlock {
    GuardedBlock(FuzzedDataProvider& data, int frames, bool inPlace) : left(frames), right(frames) {
        std::uint32_t noise = data.ConsumeIntegral<std::uint32_t>() | 1u;
        const double scale = anyFloat(data);
        const float special = anyFloat(data);
        const int specialAt = data.ConsumeIntegralInRange<int>(0, frames);
        for (int k = 0; k < frames; ++k) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double unit = static_cast<double>(noise) / 4294967296.0 - 0.5;
            left.input[k] = static_cast<Sample>(unit * scale);
            right.input[k] = static_cast<Sample>(-unit * scale);
        }
        if (specialAt < frames) left.input[specialAt] = static_cast<Sample>(special);
        if (inPlace) {
            std::memcpy(left.output.get(), left.input.get(), sizeof(Sample) * frames);
            std::memcpy(right.output.get(), right.input.get(), sizeof(Sample) * frames);
        }
        inputs[0] = inPlace ? left.output.get() : left.input.get();
        inputs[1] = inPlace ? right.output.get() : right.input.get();
        outputs[0] = left.output.get();
        outputs[1] = right.output.get();
    }
    void checkGuards() const {
        if (!left.guardIntact() || !right.guardIntact()) fail("wrote past sampleFrames");
    }
    GuardedChannel<Sample> left, right;
    Sample* inputs[2];
    Sample* outputs[2];
};

}  // namespace quillon::fuzz
