// [thread sanitizer] One instance of the built module, used the way hosts use it from
// several threads at once: an audio thread runs blocks on both paths while others set and
// read parameters, ask for display texts and save and load the chunk. Clean under the
// thread sanitizer, and every output sample finite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/vst2_host.h"

namespace {

using quillon::host::Instance;
using quillon::host::Module;

constexpr auto runFor = std::chrono::seconds(3);
constexpr VstInt32 paramCount = 10;

TEST(Threads, ProcessingWhileOtherThreadsUseParametersTextsAndChunks) {
    std::string error;
    auto module = Module::load(QUILLON_MODULE_PATH, error);
    ASSERT_TRUE(module) << error;
    auto instance = Instance::create(module, error);
    ASSERT_TRUE(instance) << error;
    AEffect* effect = instance->effect();
    instance->setSampleRate(48000.0f);

    std::atomic<bool> done{false};
    std::atomic<long> outOfRange{0};
    std::vector<std::thread> others;
    // Settings in 0..1 only, so the output must stay finite throughout.
    others.emplace_back([&] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        while (!done.load())
            effect->setParameter(effect, static_cast<VstInt32>(rng() % paramCount), unit(rng));
    });
    others.emplace_back([&] {
        std::mt19937 rng(2);
        while (!done.load()) {
            const float v = effect->getParameter(effect, static_cast<VstInt32>(rng() % paramCount));
            if (!(v >= 0.0f && v <= 1.0f)) ++outOfRange;
        }
    });
    others.emplace_back([&] {
        std::mt19937 rng(3);
        char text[kVstMaxParamStrLen + 1];
        while (!done.load())
            effect->dispatcher(effect, effGetParamDisplay,
                               static_cast<VstInt32>(rng() % paramCount), 0, text, 0.0f);
    });
    // A host saves and restores from one thread at a time: the chunk buffer is the
    // instance's own and is rewritten by every effGetChunk.
    others.emplace_back([&] {
        unsigned char copy[4 * paramCount];
        while (!done.load()) {
            void* data = nullptr;
            const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 1, 0, &data, 0.0f);
            if (size != static_cast<VstIntPtr>(sizeof copy) || data == nullptr) {
                ++outOfRange;
                continue;
            }
            std::memcpy(copy, data, sizeof copy);
            effect->dispatcher(effect, effSetChunk, 0, sizeof copy, copy, 0.0f);
        }
    });

    std::mt19937 rng(4);
    std::uniform_real_distribution<float> audio(-1.0f, 1.0f);
    std::vector<float> fL(512), fR(512);
    std::vector<double> dL(512), dR(512);
    long blocks = 0, nonFinite = 0;
    const auto deadline = std::chrono::steady_clock::now() + runFor;
    while (std::chrono::steady_clock::now() < deadline) {
        const int n = 1 + static_cast<int>(rng() % 512);
        for (int k = 0; k < n; ++k) {
            fL[k] = audio(rng);
            fR[k] = audio(rng);
            dL[k] = fL[k];
            dR[k] = fR[k];
        }
        float* f[2] = {fL.data(), fR.data()};
        double* d[2] = {dL.data(), dR.data()};
        if (blocks % 2 == 0)
            effect->processReplacing(effect, f, f, n);
        else
            effect->processDoubleReplacing(effect, d, d, n);
        for (int k = 0; k < n; ++k) {
            const bool finite = blocks % 2 == 0 ? std::isfinite(fL[k]) && std::isfinite(fR[k])
                                                : std::isfinite(dL[k]) && std::isfinite(dR[k]);
            if (!finite) ++nonFinite;
        }
        ++blocks;
    }
    done.store(true);
    for (auto& t : others) t.join();
    EXPECT_GT(blocks, 0);
    EXPECT_EQ(nonFinite, 0) << "over " << blocks << " blocks";
    EXPECT_EQ(outOfRange.load(), 0);
}

}  // namespace
