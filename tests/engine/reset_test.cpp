// Engine::reset against a fresh engine: every memory back to its initial value, the noise
// states and parameter values as they were, and the output from then on that of a fresh
// engine started from those noise states.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "engine/params.h"

namespace {

using quillon::Engine;
using quillon::EngineState;

void run(Engine& engine, std::mt19937& rng, std::int32_t frames, std::vector<double>& outL,
         std::vector<double>& outR) {
    std::uniform_real_distribution<double> audio(-1.0, 1.0);
    std::vector<double> inL(frames), inR(frames);
    for (std::int32_t f = 0; f < frames; ++f) {
        inL[f] = audio(rng);
        inR[f] = f % 7 == 0 ? 0.0 : audio(rng);  // some silent samples draw on the noise
    }
    outL.assign(frames, 0.0);
    outR.assign(frames, 0.0);
    const double* in[2] = {inL.data(), inR.data()};
    double* out[2] = {outL.data(), outR.data()};
    engine.processDoubleReplacing(in, out, frames, 44100.0f);
}

TEST(EngineReset, MemoriesAreAFreshEnginesNoiseAndParametersKept) {
    const float values[quillon::paramCount] = {1.0f, 0.9f, 0.2f, 0.6f, 0.3f,
                                               0.8f, 1.0f, 1.0f, 0.7f, 0.5f};
    std::srand(5);
    Engine used;
    for (std::size_t i = 0; i < quillon::paramCount; ++i) used.setParameter(i, values[i]);
    std::mt19937 rng(1);
    std::vector<double> outL, outR;
    run(used, rng, 3000, outL, outR);
    run(used, rng, 555, outL, outR);
    const std::uint32_t noiseL = used.state().noiseL;
    const std::uint32_t noiseR = used.state().noiseR;
    used.reset();

    // A fresh engine with the same seeds, its noise moved on to where the used one's is.
    std::srand(5);
    Engine fresh;
    fresh.state().noiseL = noiseL;
    fresh.state().noiseR = noiseR;
    for (std::size_t i = 0; i < quillon::paramCount; ++i) fresh.setParameter(i, values[i]);
    // Every member, up to the last one (the padding after it is nobody's).
    constexpr std::size_t members = offsetof(EngineState, noiseR) + sizeof(std::uint32_t);
    EXPECT_EQ(std::memcmp(&used.state(), &fresh.state(), members), 0);
    for (std::size_t i = 0; i < quillon::paramCount; ++i)
        EXPECT_EQ(used.getParameter(i), values[i]);

    std::mt19937 rngA(2), rngB(2);
    std::vector<double> aL, aR, bL, bR;
    for (std::int32_t frames : {1000, 1, 97}) {
        run(used, rngA, frames, aL, aR);
        run(fresh, rngB, frames, bL, bR);
        ASSERT_EQ(std::memcmp(aL.data(), bL.data(), frames * sizeof(double)), 0);
        ASSERT_EQ(std::memcmp(aR.data(), bR.data(), frames * sizeof(double)), 0);
    }
}

}  // namespace
