// The built LV2 bundle as lilv sees it, found on a private LV2 path that holds only it: the
// plug-in's description and its ports against the parameter table, a control port the host
// disconnects, and the factory presets lilv loads. What every format must do (audio equal
// to the engine's, threads, allocation) is the conformance suite's (tests/conformance), which
// drives the bundle's binary through a host of our own.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "description/presets.h"
#include "engine/engine.h"
#include "engine/params.h"
#include "tests/support/bits.h"
#include "tests/support/signal.h"

namespace {

using Settings = std::array<float, quillon::paramCount>;

// Audio ports take indexes 0 to 3, so parameter i is port 4 + i: the ten controls named below are
// ports 4 to 13, and the plug-in has 14 ports in all.
constexpr std::uint32_t audioPorts = 4;
constexpr std::uint32_t firstControl = audioPorts;

// ---- The world, loaded once from the private path ----

class Lv2World {
public:
    // Builds the world in the order lilv needs: the search path first, then the discovery, then
    // the look-up by URI. plugin_ stays null when the bundle is not found, and the tests assert on
    // it before they use it.
    Lv2World() : world_(lilv_world_new()) {
        LilvNode* path = lilv_new_string(world_, QUILLON_LV2_PATH);
        // Has to come before lilv_world_load_all, which reads the path. Otherwise lilv would
        // search its usual directories, and an installed copy of the plug-in could be tested in
        // place of the built one.
        lilv_world_set_option(world_, LILV_OPTION_LV2_PATH, path);
        lilv_node_free(path);
        lilv_world_load_all(world_);
        LilvNode* uri = lilv_new_uri(world_, "urn:corvane:quillon");
        // The plug-in belongs to the world, so it is not freed by itself and is valid only as long
        // as the world is.
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
    }
    ~Lv2World() { lilv_world_free(world_); }
    // A copy would free the same world a second time.
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }

    // A node for uri, freed with the returned holder.
    std::unique_ptr<LilvNode, void (*)(LilvNode*)> uri(const char* text) const {
        // The holder must stay alive while the pointer from get() is in use, which is why the
        // tests keep each one in a named variable.
        return {lilv_new_uri(world_, text), lilv_node_free};
    }

private:
    LilvWorld* world_;
    const LilvPlugin* plugin_ = nullptr;
};

// The world is made at the first call and freed at exit, so the tests of one process share a
// single discovery. What loadPresets loads into it stays there for the tests that follow.
Lv2World& lv2() {
    static Lv2World world;
    return world;
}

// Gives an empty string for a null node, so a missing property fails a comparison with its
// expected text and does not crash the test. The node stays the caller's.
std::string text(const LilvNode* node) {
    return node != nullptr && lilv_node_as_string(node) != nullptr ? lilv_node_as_string(node) : "";
}

// For the lilv calls that hand a new node to the caller, such as lilv_plugin_get_name and
// lilv_port_get. The text is copied out first because it lives inside the node.
std::string takeText(LilvNode* node) {
    std::string result = text(node);
    lilv_node_free(node);
    return result;
}

// ---- The description ----

