// The LV2 bundle's run and connect_port never allocate (the description declares it hard
// real-time capable). As in the VST module's allocation test, this binary replaces the C
// heap with counting versions; the bundle's own C++ runtime allocates from that heap, so
// the counter sees the bundle's allocations too, which the first test proves. Not built
// under the sanitizers, which own the heap there.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/support/counting_heap.h"

namespace {

using quillon::test::allocationsIn;

class Lv2Allocation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        world = lilv_world_new();
        LilvNode* path = lilv_new_string(world, QUILLON_LV2_PATH);
        lilv_world_set_option(world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free(path);
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, "urn:corvane:quillon");
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }
    static void TearDownTestSuite() { lilv_world_free(world); }

    static LilvWorld* world;
    static const LilvPlugin* plugin;
};

LilvWorld* Lv2Allocation::world = nullptr;
const LilvPlugin* Lv2Allocation::plugin = nullptr;

TEST_F(Lv2Allocation, TheCounterSeesTheBundlesAllocations) {
    ASSERT_NE(plugin, nullptr);
    // The binary is loaded by now; a second instance made through its descriptor
    // allocates only what the bundle's own code asks for.
    LilvInstance* loaded = lilv_plugin_instantiate(plugin, 44100.0, nullptr);
    ASSERT_NE(loaded, nullptr);
    const LV2_Descriptor* descriptor = lilv_instance_get_descriptor(loaded);
    LV2_Handle handle = nullptr;
    EXPECT_GT(
        allocationsIn([&] { handle = descriptor->instantiate(descriptor, 48000.0, "", nullptr); }),
        0);
    ASSERT_NE(handle, nullptr);
    descriptor->cleanup(handle);
    lilv_instance_free(loaded);
}

TEST_F(Lv2Allocation, RunAndConnectPortNeverAllocate) {
    ASSERT_NE(plugin, nullptr);
    LilvInstance* instance = lilv_plugin_instantiate(plugin, 44100.0, nullptr);
    ASSERT_NE(instance, nullptr);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> settings = {
        {0.5f, 0.8f, 0.7f, 0.5f, 0.7f, 0.4f, 0.8f, 0.4f, 0.3f, 1.0f},
        std::vector<float>(10, 0.0f),
        std::vector<float>(10, 1.0f),
        std::vector<float>(10, -1.0f),
        std::vector<float>(10, 1e30f),
        std::vector<float>(10, nan),
    };
    const std::uint32_t lengths[] = {0, 1, 7, 512, 4096, 8192};
    std::vector<float> inL(8192, 0.25f), inR(8192, -0.5f), outL(8192), outR(8192);
    float controls[10] = {};
    const long counted = allocationsIn([&] {
        lilv_instance_activate(instance);
        for (const auto& values : settings) {
            for (std::uint32_t frames : lengths) {
                lilv_instance_connect_port(instance, 0, inL.data());
                lilv_instance_connect_port(instance, 1, inR.data());
                lilv_instance_connect_port(instance, 2, outL.data());
                lilv_instance_connect_port(instance, 3, outR.data());
                for (std::uint32_t i = 0; i < 10; ++i) {
                    controls[i] = values[i];
                    lilv_instance_connect_port(instance, 4 + i, &controls[i]);
                }
                lilv_instance_run(instance, frames);
                // In place as well.
                lilv_instance_connect_port(instance, 0, outL.data());
                lilv_instance_connect_port(instance, 1, outR.data());
                lilv_instance_run(instance, frames);
            }
        }
        lilv_instance_deactivate(instance);
    });
    EXPECT_EQ(counted, 0);
    lilv_instance_free(instance);
}

}  // namespace
