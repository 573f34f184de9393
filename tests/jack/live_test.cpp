// quillon-jack's pieces without a server: the command line, the MIDI messages a period
// takes as controller changes, and the handover of changes from the main thread to the
// process thread (run under ThreadSanitizer in the tsan build).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "description/description.h"
#include "description/presets.h"
#include "tools/jack/commands.h"
#include "tools/jack/error.h"
#include "tools/jack/live.h"
#include "tools/jack/options.h"

namespace {

using namespace quillon;
using namespace quillon::jack;

Options parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quillon-jack");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parseOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(JackOptions, WhatATypedCommandLineGives) {
    const Options o = parse({"-n",           "mic",        "--server=studio",
                             "--connect-in", "a:1,a:2",    "--connect-out=b:1,b:2",
                             "--preset",     "7",          "-p",
                             "output=0.7",   "--param",    "0=1",
                             "--cc",         "74=Compres", "--cc",
                             "1=9",          "--seed",     "3",
                             "--state-out",  "s",          "-q"});
    EXPECT_EQ(o.clientName, "mic");
    EXPECT_EQ(o.serverName, "studio");
    EXPECT_EQ(o.connectIn, (std::vector<std::string>{"a:1", "a:2"}));
    EXPECT_EQ(o.connectOut, (std::vector<std::string>{"b:1", "b:2"}));
    EXPECT_TRUE(o.hasPreset);
    EXPECT_EQ(o.preset, choosePreset("Telephone"));
    ASSERT_EQ(o.params.size(), 2u);
    EXPECT_EQ(o.params[0].index, 9u);
    EXPECT_EQ(o.params[0].value, 0.7f);
    EXPECT_EQ(o.params[1].index, 0u);
    ASSERT_EQ(o.controllers.size(), 2u);
    EXPECT_EQ(o.controllers[0].controller, 74);
    EXPECT_EQ(o.controllers[0].index, 0u);
    EXPECT_EQ(o.controllers[1].index, 9u);
    EXPECT_EQ(o.seed, 3u);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(parse({}).clientName, "quillon");
}

TEST(JackOptions, RefusalsNameWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--connect-in", "a:1"}, "--connect-in: \"a:1\" is not two ports, LEFT,RIGHT"},
        {{"--connect-out", "a:1,"}, "--connect-out: \"a:1,\" is not two ports, LEFT,RIGHT"},
        {{"--connect-in", "a:1,a:2,a:3"}, "--connect-in: \"a:1,a:2,a:3\" is not two ports"},
        {{"--auto-connect", "--connect-midi", "m:1"}, "--auto-connect and --connect-in/-out/-midi"},
        {{"--preset", "Nope"}, "--preset: no preset \"Nope\" (Default, "},
        {{"--preset", "7", "--state-in", "x"}, "--preset and --state-in exclude each other"},
        {{"--param", "Compres=1.5"}, "--param Compres: \"1.5\" is outside 0..1"},
        {{"--param", "Compres"}, "--param: \"Compres\" is not NAME=VALUE or INDEX=VALUE"},
        {{"--param", "Loud=0.5"}, "--param Loud: no parameter \"Loud\""},
        {{"--cc", "-1=Sub"}, "--cc -1=Sub: a whole number from 0 to 127 (not \"-1\")"},
        {{"--cc", "7="}, "--cc: \"7=\" is not NUMBER=PARAM"},
        {{"--seed", "-3"}, "--seed: a whole number from 0 to 4294967295"},
        {{"--status", "4000"}, "--status: a whole number from 0 to 3600"},
        {{"--json"}, "--json goes with --list-params or --list-presets"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--name"}, "--name needs a value"},
        {{"loud"}, "unknown option loud (see --help)"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.args);
            ADD_FAILURE() << c.args[0] << " was taken";
        } catch (const JackError& e) {
            EXPECT_EQ(e.code(), exitUsage);
            EXPECT_EQ(std::string(e.what()).find(c.message), 0u) << e.what();
        }
    }
}

