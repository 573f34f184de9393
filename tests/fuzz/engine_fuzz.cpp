// libFuzzer target: the engine driven with parameter values and sample rates from the
// whole float range (NaN, infinities, subnormals, huge, negative), blocks of -2..8192
// frames on both paths, separate or in-place buffers. Inputs are allocated to their exact
// size (the sanitizer sees any read past them); outputs carry a guard tail that must
// come back untouched. While every setting so far was in 0..1, every rate finite and
// positive and every input finite, every output sample must be finite.
#include <cmath>
#include <cstdint>

#include "engine/engine.h"
#include "tests/fuzz/guarded.h"

namespace {

using quillon::fuzz::anyFloat;
using quillon::fuzz::fail;

constexpr int maxBlock = 8192;
constexpr int smallBlock = 16;
constexpr long maxFramesPerInput = maxBlock + 4 * smallBlock;  // keeps one execution short

struct Run {
    quillon::Engine engine;
    float sampleRate = 44100.0f;
    bool tame = true;  // settings in 0..1, finite positive rate, finite input so far
    long framesLeft = maxFramesPerInput;
};

template <class Sample>
void processBlock(Run& run, FuzzedDataProvider& data) {
    // Mostly short blocks, so that many settings are tried; now and then up to the largest.
    const bool large = data.ConsumeIntegral<std::uint8_t>() < 4;
    int n = data.ConsumeIntegralInRange<int>(-2, large ? maxBlock : smallBlock);
    if (n > run.framesLeft) n = static_cast<int>(run.framesLeft);
    const bool inPlace = data.ConsumeBool();
    const int frames = n > 0 ? n : 0;
    quillon::fuzz::GuardedBlock<Sample> block(data, frames, inPlace);
    for (int k = 0; k < frames && run.tame; ++k)
        run.tame = std::isfinite(block.inputs[0][k]) && std::isfinite(block.inputs[1][k]);

    if constexpr (sizeof(Sample) == sizeof(float))
        run.engine.processReplacing(block.inputs, block.outputs, n, run.sampleRate);
    else
        run.engine.processDoubleReplacing(block.inputs, block.outputs, n, run.sampleRate);

    block.checkGuards();
    if (run.tame)
        for (int k = 0; k < frames; ++k)
            if (!std::isfinite(block.outputs[0][k]) || !std::isfinite(block.outputs[1][k]))
                fail("non-finite output from finite input and settings in 0..1");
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
            const std::size_t i =
                index < 200 ? index % quillon::paramCount : static_cast<std::size_t>(index) << 24;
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
