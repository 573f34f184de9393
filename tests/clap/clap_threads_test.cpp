// [thread sanitizer] One instance of Quillon.clap used as CLAP's thread rules allow: the
// main thread activates, then asks for values, texts and infos and saves and loads the
// state while the audio thread starts processing, runs blocks of both sample types with
// parameter events and resets; then it stops, and the main thread deactivates. Twice.
// Clean under the thread sanitizer, and every output sample finite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/clap_host.h"

namespace {

using namespace quillon::clap_test;

constexpr auto runFor = std::chrono::milliseconds(1500);
constexpr std::uint32_t paramCount = 10;
// The longest block announced to activate, and also the length of the buffers and of each block
// run, so the plug-in works right at the limit it was told.
constexpr std::uint32_t blockFrames = 256;

TEST(ClapThreads, MainThreadCallsWhileTheAudioThreadProcesses) {
    std::string error;
    auto module = ClapModule::load(QUILLON_CLAP_PATH, error);
    ASSERT_TRUE(module) << error;
    const clap_plugin_factory* factory = module->factory();
    TestHost host;
    const clap_plugin* plugin =
        factory->create_plugin(factory, &host.record, "com.corvane.quillon");
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    const clap_plugin_params* params = paramsOf(plugin);
    const clap_plugin_state* state = stateOf(plugin);
    ASSERT_NE(params, nullptr);
    ASSERT_NE(state, nullptr);

    for (int round = 0; round < 2; ++round) {
        // The second round activates the same instance again at another rate. Up to here a failed
        // ASSERT may simply return; once the audio thread runs, returning before the join would
        // destroy a joinable std::thread and end the program, so from there on both threads count
        // failures instead.
        ASSERT_TRUE(plugin->activate(plugin, round == 0 ? 48000.0 : 44100.0, 1, blockFrames));
        std::atomic<bool> done{false};
        std::atomic<long> blocks{0}, failures{0};

        std::thread audio([&] {
            // A refused start ends the thread with no block run, so both checks after the join
            // fail.
            if (!plugin->start_processing(plugin)) {
                ++failures;
                return;
            }
            std::mt19937 rng(static_cast<unsigned>(round));
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            std::vector<float> fL(blockFrames), fR(blockFrames);
            std::vector<double> dL(blockFrames), dR(blockFrames);
            float* f[2] = {fL.data(), fR.data()};
            double* d[2] = {dL.data(), dR.data()};
            EventList events;
            while (!done.load()) {
                for (std::uint32_t i = 0; i < blockFrames; ++i) {
                    // Blocks run in place, so the buffers still hold the last output and need
                    // fresh noise before the next call.
                    fL[i] = fR[i] = unit(rng) - 0.5f;
                    dL[i] = dR[i] = unit(rng) - 0.5;
                }
                events.clear();
                events.paramValue(0, static_cast<clap_id>(rng() % paramCount), unit(rng));
                const long n = blocks.load();
                // Block 0 runs as float, block 1 as double and so on, with the same instance
                // taking both.
                const bool twice = n % 2 == 1;
                const clap_process_status status =
                    twice ? processBlock<double>(plugin, d, d, blockFrames, events.input())
                          : processBlock<float>(plugin, f, f, blockFrames, events.input());
                if (status != CLAP_PROCESS_CONTINUE) ++failures;
                for (std::uint32_t i = 0; i < blockFrames; ++i)
                    if (twice ? !(std::isfinite(dL[i]) && std::isfinite(dR[i]))
                              : !(std::isfinite(fL[i]) && std::isfinite(fR[i])))
                        ++failures;
                // Comes after blocks 49, 99, 149 and so on, on the audio thread and never during a
                // block.
                if (n % 50 == 49) plugin->reset(plugin);
                // Only this thread writes the count, so a separate load and store lose nothing.
                blocks.store(n + 1);
            }
            plugin->stop_processing(plugin);
        });

        std::mt19937 rng(7);
        char text[CLAP_NAME_SIZE];
        const auto deadline = std::chrono::steady_clock::now() + runFor;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto id = static_cast<clap_id>(rng() % paramCount);
            // Starts outside 0..1 so that a get_value that answers true without writing is caught.
            // The range test is negated as a whole because NaN fails both comparisons and so
            // counts as a failure too.
            double value = -1.0;
            if (!params->get_value(plugin, id, &value) || !(value >= 0.0 && value <= 1.0))
                ++failures;
            if (!params->value_to_text(plugin, id, value, text, sizeof text)) ++failures;
            double read = -1.0;
            if (!params->text_to_value(plugin, id, text, &read)) ++failures;
            clap_param_info info;
            if (!params->get_info(plugin, id, &info)) ++failures;
            if (plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS) == nullptr) ++failures;
            WriteStream saved(7);
            // A failed or wrongly sized save skips the load, so only a full 40 bytes are handed
            // back.
            if (!state->save(plugin, &saved.record) || saved.bytes.size() != 40) {
                ++failures;
                continue;
            }
            ReadStream again(saved.bytes, 9);
            if (!state->load(plugin, &again.record)) ++failures;
        }
        // The audio thread sees the flag after its current block and calls stop_processing itself;
        // only after the join may the main thread deactivate.
        done.store(true);
        audio.join();
        plugin->deactivate(plugin);
        EXPECT_EQ(failures.load(), 0);
        // Without this a round in which no block ran could pass with zero failures.
        EXPECT_GT(blocks.load(), 0);
    }
    plugin->destroy(plugin);
}

}  // namespace