// What each kind of MIDI message does to controller 74, mapped to Compres, and 7, mapped
// to nothing: only a control change of a mapped controller, on any channel, sets a value.
TEST(JackControllers, OnlyControlChangesOfMappedControllersSetValues) {
    const struct {
        std::vector<unsigned char> bytes;
        float compres;  // after the message, from 0.25
    } cases[] = {
        {{0xB0, 74, 127}, 1.0f},
        {{0xBF, 74, 0}, 0.0f},
        {{0xB5, 74, 64}, 64.0f / 127.0f},
        {{0xB0, 7, 127}, 0.25f},
        {{0x90, 74, 100}, 0.25f},  // a note on
        {{0xE0, 74, 100}, 0.25f},  // a pitch bend
        {{0xB0, 74}, 0.25f},       // cut short
        {{0xF0, 0xB0, 74, 127, 0xF7}, 0.25f},
    };
    for (const auto& c : cases) {
        Live live(1);
        live.mapController(74, 0);
        live.instance().setValue(std::size_t{0}, 0.25f);
        const MidiEvent event{c.bytes.data(), c.bytes.size()};
        float left[4] = {}, right[4] = {};
        float* out[2] = {left, right};
        live.runPeriod(&event, 1, nullptr, out, 4);
        EXPECT_EQ(live.instance().value(0), c.compres) << int(c.bytes[0]) << " " << int(c.bytes[1]);
        EXPECT_EQ(live.valueChanges(), c.compres != 0.25f ? 1u : 0u);
    }
}

// A preset posted while periods run reaches the engine whole: every period sees all of
// one preset's values or all of the other's, never a mixture; "set" answers once its value
// is in the engine.
TEST(JackHandover, BatchesArriveWholeAtAPeriodsStart) {
    Live live(1);
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread process([&] {
        float left[16] = {}, right[16] = {};
        float* out[2] = {left, right};
        const MidiEvent* none = nullptr;
        while (!done.load()) {
            live.runPeriod(none, 0, nullptr, out, 16);
            const float a = preset(0)->values[1], b = preset(1)->values[1];
            const bool first =
                live.instance().value(1) == a && live.instance().value(6) == preset(0)->values[6];
            const bool second =
                live.instance().value(1) == b && live.instance().value(6) == preset(1)->values[6];
            if (!first && !second) ++mixed;
        }
    });
    for (int round = 0; round < 200; ++round) {
        unsigned char state[stateSize];
        writeStateValues(preset(round % 2)->values, state);
        Change changes[paramCount];
        stateChanges(state, changes);
        ASSERT_EQ(handOver(live, changes, paramCount), Handover::inEngine);
        EXPECT_EQ(live.instance().value(1), preset(round % 2)->values[1]);
    }
    bool quit = false;
    EXPECT_EQ(runCommand(live, "set Output 0.125", quit), "  9  Output    0.125        0.125000\n");
    EXPECT_EQ(live.instance().value(9), 0.125f);
    done = true;
    process.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_GE(live.periods(), 200u);
}

// Without periods a change waits in the ring: "set" says it is pending, and the next period
// applies it; a batch the ring has no room for is refused whole, and nothing of it arrives.
TEST(JackHandover, WithoutPeriodsChangesWaitAndABatchThatDoesNotFitIsRefused) {
    Live live(1);
    bool quit = false;
    EXPECT_EQ(runCommand(live, "set Compres 0.3", quit),
              "pending: set Compres is handed over but not in the engine yet: JACK runs no "
              "periods; it is at the next period that runs\n");
    EXPECT_EQ(live.instance().value(0), paramDefault(0));
    float left[8] = {}, right[8] = {};
    float* out[2] = {left, right};
    const MidiEvent* none = nullptr;
    live.runPeriod(none, 0, nullptr, out, 8);
    EXPECT_EQ(live.instance().value(0), 0.3f);

    ChangeQueue queue;
    std::vector<Change> many(ChangeQueue::capacity - 5, Change{1, 0.5f});
    ASSERT_TRUE(queue.push(many.data(), many.size()));
    const Change batch[10] = {{2, 0.1f}, {3, 0.1f}, {4, 0.1f}, {5, 0.1f}, {6, 0.1f},
                              {7, 0.1f}, {8, 0.1f}, {9, 0.1f}, {0, 0.1f}, {1, 0.1f}};
    EXPECT_FALSE(queue.push(batch, 10));
    std::size_t seen = 0;
    EXPECT_EQ(queue.drain([&](const Change& c) { seen += c.index == 1 ? 1 : 100; }), many.size());
    EXPECT_EQ(seen, many.size()) << "a refused batch left changes behind";
    EXPECT_TRUE(queue.push(batch, 10));
}

}  // namespace
