// Hostile loading of the built module: a thousand instances in a row, fifty at once,
// and the library loaded, emptied, unloaded and loaded again. Under the address
// sanitizer's leak checker nothing may be left behind. Instances share nothing but the
// standard rand generator, which seeds their noise: with equal seeds, an instance gives
// exactly the output it gives alone, whatever the others do meanwhile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/bits.h"
#include "tools/host/vst2_host.h"

namespace {

using quillon::host::Instance;
using quillon::host::Module;

constexpr VstInt32 paramCount = 10;
constexpr int frames = 200;

std::shared_ptr<Module> loadModule() {
    std::string error;
    auto module = Module::load(QUILLON_MODULE_PATH, error);
    EXPECT_TRUE(module) << error;
    return module;
}

std::unique_ptr<Instance> create(const std::shared_ptr<Module>& module, unsigned randSeed) {
    std::srand(randSeed);  // the one thing instances share: the noise seeds come from rand()
    std::string error;
    auto instance = Instance::create(module, error);
    EXPECT_TRUE(instance) << error;
    return instance;
}

// Settings and input that differ from instance to instance.
struct Voice {
    explicit Voice(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (float& v : settings) v = unit(rng);
        for (auto& channel : input)
            for (float& x : channel) x = 2.0f * unit(rng) - 1.0f;
    }
    float settings[paramCount];
    float input[2][frames];
};

// Sets the voice's parameters, then runs its input through in blocks of `block` frames
// (one of them on the double path); returns both output channels.
std::vector<float> render(Instance& instance, const Voice& voice, int pass) {
    AEffect* effect = instance.effect();
    for (VstInt32 i = 0; i < paramCount; ++i) effect->setParameter(effect, i, voice.settings[i]);
    float in[2][frames], out[2][frames];
    std::memcpy(in, voice.input, sizeof in);
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    if (pass % 2 == 0) {
        effect->processReplacing(effect, inputs, outputs, frames);
    } else {
        double din[2][frames], dout[2][frames];
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < frames; ++k) din[c][k] = in[c][k];
        double* dInputs[2] = {din[0], din[1]};
        double* dOutputs[2] = {dout[0], dout[1]};
        effect->processDoubleReplacing(effect, dInputs, dOutputs, frames);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < frames; ++k) out[c][k] = static_cast<float>(dout[c][k]);
    }
    return std::vector<float>(&out[0][0], &out[0][0] + 2 * frames);
}

TEST(Loading, AThousandInstancesInARow) {
    auto module = loadModule();
    ASSERT_TRUE(module);
    const Voice voice(1);
    for (int i = 0; i < 1000; ++i) {
        auto instance = create(module, 7);
        ASSERT_TRUE(instance) << "instance " << i;
        render(*instance, voice, i);
    }  // each closed with effClose as it goes
}

TEST(Loading, FiftyAtOnceShareNothingButRand) {
    auto module = loadModule();
    ASSERT_TRUE(module);
    constexpr int count = 50, passes = 4;
    std::vector<Voice> voices;
    for (int i = 0; i < count; ++i) voices.emplace_back(100 + i);

    // Alone: each voice in an instance of its own, with the same rand seed every time.
    std::vector<std::vector<float>> alone(count);
    for (int i = 0; i < count; ++i) {
        auto instance = create(module, 42);
        for (int pass = 0; pass < passes; ++pass) {
            const auto out = render(*instance, voices[i], pass);
            alone[i].insert(alone[i].end(), out.begin(), out.end());
        }
    }
    // Together: fifty live instances created with that seed, their blocks interleaved.
    std::vector<std::unique_ptr<Instance>> live;
    for (int i = 0; i < count; ++i) live.push_back(create(module, 42));
    std::vector<std::vector<float>> together(count);
    for (int pass = 0; pass < passes; ++pass)
        for (int i = count - 1; i >= 0; --i) {
            const auto out = render(*live[i], voices[i], pass);
            together[i].insert(together[i].end(), out.begin(), out.end());
        }
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(sameBits(together[i], alone[i], "together"))
            << "instance " << i << " was changed by the others";
}

TEST(Loading, UnloadAndLoadAgain) {
    const Voice voice(3);
    std::vector<float> first;
    {
        auto module = loadModule();
        ASSERT_TRUE(module);
        std::vector<std::unique_ptr<Instance>> live;
        for (int i = 0; i < 10; ++i) live.push_back(create(module, 9));
        first = render(*live[0], voice, 0);
        live.clear();  // close everything...
    }                  // ...and unload
    for (int round = 0; round < 3; ++round) {
        auto module = loadModule();
        ASSERT_TRUE(module);
        auto instance = create(module, 9);
        ASSERT_TRUE(instance);
        const auto again = render(*instance, voice, 0);
        EXPECT_TRUE(sameBits(again, first, "loaded again")) << "round " << round;
    }
}

}  // namespace