TEST(Lv2Description, PluginIdentityAndFeatures) {
    const LilvPlugin* plugin = lv2().plugin();
    ASSERT_NE(plugin, nullptr) << "urn:corvane:quillon not found in " << QUILLON_LV2_PATH;
    EXPECT_EQ(takeText(lilv_plugin_get_name(plugin)), "Quillon");
    EXPECT_EQ(takeText(lilv_plugin_get_author_name(plugin)), "corvane");
    EXPECT_TRUE(lilv_plugin_verify(plugin));

    // The class is named in the description (the private path holds no class hierarchy).
    auto type = lv2().uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    auto eq = lv2().uri("http://lv2plug.in/ns/lv2core#EQPlugin");
    // A plug-in may have several types, so the test looks for membership and not for a count. lilv
    // compares the nodes by value, so the freshly made eq can match a node of the description.
    LilvNodes* types = lilv_plugin_get_value(plugin, type.get());
    EXPECT_TRUE(lilv_nodes_contains(types, eq.get()));
    lilv_nodes_free(types);

    auto license = lv2().uri("http://usefulinc.com/ns/doap#license");
    LilvNodes* licenses = lilv_plugin_get_value(plugin, license.get());
    // An assertion and not an expectation, because the next line reads the first value.
    ASSERT_EQ(lilv_nodes_size(licenses), 1u);
    EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(licenses)), "https://spdx.org/licenses/MIT");
    lilv_nodes_free(licenses);
    // The project's minor version: even and above 0 marks a release, which hosts show
    // (0 is experimental, odd is development).
    auto minor = lv2().uri("http://lv2plug.in/ns/lv2core#minorVersion");
    LilvNodes* minors = lilv_plugin_get_value(plugin, minor.get());
    ASSERT_EQ(lilv_nodes_size(minors), 1u);
    const int minorVersion = lilv_node_as_int(lilv_nodes_get_first(minors));
    EXPECT_EQ(minorVersion, QUILLON_VERSION_MINOR);
    // A minor version of 2 passes, while 0 and 3 fail.
    EXPECT_TRUE(minorVersion > 0 && minorVersion % 2 == 0) << minorVersion;
    lilv_nodes_free(minors);

    // What hosts show of it: a line, a comment, the project it belongs to.
    for (const char* property :
         {"http://usefulinc.com/ns/doap#shortdesc", "http://www.w3.org/2000/01/rdf-schema#comment",
          "http://lv2plug.in/ns/lv2core#project"}) {
        auto uri = lv2().uri(property);
        LilvNodes* values = lilv_plugin_get_value(plugin, uri.get());
        EXPECT_EQ(lilv_nodes_size(values), 1u) << property;
        lilv_nodes_free(values);
    }

    // Nothing required of the host; hard real-time capable; in place works.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    // The feature check below is true for required and optional features alike. With no required
    // ones, a feature found there must be an optional one.
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    auto hardRt = lv2().uri("http://lv2plug.in/ns/lv2core#hardRTCapable");
    auto isLive = lv2().uri("http://lv2plug.in/ns/lv2core#isLive");
    auto inPlaceBroken = lv2().uri("http://lv2plug.in/ns/lv2core#inPlaceBroken");
    EXPECT_TRUE(lilv_plugin_has_feature(plugin, hardRt.get()));
    EXPECT_TRUE(lilv_plugin_has_feature(plugin, isLive.get()));
    EXPECT_FALSE(lilv_plugin_has_feature(plugin, inPlaceBroken.get()));
}

