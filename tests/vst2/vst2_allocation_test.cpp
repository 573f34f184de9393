// The audio path and the parameter entries of the built module never allocate. This
// binary replaces the C heap (malloc and its relatives) and the global operator new and
// delete with counting versions. The module carries its own C++ runtime, whose operator
// new is out of reach of any replacement here, but every allocation it makes ends in the
// C heap of the process, which the dynamic linker binds to these definitions: the
// counter sees the module's allocations whatever runtime it was linked with. The first
// test proves that it does. Not built under the sanitizers, which own the heap there.
// On Windows the DLL calls msvcrt's heap through its import table, which the counter
// points at its own functions once the module is loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/counting_heap.h"
#include "tests/support/vst2_module.h"
#include "tools/host/vst2_host.h"

namespace {

using quillon::host::Instance;
using quillon::host::Module;
using quillon::test::allocationsIn;

// The module under test, its heap calls counted from the first call on.
std::shared_ptr<Module> countedModule() {
    static const std::shared_ptr<Module> module = [] {
        auto loaded = vst2Module();
        if (loaded) {
            EXPECT_TRUE(
                quillon::test::countHeapOf(reinterpret_cast<const void*>(loaded->entryPoint())));
        }
        return loaded;
    }();
    return module;
}

TEST(Allocation, TheCounterSeesTheModulesAllocations) {
    auto module = countedModule();
    ASSERT_TRUE(module);
    AEffect* effect = nullptr;
    // The instance is built by the module's own operator new.
    EXPECT_GT(
        allocationsIn([&] { effect = module->entryPoint()(quillon::host::defaultHostCallback); }),
        0);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Settings to try: defaults, the ends of the range, random values, and values a careless
// host might send (negative, huge, infinite, NaN), each with a few sample rates.
std::vector<std::vector<float>> settingsToTry() {
    std::vector<std::vector<float>> all = {
        {0.5f, 0.8f, 0.7f, 0.5f, 0.7f, 0.4f, 0.8f, 0.4f, 0.3f, 1.0f},
        std::vector<float>(10, 0.0f),
        std::vector<float>(10, 1.0f),
        std::vector<float>(10, -1.0f),
        std::vector<float>(10, 1e30f),
        std::vector<float>(10, inf),
        std::vector<float>(10, nan),
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 6; ++i) {
        std::vector<float> v(10);
        for (float& x : v) x = unit(rng);
        all.push_back(v);
    }
    return all;
}

TEST(Allocation, ProcessingAndParametersNeverAllocate) {
    auto module = countedModule();
    ASSERT_TRUE(module);
    std::string error;
    auto instance = Instance::create(module, error);
    ASSERT_TRUE(instance) << error;
    AEffect* effect = instance->effect();
    const int blockSizes[] = {0, 1, 2, 3, 64, 511, 512, 1024, 4096, 8192};
    std::vector<float> fL(8192, 0.25f), fR(8192, -0.5f);
    std::vector<double> dL(8192, 0.25), dR(8192, -0.5);
    std::vector<float> oL(8192), oR(8192);
    std::vector<double> odL(8192), odR(8192);
    float* fIn[2] = {fL.data(), fR.data()};
    float* fOut[2] = {oL.data(), oR.data()};
    double* dIn[2] = {dL.data(), dR.data()};
    double* dOut[2] = {odL.data(), odR.data()};

    for (float rate : {44100.0f, 8000.0f, 192000.0f, 0.0f, -44100.0f, nan}) {
        instance->setSampleRate(rate);
        for (const auto& settings : settingsToTry()) {
            SCOPED_TRACE(::testing::Message()
                         << "rate " << rate << ", first setting " << settings[0]);
            EXPECT_EQ(allocationsIn([&] {
                          for (VstInt32 i = 0; i < 10; ++i)
                              effect->setParameter(effect, i, settings[i]);
                          effect->setParameter(effect, -1, 0.5f);
                          effect->setParameter(effect, 10, 0.5f);
                          volatile float sink = 0.0f;
                          for (VstInt32 i = -1; i <= 10; ++i)
                              sink = sink + effect->getParameter(effect, i);
                      }),
                      0);
            for (int n : blockSizes) {
                EXPECT_EQ(allocationsIn([&] {
                              effect->processReplacing(effect, fIn, fOut, n);
                              effect->processDoubleReplacing(effect, dIn, dOut, n);
                              effect->processReplacing(effect, fIn, fIn, n);  // in place
                              effect->processDoubleReplacing(effect, dIn, dIn, n);
                          }),
                          0)
                    << "block of " << n;
            }
        }
    }
}

}  // namespace
