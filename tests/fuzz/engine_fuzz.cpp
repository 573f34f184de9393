// libFuzzer target: the engine driven with parameter values and sample rates from the
// whole float range (NaN, infinities, subnormals, huge, negative), blocks of -2..8192
// frames on both paths, separate or in-place buffers. Inputs are allocated to their exact
// size (the sanitizer sees any read past them); outputs carry a guard tail that must
// come back untouched. While every setting so far was in 0..1, every rate finite and
// positive and every input finite, every output sample must be finite.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/engine.h"

namespace {

constexpr int maxBlock = 8192;
constexpr int guardFrames = 16;
constexpr int smallBlock = 16;
constexpr long maxFramesPerInput = maxBlock + 4 * smallBlock;  // keeps one execution short
constexpr std::uint32_t guardBits = 0x7fa5a5a5u;   // a NaN no computation produces

float anyFloat(FuzzedDataProvider& data) {
    const auto bits = data.ConsumeIntegral<std::uint32_t>();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

template <class Sample>
struct Channel {
    explicit Channel(int frames) : input(new Sample[static_cast<std::size_t>(frames)]),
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

struct Run {
    quillon::Engine engine;
    float sampleRate = 44100.0f;
    bool tame = true;  // settings in 0..1, finite positive rate, finite input so far
    long framesLeft = maxFramesPerInput;
};

template <class Sample>
void processBlock(Run& run, FuzzedDataProvider& data) {
    // Mostly short blocks, so that many settings are tried; now and then up to the largest.
    const bool large = data.ConsumeIntegral<std::uint8_t>() < 16;
    int n = data.ConsumeIntegralInRange<int>(-2, large ? maxBlock : smallBlock);
    if (n > run.framesLeft) n = static_cast<int>(run.framesLeft);
    const bool inPlace = data.ConsumeBool();
    std::uint32_t noise = data.ConsumeIntegral<std::uint32_t>() | 1u;
    const float scale = anyFloat(data);
    const float special = anyFloat(data);
    const int specialAt = data.ConsumeIntegralInRange<int>(0, maxBlock);

    const int frames = n > 0 ? n : 0;
    Channel<Sample> left(frames), right(frames);
    for (int k = 0; k < frames; ++k) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double unit = static_cast<double>(noise) / 4294967296.0 - 0.5;
        left.input[k] = static_cast<Sample>(unit * static_cast<double>(scale));
        right.input[k] = static_cast<Sample>(-unit * static_cast<double>(scale));
    }
    if (specialAt < frames) left.input[specialAt] = static_cast<Sample>(special);
    for (int k = 0; k < frames && run.tame; ++k)
        run.tame = std::isfinite(left.input[k]) && std::isfinite(right.input[k]);

    Sample* outputs[2] = {left.output.get(), right.output.get()};
    if (inPlace) {
        std::memcpy(left.output.get(), left.input.get(), sizeof(Sample) * frames);
        std::memcpy(right.output.get(), right.input.get(), sizeof(Sample) * frames);
    }
    const Sample* inputs[2] = {inPlace ? left.output.get() : left.input.get(),
                               inPlace ? right.output.get() : right.input.get()};
    if constexpr (sizeof(Sample) == sizeof(float))
        run.engine.processReplacing(inputs, outputs, n, run.sampleRate);
    else
        run.engine.processDoubleReplacing(inputs, outputs, n, run.sampleRate);

    if (!left.guardIntact() || !right.guardIntact()) {
        std::fprintf(stderr, "engine wrote past sampleFrames = %d\n", n);
        std::abort();
    }
    if (run.tame)
        for (int k = 0; k < frames; ++k)
            if (!std::isfinite(left.output[k]) || !std::isfinite(right.output[k])) {
                std::fprintf(stderr, "non-finite output at frame %d of %d, rate %g\n", k, n,
                             static_cast<double>(run.sampleRate));
                std::abort();
            }
    run.framesLeft -= frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    Run run;
    while (data.remaining_bytes() > 0 && run.framesLeft > 0) {
        switch (data.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: {
                // Mostly real indices, sometimes far outside them.
                const auto index = data.ConsumeIntegral<std::uint8_t>();
                const std::size_t i = index < 200 ? index % quillon::paramCount
                                                  : static_cast<std::size_t>(index) << 24;
                const float v = anyFloat(data);
                run.tame = run.tame && (i >= quillon::paramCount || (v >= 0.0f && v <= 1.0f));
                run.engine.setParameter(i, v);
                break;
            }
            case 1:
                run.sampleRate = anyFloat(data);
                run.tame = run.tame && std::isfinite(run.sampleRate) && run.sampleRate > 0.0f;
                break;
            case 2: processBlock<float>(run, data); break;
            default: processBlock<double>(run, data); break;
        }
    }
    return 0;
}
