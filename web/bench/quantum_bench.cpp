// The native engine's cost per render quantum (128 frames of 32-bit float at 44.1 kHz) on the
// demo signal, through the instance layer as the browser's AudioWorklet runs it, for the
// default settings and the heaviest ("Compres", "HSpeakr" and "LSpeakr" at 1). One
// iteration is one quantum; web/bench/run sets these beside the browser's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "formats/common/instance.h"
#include "tools/render/demo_signal.h"

namespace {

constexpr int quantumFrames = 128;

struct Demo {
    std::vector<float> left, right;
    Demo() {
        using quillon::render::demoFrames;
        const auto frames = static_cast<std::size_t>(demoFrames - demoFrames % quantumFrames);
        left.resize(frames);
        right.resize(frames);
        for (std::size_t n = 0; n < frames; ++n) {
            double l = 0.0, r = 0.0;
            quillon::render::demoFrame(static_cast<std::int64_t>(n), l, r);
            left[n] = static_cast<float>(l);
            right[n] = static_cast<float>(r);
        }
    }
};

void quantum(benchmark::State& state, bool heaviest) {
    static const Demo demo;
    quillon::Instance instance;
    instance.setSampleRate(44100.0f);
    if (heaviest)
        for (std::size_t index : {0u, 6u, 7u}) instance.setValue(index, 1.0f);  // Compres, speakers
    float outLeft[quantumFrames];
    float outRight[quantumFrames];
    std::size_t at = 0;
    for (auto _ : state) {
        const float* in[2] = {demo.left.data() + at, demo.right.data() + at};
        float* out[2] = {outLeft, outRight};
        instance.process<float>(in, out, quantumFrames);
        benchmark::DoNotOptimize(outLeft[0]);
        at = (at + quantumFrames) % demo.left.size();
    }
    state.counters["per frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * quantumFrames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(quantum, defaults, false);
BENCHMARK_CAPTURE(quantum, heaviest, true);
BENCHMARK_MAIN();