TEST(Lv2Description, PortsMatchTheParameterTable) {
    const LilvPlugin* plugin = lv2().plugin();
    ASSERT_NE(plugin, nullptr);
    // Stops here on a wrong count, since the loops below look the ports up by index.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), audioPorts + quillon::paramCount);

    auto audio = lv2().uri(LILV_URI_AUDIO_PORT);
    auto control = lv2().uri(LILV_URI_CONTROL_PORT);
    auto input = lv2().uri(LILV_URI_INPUT_PORT);
    auto output = lv2().uri(LILV_URI_OUTPUT_PORT);

    // The audio ports as two stereo groups, left and right designated, which the plug-in
    // names as its main input and output.
    auto group = lv2().uri("http://lv2plug.in/ns/ext/port-groups#group");
    auto designation = lv2().uri("http://lv2plug.in/ns/lv2core#designation");
    auto type = lv2().uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    auto stereo = lv2().uri("http://lv2plug.in/ns/ext/port-groups#StereoGroup");
    // The three arrays share the index g: 0 is the input side, 1 the output side.
    const char* groups[2] = {"urn:corvane:quillon#in", "urn:corvane:quillon#out"};
    const char* mains[2] = {"http://lv2plug.in/ns/ext/port-groups#mainInput",
                            "http://lv2plug.in/ns/ext/port-groups#mainOutput"};
    const char* groupTypes[2] = {"http://lv2plug.in/ns/ext/port-groups#InputGroup",
                                 "http://lv2plug.in/ns/ext/port-groups#OutputGroup"};
    for (int g = 0; g < 2; ++g) {
        auto main = lv2().uri(mains[g]);
        LilvNodes* named = lilv_plugin_get_value(plugin, main.get());
        EXPECT_EQ(text(lilv_nodes_get_first(named)), groups[g]);
        lilv_nodes_free(named);
        auto subject = lv2().uri(groups[g]);
        auto groupType = lv2().uri(groupTypes[g]);
        // The group is a subject of its own in the description, not a property of the plug-in, so
        // the question goes to the world as a whole triple.
        EXPECT_TRUE(lilv_world_ask(lv2().world(), subject.get(), type.get(), stereo.get()));
        EXPECT_TRUE(lilv_world_ask(lv2().world(), subject.get(), type.get(), groupType.get()));
    }
    const char* audioSymbols[audioPorts] = {"in_l", "in_r", "out_l", "out_r"};
    const char* sides[2] = {"http://lv2plug.in/ns/ext/port-groups#left",
                            "http://lv2plug.in/ns/ext/port-groups#right"};
    auto comment = lv2().uri("http://www.w3.org/2000/01/rdf-schema#comment");
    for (std::uint32_t i = 0; i < audioPorts; ++i) {
        SCOPED_TRACE(audioSymbols[i]);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(text(lilv_port_get_symbol(plugin, port)), audioSymbols[i]);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, audio.get()));
        // Both operands are lvalues of one type, so the conditional picks a reference and no
        // holder is moved from.
        EXPECT_TRUE(lilv_port_is_a(plugin, port, (i < 2 ? input : output).get()));
        // The port index gives both group and side: port 2, out_l, has 2 / 2 = 1, the output
        // group, and 2 % 2 = 0, the left side.
        EXPECT_EQ(takeText(lilv_port_get(plugin, port, group.get())), groups[i / 2]);
        EXPECT_EQ(takeText(lilv_port_get(plugin, port, designation.get())), sides[i % 2]);
        EXPECT_FALSE(takeText(lilv_port_get(plugin, port, comment.get())).empty());
    }

    // The host-facing contract, written out: symbols, and the VST parameter names.
    const char* symbols[quillon::paramCount] = {"compres", "presnce", "high",    "mid",   "low",
                                                "sub",     "hspeakr", "lspeakr", "speed", "output"};
    // The order counts in both lists: entry i is checked on port 4 + i and against paramTable[i],
    // so "Speed", entry 8, must be port 12.
    const char* names[quillon::paramCount] = {"Compres", "Presnce", "High",    "Mid",   "Low",
                                              "Sub",     "HSpeakr", "LSpeakr", "Speed", "Output"};
    for (std::size_t i = 0; i < quillon::paramCount; ++i) {
        SCOPED_TRACE(symbols[i]);
        const LilvPort* port =
            lilv_plugin_get_port_by_index(plugin, firstControl + static_cast<std::uint32_t>(i));
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(text(lilv_port_get_symbol(plugin, port)), symbols[i]);
        EXPECT_EQ(takeText(lilv_port_get_name(plugin, port)), names[i]);
        // The std::string makes this a comparison of the characters and not of two pointers.
        EXPECT_EQ(names[i], std::string(quillon::paramTable[i].name));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, control.get()));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, input.get()));
        EXPECT_FALSE(takeText(lilv_port_get(plugin, port, comment.get())).empty());

        LilvNode* def = nullptr;
        LilvNode* min = nullptr;
        LilvNode* max = nullptr;
        // lilv hands over three new nodes, freed below, and leaves a pointer null where the
        // description gives no such value.
        lilv_port_get_range(plugin, port, &def, &min, &max);
        ASSERT_TRUE(def != nullptr && min != nullptr && max != nullptr);
        // The default reads back as exactly the table's single-precision value.
        EXPECT_EQ(bitsOf(lilv_node_as_float(def)), bitsOf(quillon::paramTable[i].defaultValue));
        EXPECT_EQ(lilv_node_as_float(min), 0.0f);
        EXPECT_EQ(lilv_node_as_float(max), 1.0f);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
    }
}

// ---- Through lilv's instance ----

using Signal = quillon::test::Stereo<float>;
// The signals in this test are whole multiples of this (2 and 6 blocks). The render loops need
// that, because they process a full 512 frames at every step.
constexpr std::size_t blockFrames = 512;

