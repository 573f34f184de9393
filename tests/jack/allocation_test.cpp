// No allocation on JACK's process thread: quillon-jack's own client (the code the program
// runs) in the test's process, on a server of the test's own, with the heap counted on the
// process thread from its first instruction on (JACK's thread init callback arms it). While
// it runs, the player sends controller changes every few frames and the main thread hands
// over values and presets as standard-input lines do. A heap of its own: not in the
// sanitizer builds, whose runtimes own the heap.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "description/presets.h"
#include "tests/jack/jack_server.h"
#include "tests/jack/test_clients.h"
#include "tools/jack/client.h"
#include "tools/jack/commands.h"
#include "tools/jack/live.h"
// Last: it defines the C heap, which the headers above declare.
#include "tests/support/counting_heap.h"

namespace {

using namespace quillon;
using namespace quillon::test;

// The threads JACK starts for the client (libjack calls the init callback on each: the
// process thread and its notification threads), each with its own counter.
struct CountedThread {
    pthread_t thread;
    long* allocations;
};
constexpr int mostThreads = 8;
CountedThread counted[mostThreads];
std::atomic<int> countedThreads{0};

// [each thread JACK starts for the client] Counts from here on.
void countFromHere(void*) {
    heapAllocations = 0;
    heapArmed = true;
    const int slot = countedThreads.fetch_add(1);
    if (slot < mostThreads) counted[slot] = {pthread_self(), &heapAllocations};
}

TEST(JackAllocation, TheProcessThreadAllocatesNothing) {
    JackServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    constexpr std::size_t frames = 48000;
    std::vector<float> signal(frames);
    for (std::size_t k = 0; k < frames; ++k)
        signal[k] = static_cast<float>(k % 100) / 100.0f - 0.5f;
    std::vector<ScheduledMidi> midi;
    for (std::size_t at = 0; at < frames; at += 37)
        midi.push_back({at, controlChange(at % 2 == 0 ? 74 : 75, static_cast<int>(at % 128))});
    Player player(server, signal, signal, midi);
    ASSERT_TRUE(player.ok());

    auto live = std::make_unique<jack::Live>(1);
    live->mapController(74, 0);
    live->mapController(75, 7);
    jack::Client client(*live, "quillon", server.name(), true);
    ASSERT_EQ(jack_set_thread_init_callback(client.handle(), countFromHere, nullptr), 0);
    client.activate();
    client.connectInputs({"player:out_left", "player:out_right"}, "inputs");
    client.connectMidi("player:midi_out", "midi");
    player.arm();
    bool quit = false;
    for (int round = 0; player.played() < frames; ++round) {
        jack::runCommand(*live, "set Speed 0." + std::to_string(round % 10), quit);
        jack::runCommand(*live, "preset " + std::to_string(round % presetCount() + 1), quit);
    }
    const pthread_t processThread = jack_client_thread_id(client.handle());
    jack_deactivate(client.handle());

    EXPECT_GT(live->periods(), frames / 256);
    EXPECT_GT(live->valueChanges(), midi.size() / 2);
    const long* process = nullptr;
    for (int i = 0; i < std::min(countedThreads.load(), mostThreads); ++i)
        if (pthread_equal(counted[i].thread, processThread)) process = counted[i].allocations;
    ASSERT_NE(process, nullptr) << "the process thread's init callback did not run";
    EXPECT_EQ(*process, 0);
}

}  // namespace
