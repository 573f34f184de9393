// The VST3 module's audio path and parameter calls never allocate: counted with the
// test heap, which sees the module's allocations too (the first test proves it).
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/support/counting_heap.h"
#include "tools/host/vst3_host.h"

namespace {

using namespace quillon::vst3;
using quillon::test::allocationsIn;
using quillon::vst3::test::ParameterChanges;
using quillon::vst3::test::query;
using quillon::vst3::test::Ref;
using quillon::vst3::test::Vst3Module;

// Loads a module for the calling test and registers its heap with the counter before the test
// creates any plug-in object. A failed load is recorded as a test failure and returns null, so a
// caller has to assert on the result before using it.
std::unique_ptr<Vst3Module> loadModule() {
    std::string error;
    auto module = Vst3Module::load(QUILLON_VST3_BUNDLE, QUILLON_VST3_ARCH, error);
    EXPECT_TRUE(module) << error;
    if (module) {
        EXPECT_TRUE(quillon::test::countHeapOf(module->symbol("GetPluginFactory")));
    }
    return module;
}

TEST(Vst3Allocation, TheCounterSeesTheModulesAllocations) {
    auto module = loadModule();
    ASSERT_TRUE(module);
    Ref<IPluginFactory> factory(module->factory());
    const Uid classId = module->classId();
    void* object = nullptr;
    // This is the control for the test below: a count of zero there means something only if the
    // counter sees allocations made inside the module, and creating an instance must make at least
    // one.
    EXPECT_GT(allocationsIn(
                  [&] { factory->createInstance(classId.bytes, IComponent::iid.bytes, &object); }),
              0);
    ASSERT_NE(object, nullptr);
    // The instance goes back while the module is still loaded. At the end of the test the locals
    // die in reverse order, the factory reference first and the module after it.
    static_cast<IComponent*>(object)->release();
}

TEST(Vst3Allocation, ProcessingAndParameterCallsNeverAllocate) {
    auto module = loadModule();
    ASSERT_TRUE(module);
    Ref<IComponent> component = module->create<IComponent>();
    Ref<IAudioProcessor> processor = query<IAudioProcessor>(component.get());
    Ref<IEditController> controller = query<IEditController>(component.get());
    ASSERT_TRUE(processor && controller);

    constexpr int32 most = 8192;
    // All sample buffers are made here, before the first counted call and long enough for the
    // largest block, so the test's own storage does not show in the counts.
    std::vector<float> fL(most, 0.25f), fR(most, -0.5f), oL(most), oR(most);
    std::vector<double> dL(most, 0.25), dR(most, -0.5), odL(most), odR(most);
    float* fIn[2] = {fL.data(), fR.data()};
    float* fOut[2] = {oL.data(), oR.data()};
    double* dIn[2] = {dL.data(), dR.data()};
    double* dOut[2] = {odL.data(), odR.data()};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ParameterChanges changes;
    // Ids 0 to 9 are the parameters and 10 is one past them. Id 2, for example, gets 0.2 at offset
    // 0 and 0.9 at offset 5, which lies beyond the blocks of 0, 1 and 3 frames.
    for (ParamID id = 0; id < 11; ++id) changes.add(id, {{0, 0.1 * id}, {5, 1.0 - 0.05 * id}});
    changes.add(8, {{0, nan}});
    changes.add(9, {{0, 1e300}});
    changes.add(2, {});

    // The last three are not usable sample rates. What the calls answer is not checked here, only
    // that they allocate nothing on the way, whether they accept the value or refuse it.
    for (double rate : {44100.0, 8000.0, 192000.0, 0.0, 1e300, nan}) {
        ProcessSetup setup{kRealtime, kSample32, most, rate};
        SCOPED_TRACE(rate);
        EXPECT_EQ(allocationsIn([&] {
                      processor->setupProcessing(setup);
                      processor->setProcessing(1);
                      String128 text;
                      ParamValue value = 0.0;
                      for (ParamID id = 0; id < 11; ++id) {
                          controller->setParamNormalized(id, 0.5);
                          controller->getParamStringByValue(id, controller->getParamNormalized(id),
                                                            text);
                          controller->getParamValueByString(id, text, value);
                      }
                  }),
                  0);
        for (int32 n : {0, 1, 3, 64, 511, 4096, most}) {
            EXPECT_EQ(allocationsIn([&] {
                          AudioBusBuffers in{}, out{};
                          in.numChannels = out.numChannels = 2;
                          ProcessData data{};
                          data.numSamples = n;
                          data.numInputs = data.numOutputs = 1;
                          data.inputs = &in;
                          data.outputs = &out;
                          data.inputParameterChanges = &changes;
                          data.symbolicSampleSize = kSample32;
                          in.channelBuffers32 = fIn;
                          out.channelBuffers32 = fOut;
                          processor->process(data);
                          // From this call on the input buffers are overwritten with output, so
                          // later passes process already processed samples. That does no harm
                          // because only allocations are compared, not the audio.
                          in.channelBuffers32 = fIn;  // in place
                          out.channelBuffers32 = fIn;
                          processor->process(data);
                          data.numInputs = 0;  // no input bus
                          processor->process(data);
                          data.numInputs = 1;
                          // The sample size and the buffer pointers have to change together, since
                          // the size tells process() whether to read the channels as float or as
                          // double.
                          data.symbolicSampleSize = kSample64;
                          in.channelBuffers64 = dIn;
                          out.channelBuffers64 = dOut;
                          processor->process(data);
                          out.channelBuffers64 = dIn;
                          processor->process(data);
                      }),
                      0)
                << "block of " << n;
        }
    }
}

}  // namespace