// An instance made by lilv, its controls connected to values of its own.
class Lv2Processor {
public:
    // On failure instance_ stays null and run and the destructor do nothing, so a test goes on to
    // a failed comparison.
    Lv2Processor(unsigned seed, double rate) {
        // Must come before the instance is made, since the noise seeds are drawn from rand() at
        // that moment. engineRender does the same, and equal seeds let the two outputs agree bit
        // for bit.
        std::srand(seed);
        instance_ = lilv_plugin_instantiate(lv2().plugin(), rate, nullptr);
        if (instance_ == nullptr) {
            ADD_FAILURE() << "lilv_plugin_instantiate failed";
            return;
        }
        // The ports get the addresses in controls_ once. Later values are written to the same
        // memory, so the object must stay where it is while the instance lives.
        for (std::uint32_t i = 0; i < quillon::paramCount; ++i)
            lilv_instance_connect_port(instance_, firstControl + i, &controls_[i]);
        lilv_instance_activate(instance_);
    }
    // Undoes the constructor in reverse: deactivate answers activate and comes before the free.
    ~Lv2Processor() {
        if (instance_ == nullptr) return;
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    // A copy would free the instance twice, and its ports would still point into the first
    // object's controls_.
    Lv2Processor(const Lv2Processor&) = delete;
    Lv2Processor& operator=(const Lv2Processor&) = delete;

    // Writes in place, so the next run sees the values without a new connection, as long as the
    // ports are still connected.
    void set(const Settings& settings) { controls_ = settings; }
    // The block of blockFrames frames from frame at on, the audio ports connected to it.
    void run(const Signal& in, Signal& out, std::size_t at) {
        if (instance_ == nullptr) return;
        // connect_port takes a plain void pointer for inputs and outputs alike, hence the cast.
        // Both signals must hold at least at + 512 frames.
        lilv_instance_connect_port(instance_, 0, const_cast<float*>(in.left.data() + at));
        lilv_instance_connect_port(instance_, 1, const_cast<float*>(in.right.data() + at));
        lilv_instance_connect_port(instance_, 2, out.left.data() + at);
        lilv_instance_connect_port(instance_, 3, out.right.data() + at);
        lilv_instance_run(instance_, blockFrames);
    }
    LilvInstance* instance() const { return instance_; }

private:
    LilvInstance* instance_ = nullptr;
    Settings controls_{};
};

// The engine set to settings, through the signal in blocks of blockFrames.
Signal engineRender(unsigned seed, float rate, const Settings& settings, const Signal& input) {
    // Same order as in Lv2Processor: seed, make, set the values, then process. The block
    // boundaries are the same too, so the two renders differ only in the path to the engine.
    std::srand(seed);
    auto engine = std::make_unique<quillon::Engine>();
    for (std::size_t i = 0; i < quillon::paramCount; ++i) engine->setParameter(i, settings[i]);
    Signal out(input.frames());
    for (std::size_t at = 0; at < input.frames(); at += blockFrames) {
        const float* in[2] = {input.left.data() + at, input.right.data() + at};
        float* outs[2] = {out.left.data() + at, out.right.data() + at};
        // The engine is told the rate at each call, while the LV2 instance gets it once, when it
        // is made.
        engine->processReplacing(in, outs, static_cast<std::int32_t>(blockFrames), rate);
    }
    return out;
}

// The same through lilv's instance.
Signal lv2Render(unsigned seed, double rate, const Settings& settings, const Signal& input) {
    Lv2Processor plugin(seed, rate);
    plugin.set(settings);
    Signal out(input.frames());
    for (std::size_t at = 0; at < input.frames(); at += blockFrames) plugin.run(input, out, at);
    return out;
}

// A host that disconnects the control ports (null) leaves the values the last run read.
TEST(Lv2Audio, UnconnectedControlsKeepTheirLastValues) {
    // All ten values differ from each other and from 0, so neither swapped controls nor the zeros
    // set later would pass for these settings.
    const Settings mixed = {0.8f, 0.1f, 0.95f, 0.25f, 0.05f, 0.9f, 0.3f, 0.75f, 1.0f, 0.6f};
    const Signal input = quillon::test::testSignal<float>(2 * blockFrames, 51);
    Lv2Processor plugin(52, 44100.0);
    ASSERT_NE(plugin.instance(), nullptr);
    plugin.set(mixed);
    Signal out(input.frames());
    plugin.run(input, out, 0);
    for (std::uint32_t i = 0; i < quillon::paramCount; ++i)
        lilv_instance_connect_port(plugin.instance(), firstControl + i, nullptr);
    // Sets the test's own memory to zeros. A plug-in still reading it would render the second
    // block with zeros, while the engine below keeps mixed for both blocks.
    plugin.set({});  // no longer the plug-in's to read
    plugin.run(input, out, blockFrames);
    EXPECT_TRUE(sameBits(out, engineRender(52, 44100.0f, mixed, input)));
}

// ---- The factory presets, through lilv ----

// The URID map lilv's state functions need: each URI its place in a list, from 1.
class UridMap {
public:
    // The callback must be a plain function pointer and so captures nothing. It finds its object
    // through handle, which means the object must not be copied or moved once made.
    UridMap() {
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
            auto* self = static_cast<UridMap*>(handle);
            // The first URI gets 1, the second 2, and the first one asked again gets 1 again.
            // Counting starts at 1 because LV2 keeps 0 for a failed mapping.
            for (std::size_t i = 0; i < self->uris_.size(); ++i)
                if (self->uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
            self->uris_.emplace_back(uri);
            return static_cast<LV2_URID>(self->uris_.size());
        };
    }
    LV2_URID_Map* map() { return &map_; }

private:
    LV2_URID_Map map_{};
    std::vector<std::string> uris_;
};

struct LoadedPreset {
    std::string uri, label;
    Settings values{};
    // Counts the values written. A control the preset leaves out would keep its 0.0 and could pass
    // for a real setting, but then the count falls short of paramCount.
    int valuesSet = 0;
};

// The presets lilv finds for the plug-in, in the order of their URIs, each loaded with
// lilv_state_new_from_world and restored into port values.
std::vector<LoadedPreset> loadPresets() {
    LilvWorld* world = lv2().world();
    auto presetClass = lv2().uri("http://lv2plug.in/ns/ext/presets#Preset");
    auto label = lv2().uri("http://www.w3.org/2000/01/rdf-schema#label");
    LilvNodes* related = lilv_plugin_get_related(lv2().plugin(), presetClass.get());
    std::vector<LoadedPreset> presets;
    // One map serves all the presets, so a URI keeps its number throughout.
    UridMap urids;
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* uri = lilv_nodes_get(related, i);
        // Has to come before the label and the state are read: the discovery knows that a preset
        // exists, but its contents are in a resource that is loaded on request.
        lilv_world_load_resource(world, uri);
        LoadedPreset p;
        p.uri = text(uri);
        LilvNodes* labels = lilv_world_find_nodes(world, uri, label.get(), nullptr);
        // With no label or several, p.label stays empty and the test's comparison with the
        // preset's name fails.
        if (labels != nullptr && lilv_nodes_size(labels) == 1)
            p.label = text(lilv_nodes_get_first(labels));
        lilv_nodes_free(labels);
        LilvState* state = lilv_state_new_from_world(world, urids.map(), uri);
        if (state != nullptr) {
            // No instance is given, so the port values go to the callback alone, which gets p as
            // its data pointer.
            lilv_state_restore(
                state, nullptr,
                [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
                    auto* into = static_cast<LoadedPreset*>(data);
                    for (std::size_t k = 0; k < quillon::paramCount; ++k) {
                        std::string lower = quillon::paramTable[k].name;
                        // The port symbols are the parameter names in lower case: "HSpeakr"
                        // becomes "hspeakr" and lands at index 6. The cast is needed because
                        // tolower is undefined for negative characters.
                        for (char& c : lower)
                            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                        // The size is checked before the copy: an 8-byte double is passed over and
                        // shows up in valuesSet.
                        if (lower == symbol && size == sizeof(float)) {
                            std::memcpy(&into->values[k], value, sizeof(float));
                            into->valuesSet++;
                        }
                    }
                },
                &p, 0, nullptr);
            lilv_state_free(state);
        }
        // A preset whose state did not load is kept as well, so that it fails by its count of
        // values and the others keep their places.
        presets.push_back(p);
    }
    lilv_nodes_free(related);
    // The test matches presets to the bank by position, and lilv promises no such order. The
    // comparison goes by characters, so "10" would come before "2".
    std::sort(presets.begin(), presets.end(),
              [](const LoadedPreset& a, const LoadedPreset& b) { return a.uri < b.uri; });
    return presets;
}

TEST(Lv2Presets, LilvLoadsTheBankInOrderToItsValuesAndTheyRenderAsSetByHand) {
    ASSERT_NE(lv2().plugin(), nullptr);
    const std::vector<LoadedPreset> presets = loadPresets();
    // Needed before the loop, which dereferences the bank's preset for every i.
    ASSERT_EQ(presets.size(), quillon::presetCount());
    const Signal input = quillon::test::testSignal<float>(6 * blockFrames, 21);
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const quillon::Preset& expected = *quillon::preset(i);
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(presets[i].label, expected.name);
        EXPECT_EQ(presets[i].valuesSet, static_cast<int>(quillon::paramCount));
        Settings table{};
        for (std::size_t k = 0; k < quillon::paramCount; ++k) {
            table[k] = expected.values[k];
            // Compares bits, so the decimal text in the description has to read back as the very
            // same float.
            EXPECT_EQ(bitsOf(presets[i].values[k]), bitsOf(expected.values[k])) << k;
        }
        EXPECT_TRUE(sameBits(lv2Render(21, 44100.0, presets[i].values, input),
                             engineRender(21, 44100.0f, table, input)));
    }
}

}  // namespace
