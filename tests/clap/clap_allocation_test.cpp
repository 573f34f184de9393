// Quillon.clap's audio-thread calls (process, flush, reset, start and stop) and its parameter
// and state calls never allocate. As in the VST module's allocation test, this binary
// replaces the C heap with counting versions: every allocation of the module, whose C++
// runtime is its own, ends there. Not built under the sanitizers, which own the heap.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/counting_heap.h"
#include "tools/host/clap_host.h"

namespace {

using namespace quillon::clap_test;

using quillon::test::allocationsIn;

TEST(ClapAllocation, OnlyCreationAllocates) {
    std::string error;
    auto module = ClapModule::load(QUILLON_CLAP_PATH, error);
    ASSERT_TRUE(module) << error;
    ASSERT_TRUE(quillon::test::countHeapOf(module->entry()));
    const clap_plugin_factory* factory = module->factory();
    TestHost host;
    const clap_plugin* plugin = nullptr;
    // The counter sees the module's own operator new.
    EXPECT_GT(allocationsIn([&] {
                  plugin = factory->create_plugin(factory, &host.record, "com.corvane.quillon");
              }),
              0);
    ASSERT_NE(plugin, nullptr);
    const clap_plugin_params* params = paramsOf(plugin);
    const clap_plugin_state* state = stateOf(plugin);

    constexpr std::uint32_t maxFrames = 8192;
    std::vector<float> fL(maxFrames, 0.25f), fR(maxFrames, -0.5f);
    std::vector<double> dL(maxFrames, 0.25), dR(maxFrames, -0.5);
    float* f[2] = {fL.data(), fR.data()};
    double* d[2] = {dL.data(), dR.data()};
    EventList events;
    for (clap_id id = 0; id <= 10; ++id) events.paramValue(0, id, 0.1 * id);
    events.paramValue(0, 0, std::numeric_limits<double>::quiet_NaN());
    events.paramValue(0, 1, 1e300);
    events.other(0, CLAP_EVENT_NOTE_ON, 40);
    WriteStream saved;
    saved.bytes.reserve(64);
    ReadStream loaded(std::vector<unsigned char>(40, 0x3f), 3);
    char text[CLAP_NAME_SIZE];

    EXPECT_EQ(allocationsIn([&] {
                  plugin->init(plugin);
                  plugin->activate(plugin, 44100.0, 1, maxFrames);
              }),
              0);
    const long audioThread = allocationsIn([&] {
        plugin->start_processing(plugin);
        for (std::uint32_t n : {0u, 1u, 64u, 97u, 4096u, maxFrames}) {
            processBlock<float>(plugin, f, f, n, events.input());
            processBlock<double>(plugin, d, d, n, events.input());
        }
        plugin->reset(plugin);
        plugin->stop_processing(plugin);
        params->flush(plugin, events.input(), noOutputEvents());
    });
    EXPECT_EQ(audioThread, 0);
    const long mainThread = allocationsIn([&] {
        for (clap_id id = 0; id < 10; ++id) {
            double value = 0.0;
            params->get_value(plugin, id, &value);
            params->value_to_text(plugin, id, value, text, sizeof text);
            params->text_to_value(plugin, id, text, &value);
            clap_param_info info;
            params->get_info(plugin, id, &info);
        }
        state->save(plugin, &saved.record);
        state->load(plugin, &loaded.record);
        plugin->deactivate(plugin);
    });
    EXPECT_EQ(mainThread, 0);
    plugin->destroy(plugin);
}

}  // namespace
