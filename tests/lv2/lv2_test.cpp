// The built LV2 bundle, found through lilv on a private LV2 path that holds only it, as a
// host finds and drives it: the description's ports against the parameter table, and the
// audio against the engine driven directly and against the VST module (Quillon.so).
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
#include "tests/support/vst2_module.h"
#include "tools/host/vst2_host.h"

namespace {

using Settings = std::array<float, quillon::paramCount>;

// The controls follow directly after the audio ports: parameter 0 is port 4 and parameter 9 is
// port 13.
constexpr std::uint32_t audioPorts = 4;
constexpr std::uint32_t firstControl = audioPorts;

// ---- The world, loaded once from the private path ----

class Lv2World {
public:
    // The path node can be freed as soon as the option is set, and likewise the URI node after the
    // look-up, because lilv keeps neither. The world itself and the plug-in found in it last until
    // the destructor.
    Lv2World() : world_(lilv_world_new()) {
        LilvNode* path = lilv_new_string(world_, QUILLON_LV2_PATH);
        lilv_world_set_option(world_, LILV_OPTION_LV2_PATH, path);
        lilv_node_free(path);
        // Reads the bundles on the path set just above, so the two calls cannot change places.
        lilv_world_load_all(world_);
        LilvNode* uri = lilv_new_uri(world_, "urn:corvane:quillon");
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
    }
    ~Lv2World() { lilv_world_free(world_); }
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }

    // A node for uri, freed with the returned holder.
    std::unique_ptr<LilvNode, void (*)(LilvNode*)> uri(const char* text) const {
        // The deleter travels with the pointer, so the node is freed at the end of the holder's
        // scope, well before the static world goes at exit.
        return {lilv_new_uri(world_, text), lilv_node_free};
    }

private:
    LilvWorld* world_;
    const LilvPlugin* plugin_ = nullptr;
};

// Made on first use and not at start-up, so a failing discovery shows up inside a test.
Lv2World& lv2() {
    static Lv2World world;
    return world;
}

std::string text(const LilvNode* node) {
    // The result is a copy, so it stays good after the node or its collection is freed.
    return node != nullptr && lilv_node_as_string(node) != nullptr ? lilv_node_as_string(node) : "";
}

// Takes ownership of the node. It must not be used on nodes that lilv still owns, such as a port's
// symbol, which goes through text.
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
    LilvNodes* types = lilv_plugin_get_value(plugin, type.get());
    // The set holds whatever types the description gives, so only the presence of this one is
    // asked for.
    EXPECT_TRUE(lilv_nodes_contains(types, eq.get()));
    lilv_nodes_free(types);

    auto license = lv2().uri("http://usefulinc.com/ns/doap#license");
    LilvNodes* licenses = lilv_plugin_get_value(plugin, license.get());
    EXPECT_EQ(lilv_nodes_size(licenses), 1u);
    lilv_nodes_free(licenses);
    // The project's minor version: even and above 0 marks a release, which hosts show
    // (0 is experimental, odd is development).
    auto minor = lv2().uri("http://lv2plug.in/ns/lv2core#minorVersion");
    LilvNodes* minors = lilv_plugin_get_value(plugin, minor.get());
    // Reading the first value below needs one to exist, so the test stops here if there is none.
    ASSERT_EQ(lilv_nodes_size(minors), 1u);
    const int minorVersion = lilv_node_as_int(lilv_nodes_get_first(minors));
    EXPECT_EQ(minorVersion, QUILLON_VERSION_MINOR);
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
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    auto hardRt = lv2().uri("http://lv2plug.in/ns/lv2core#hardRTCapable");
    auto isLive = lv2().uri("http://lv2plug.in/ns/lv2core#isLive");
    auto inPlaceBroken = lv2().uri("http://lv2plug.in/ns/lv2core#inPlaceBroken");
    // True for optional as well as required features; the empty required set above settles that
    // these are optional.
    EXPECT_TRUE(lilv_plugin_has_feature(plugin, hardRt.get()));
    EXPECT_TRUE(lilv_plugin_has_feature(plugin, isLive.get()));
    EXPECT_FALSE(lilv_plugin_has_feature(plugin, inPlaceBroken.get()));
}

TEST(Lv2Description, PortsMatchTheParameterTable) {
    const LilvPlugin* plugin = lv2().plugin();
    ASSERT_NE(plugin, nullptr);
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
    // Index 0 stands for the input and 1 for the output in all three arrays, and the ports below
    // find their group as groups[i / 2].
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
        // Each group must carry both types, the stereo one and the one for its direction.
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
        EXPECT_TRUE(lilv_port_is_a(plugin, port, (i < 2 ? input : output).get()));
        // Port 1, in_r, gives 1 / 2 = 0 and 1 % 2 = 1: the input group, right side. Port 2, out_l,
        // gives the output group, left side.
        EXPECT_EQ(takeText(lilv_port_get(plugin, port, group.get())), groups[i / 2]);
        EXPECT_EQ(takeText(lilv_port_get(plugin, port, designation.get())), sides[i % 2]);
        EXPECT_FALSE(takeText(lilv_port_get(plugin, port, comment.get())).empty());
    }

    // The host-facing contract, written out: symbols, and the VST parameter names.
    const char* symbols[quillon::paramCount] = {"compres", "presnce", "high",    "mid",   "low",
                                                "sub",     "hspeakr", "lspeakr", "speed", "output"};
    // Written out by hand so that a change in the parameter table fails here: a renamed or moved
    // parameter would change what hosts show and which port they drive.
    const char* names[quillon::paramCount] = {"Compres", "Presnce", "High",    "Mid",   "Low",
                                              "Sub",     "HSpeakr", "LSpeakr", "Speed", "Output"};
    for (std::size_t i = 0; i < quillon::paramCount; ++i) {
        SCOPED_TRACE(symbols[i]);
        const LilvPort* port =
            lilv_plugin_get_port_by_index(plugin, firstControl + static_cast<std::uint32_t>(i));
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(text(lilv_port_get_symbol(plugin, port)), symbols[i]);
        EXPECT_EQ(takeText(lilv_port_get_name(plugin, port)), names[i]);
        EXPECT_EQ(names[i], std::string(quillon::paramTable[i].name));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, control.get()));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, input.get()));
        EXPECT_FALSE(takeText(lilv_port_get(plugin, port, comment.get())).empty());

        LilvNode* def = nullptr;
        LilvNode* min = nullptr;
        LilvNode* max = nullptr;
        // The three nodes are new and belong to the test, which frees them once they are read. A
        // limit missing from the description leaves its pointer null, which the next line catches.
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

// ---- Three ways to process the same blocks ----

// How a block's buffers are arranged: separate, the outputs over the inputs, or crossed
// (the left output over the right input and the other way round).
enum class Layout { separate, inPlace, crossed };

// One interface for the engine and the two plug-ins, so that run can drive them with the same
// blocks. State such as filters and noise carries over from call to call, so a comparison needs a
// new processor on each side, made with the same seed and given the same blocks in the same order.
class Processor {
public:
    virtual ~Processor() = default;
    virtual void process(const Settings& settings, const float* const in[2], float* const out[2],
                         std::uint32_t frames) = 0;
};

// The reference for the comparisons: the engine called directly, with no plug-in format in
// between.
class EngineProcessor : public Processor {
public:
    EngineProcessor(unsigned seed, float rate) : rate_(rate) {
        // The engine takes its noise seeds from rand() when it is made, so the seeding must come
        // right before it. All three processors do this, and without it their outputs would differ
        // in silent stretches.
        std::srand(seed);
        engine_ = std::make_unique<quillon::Engine>();
    }
    void process(const Settings& settings, const float* const in[2], float* const out[2],
                 std::uint32_t frames) override {
        // Sets all ten values before every block, as the LV2 plug-in reads all its control ports
        // at every run.
        for (std::size_t i = 0; i < quillon::paramCount; ++i) engine_->setParameter(i, settings[i]);
        engine_->processReplacing(in, out, static_cast<std::int32_t>(frames), rate_);
    }

private:
    float rate_;
    std::unique_ptr<quillon::Engine> engine_;
};

class VstProcessor : public Processor {
public:
    // If the module gives no instance, the failure is recorded and process does nothing, which
    // leaves the later comparison to fail.
    VstProcessor(unsigned seed, float rate) {
        std::srand(seed);
        std::string error;
        instance_ = quillon::host::Instance::create(vst2Module(), error);
        if (!instance_) {
            ADD_FAILURE() << error;
            return;
        }
        // The order is that of a VST host: open, then rate and block size while the plug-in is
        // still off, then mains on.
        instance_->open();
        instance_->setSampleRate(rate);
        // The largest block in the cases is 4096 frames. A longer one would need a larger value
        // here.
        instance_->setBlockSize(4096);
        instance_->setMains(true);
    }
    void process(const Settings& settings, const float* const in[2], float* const out[2],
                 std::uint32_t frames) override {
        if (!instance_) return;
        // The values go out as they are, including those outside 0..1 and the non-finite ones, so
        // the module faces the same input as the other two.
        for (std::size_t i = 0; i < quillon::paramCount; ++i)
            instance_->setParameter(static_cast<VstInt32>(i), settings[i]);
        // The host's call wants pointers to non-const, so the pointers are copied into local
        // arrays. The casts do not change where they point, and in the shared layouts an input may
        // be the same memory as an output.
        float* inputs[2] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
        float* outputs[2] = {out[0], out[1]};
        instance_->process(inputs, outputs, static_cast<VstInt32>(frames));
    }

private:
    std::unique_ptr<quillon::host::Instance> instance_;
};

// Drives the bundle as a host does through lilv: controls connected once, audio ports connected
// for each block.
class Lv2Processor : public Processor {
public:
    Lv2Processor(unsigned seed, double rate) {
        // Must directly precede the instantiation, for the same reason as in EngineProcessor.
        std::srand(seed);
        instance_ = lilv_plugin_instantiate(lv2().plugin(), rate, nullptr);
        if (instance_ == nullptr) {
            ADD_FAILURE() << "lilv_plugin_instantiate failed";
            return;
        }
        // The instance keeps these addresses for its whole life, so controls_ must not move. This
        // is also why copying is deleted below.
        for (std::uint32_t i = 0; i < quillon::paramCount; ++i)
            lilv_instance_connect_port(instance_, firstControl + i, &controls_[i]);
        lilv_instance_activate(instance_);
    }
    // The instance is freed here while controls_ still exists, so the plug-in never holds pointers
    // to memory that is gone.
    ~Lv2Processor() override {
        if (instance_ == nullptr) return;
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    Lv2Processor(const Lv2Processor&) = delete;
    Lv2Processor& operator=(const Lv2Processor&) = delete;

    void process(const Settings& settings, const float* const in[2], float* const out[2],
                 std::uint32_t frames) override {
        if (instance_ == nullptr) return;
        // Overwrites the array the control ports point to, so the new values are there when run
        // reads them and no port needs connecting again.
        controls_ = settings;
        // Hosts may hand over other buffers for every block.
        lilv_instance_connect_port(instance_, 0, const_cast<float*>(in[0]));
        lilv_instance_connect_port(instance_, 1, const_cast<float*>(in[1]));
        lilv_instance_connect_port(instance_, 2, out[0]);
        lilv_instance_connect_port(instance_, 3, out[1]);
        // A block of 0 frames is passed on as well, and the cases include such runs.
        lilv_instance_run(instance_, frames);
    }
    // For the tests that call activate, connect_port or run themselves. It is null if the
    // instantiation failed, so they assert on it first.
    LilvInstance* instance() const { return instance_; }

private:
    LilvInstance* instance_ = nullptr;
    Settings controls_{};
};

// Both channels must have the same length: the functions below take the length from left and use
// it for right.
struct Signal {
    std::vector<float> left, right;
};

// Noise at several levels with stretches of exact silence (the engine's silence guard
// draws from the noise states there) and of tiny values.
Signal makeInput(std::size_t frames, unsigned seed) {
    // A fixed seed gives the same signal at every run of a build. The distribution's exact values
    // depend on the standard library, which does no harm because the expected output is computed
    // and not stored.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    Signal s{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        // Changes every 300 frames: 0 to 299 are at half level, 300 to 599 silent, 600 to 899
        // tiny, 900 to 1199 above full scale, and frame 1200 starts again at half level.
        const std::size_t stretch = (i / 300) % 4;
        // Values around 1e-25 are still normal floats, but their squares, around 1e-50, are below
        // the smallest float and become 0 in single precision.
        const float scale = stretch == 0   ? 0.5f
                            : stretch == 1 ? 0.0f
                            : stretch == 2 ? 1e-25f
                                           : 1.5f;
        // In a silent stretch 0.0 times a negative number is -0.0, so silence comes with both
        // signs of zero.
        s.left[i] = scale * level(random);
        // On even silent frames the right channel is a plain +0.0 and draws no random number:
        // frame 300 does not draw for the right channel, frame 301 does.
        s.right[i] = stretch == 1 && i % 2 == 0 ? 0.0f : scale * level(random);
    }
    return s;
}

// One call of process. A block may have 0 frames, and several blocks may share one entry of the
// settings.
struct Block {
    std::uint32_t frames;
    std::size_t settings;  // index into the case's settings
};

// Runs the blocks back to back through processor, arranged as layout; the output of the
// whole run, left and right.
Signal run(Processor& processor, const Signal& input, const std::vector<Settings>& settings,
           const std::vector<Block>& blocks, Layout layout) {
    // The input must be as long as the blocks add up to, which the callers ensure by sizing it
    // with totalFrames.
    const std::size_t total = input.left.size();
    // Filled with 7.0, so that with separate buffers a processor that writes nothing does not pass
    // for one that outputs silence.
    Signal out{std::vector<float>(total, 7.0f), std::vector<float>(total, 7.0f)};
    std::size_t at = 0;
    for (const Block& block : blocks) {
        // The output pointers are needed before the layout is applied, since the shared layouts
        // put the input there.
        float* outL = out.left.data() + at;
        float* outR = out.right.data() + at;
        const float* in[2] = {input.left.data() + at, input.right.data() + at};
        float* const outs[2] = {outL, outR};
        // The input is copied into the output buffers and then read from there. The caller's
        // signal stays untouched and can be used again for the next layout.
        if (layout == Layout::inPlace) {
            std::copy(in[0], in[0] + block.frames, outL);
            std::copy(in[1], in[1] + block.frames, outR);
            in[0] = outL;
            in[1] = outR;
        } else if (layout == Layout::crossed) {
            // The left input now lies where the right output goes, and the right input where the
            // left output goes. A plug-in that wrote one output before it had read both inputs of
            // a frame would spoil the other channel.
            std::copy(in[0], in[0] + block.frames, outR);
            std::copy(in[1], in[1] + block.frames, outL);
            in[0] = outR;
            in[1] = outL;
        }
        // The settings go with every call, so they can change at any block boundary, including one
        // next to an empty block.
        processor.process(settings[block.settings], in, outs, block.frames);
        at += block.frames;
    }
    return out;
}

// The case with mixed lengths, for example, adds up to 9723 frames, its two empty blocks adding
// nothing.
std::size_t totalFrames(const std::vector<Block>& blocks) {
    std::size_t total = 0;
    for (const Block& b : blocks) total += b.frames;
    return total;
}

// The first frame where the two differ in any bit, or -1.
long firstDifference(const Signal& a, const Signal& b) {
    // Compares bits and not values: 0.0 and -0.0 count as different, and two NaNs with the same
    // bits as equal, where == would say the opposite in both cases. The length comes from a.left,
    // so b must be at least as long.
    for (std::size_t i = 0; i < a.left.size(); ++i)
        if (bitsOf(a.left[i]) != bitsOf(b.left[i]) || bitsOf(a.right[i]) != bitsOf(b.right[i]))
            return static_cast<long>(i);
    return -1;
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Ten values in the order of the parameters, written out here and not read from the table. The
// sets below follow the same order.
const Settings defaults = {0.5f, 0.8f, 0.7f, 0.5f, 0.7f, 0.4f, 0.8f, 0.4f, 0.3f, 1.0f};
const Settings zeros{};
const Settings ones = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const Settings mixed = {0.8f, 0.1f, 0.95f, 0.25f, 0.05f, 0.9f, 0.3f, 0.75f, 1.0f, 0.6f};
// As setParameter takes them: stored as sent, the engine's recovery handles the rest.
const Settings outside = {-0.5f, 1.7f, 3.0f, -2.0f, 1.25f, -0.1f, 2.5f, -1.0f, 4.0f, 1.5f};
// The defaults with NaN at indexes 0 and 8, infinity at 3 and minus infinity at 6.
const Settings nonFinite = {nan, 0.8f, 0.7f, inf, 0.7f, 0.4f, -inf, 0.4f, nan, 1.0f};

// Makes equal blocks that go round the settings: repeat(7, 200, 3) gives 200 blocks of 7 frames,
// 1400 in all, with settings 0, 1, 2, 0 and so on. settingsCount must be at least 1 and no more
// than the number of settings in the case.
std::vector<Block> repeat(std::uint32_t frames, std::size_t count, std::size_t settingsCount) {
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < count; ++i) blocks.push_back({frames, i % settingsCount});
    return blocks;
}

// Every settings index in blocks must lie within settings, because run does not check it.
struct Case {
    const char* name;
    // A double, as LV2 takes it. The engine and the VST module get it as a float, which holds all
    // the rates used here exactly.
    double rate;
    std::vector<Settings> settings;
    std::vector<Block> blocks;
};

std::vector<Case> cases() {
    // The lengths are chosen against the 300-frame stretches of makeInput: 900 single frames reach
    // the silent and the tiny one, and 4096 frames cross all four several times. In the last case
    // finite settings follow the non-finite ones, so the way back to normal output is compared
    // too.
    return {
        {"single frames, defaults", 44100.0, {defaults}, repeat(1, 900, 1)},
        {"seven frames, settings changing every run",
         48000.0,
         {defaults, mixed, ones},
         repeat(7, 200, 3)},
        {"512 frames", 44100.0, {mixed, zeros}, repeat(512, 6, 2)},
        {"4096 frames", 96000.0, {defaults, mixed}, repeat(4096, 3, 2)},
        {"mixed lengths, empty runs between",
         22050.0,
         {defaults, mixed, zeros, ones},
         {{1, 0},
          {7, 1},
          {512, 2},
          {0, 3},
          {4096, 1},
          {0, 0},
          {3, 3},
          {1000, 0},
          {1, 2},
          {4096, 3},
          {7, 1}}},
        {"outside 0..1 and non-finite controls",
         44100.0,
         {outside, defaults, nonFinite, mixed},
         {{512, 0}, {7, 1}, {4096, 2}, {1, 3}, {512, 2}, {2048, 1}, {512, 3}}},
    };
}

TEST(Lv2Audio, BitExactAgainstEngineAndVstModule) {
    ASSERT_NE(lv2().plugin(), nullptr);
    ASSERT_NE(vst2Module(), nullptr);
    const std::pair<Layout, const char*> layouts[] = {{Layout::separate, "separate"},
                                                      {Layout::inPlace, "in place"},
                                                      {Layout::crossed, "crossed"}};
    // Each case gets its own seed, 11 for the first and 16 for the sixth, used for both the input
    // and rand().
    unsigned seed = 11;
    for (const Case& c : cases()) {
        const Signal input = makeInput(totalFrames(c.blocks), seed);
        // The engine runs once per case, with separate buffers. Its output is the measure for all
        // three layouts, so sharing buffers must not change a single bit.
        EngineProcessor engine(seed, static_cast<float>(c.rate));
        const Signal expected = run(engine, input, c.settings, c.blocks, Layout::separate);
        for (const auto& [layout, layoutName] : layouts) {
            SCOPED_TRACE(std::string(c.name) + ", " + layoutName);
            // Made anew for each layout, because the state left by the previous run would change
            // the output. The constructor seeds rand() again, so what earlier processors drew does
            // not matter.
            VstProcessor vst(seed, static_cast<float>(c.rate));
            const Signal fromVst = run(vst, input, c.settings, c.blocks, layout);
            Lv2Processor plugin(seed, c.rate);
            const Signal fromLv2 = run(plugin, input, c.settings, c.blocks, layout);
            EXPECT_EQ(firstDifference(fromLv2, expected), -1) << "LV2 against the engine";
            // Helps to place a failure: if this passes and the line above fails, the two plug-ins
            // agree with each other and both differ from the engine built into the test.
            EXPECT_EQ(firstDifference(fromLv2, fromVst), -1) << "LV2 against the VST module";
        }
        ++seed;
    }
}

TEST(Lv2Audio, NoiseSeedsComeFromRandAtInstantiation) {
    // Two rand() states give different silence noise, as in the VST plug-in.
    const std::vector<Block> blocks = repeat(512, 2, 1);
    // As long as the two blocks of 512. With no signal in the input, the noise is what is left to
    // differ.
    const Signal silence{std::vector<float>(1024, 0.0f), std::vector<float>(1024, 0.0f)};
    // Seeded with 5 and 6 just before each instantiation. Input, settings and blocks are the same
    // for both, so the seed is the one thing that can make the outputs differ.
    Lv2Processor first(5, 44100.0);
    Lv2Processor second(6, 44100.0);
    const Signal a = run(first, silence, {defaults}, blocks, Layout::separate);
    const Signal b = run(second, silence, {defaults}, blocks, Layout::separate);
    // Here a difference is wanted: -1 would mean that both instances made the same noise.
    EXPECT_NE(firstDifference(a, b), -1);
}

TEST(Lv2Audio, TwoInstancesAreIndependent) {
    // Interleaved blocks of two instances with their own settings and rates, each against
    // an engine run alone.
    const std::vector<Block> blocksA = {{512, 0}, {7, 1}, {4096, 0}, {1, 1}, {300, 0}};
    // Must have as many blocks as blocksA, five, since one loop below steps through both. The
    // lengths differ on purpose, so the two instances are at different frames: 4916 in all for A,
    // 3627 for B.
    const std::vector<Block> blocksB = {{64, 0}, {1000, 0}, {3, 0}, {2048, 0}, {512, 0}};
    const Signal inputA = makeInput(totalFrames(blocksA), 21);
    const Signal inputB = makeInput(totalFrames(blocksB), 22);
    const std::vector<Settings> settingsA = {mixed, outside};
    const std::vector<Settings> settingsB = {defaults};

    EngineProcessor engineA(31, 44100.0f);
    EngineProcessor engineB(32, 48000.0f);
    // Each engine renders its whole signal in one go, so the expected outputs know nothing of the
    // other instance.
    const Signal expectedA = run(engineA, inputA, settingsA, blocksA, Layout::separate);
    const Signal expectedB = run(engineB, inputB, settingsB, blocksB, Layout::separate);

    // Same seeds as the two engines, 31 and 32, so each plug-in has its own engine to match.
    Lv2Processor pluginA(31, 44100.0);
    Lv2Processor pluginB(32, 48000.0);
    Signal outA{std::vector<float>(inputA.left.size()), std::vector<float>(inputA.left.size())};
    Signal outB{std::vector<float>(inputB.left.size()), std::vector<float>(inputB.left.size())};
    std::size_t atA = 0;
    std::size_t atB = 0;
    // A and B take turns block by block. State shared between the instances, such as a static
    // buffer or a common rate, would carry from one to the other and show in the comparison.
    for (std::size_t i = 0; i < blocksA.size(); ++i) {
        const float* inA[2] = {inputA.left.data() + atA, inputA.right.data() + atA};
        float* const outsA[2] = {outA.left.data() + atA, outA.right.data() + atA};
        pluginA.process(settingsA[blocksA[i].settings], inA, outsA, blocksA[i].frames);
        // Each instance has its own position, because the blocks of A and B have different
        // lengths.
        atA += blocksA[i].frames;
        const float* inB[2] = {inputB.left.data() + atB, inputB.right.data() + atB};
        float* const outsB[2] = {outB.left.data() + atB, outB.right.data() + atB};
        pluginB.process(settingsB[blocksB[i].settings], inB, outsB, blocksB[i].frames);
        atB += blocksB[i].frames;
    }
    EXPECT_EQ(firstDifference(outA, expectedA), -1);
    EXPECT_EQ(firstDifference(outB, expectedB), -1);
}

TEST(Lv2Audio, ActivateAndDeactivateChangeNothing) {
    // Cycles between runs (and repeated ones) leave the output as one uninterrupted run.
    const std::vector<Block> blocks = {{512, 0}, {7, 1}, {1, 0}, {4096, 1}, {512, 0}, {33, 1}};
    const std::vector<Settings> settings = {defaults, mixed};
    const Signal input = makeInput(totalFrames(blocks), 41);
    EngineProcessor engine(42, 44100.0f);
    const Signal expected = run(engine, input, settings, blocks, Layout::separate);

    Lv2Processor plugin(42, 44100.0);
    // The loop below calls lilv on the instance directly, without the null check that process
    // makes.
    ASSERT_NE(plugin.instance(), nullptr);
    Signal out{std::vector<float>(input.left.size()), std::vector<float>(input.left.size())};
    std::size_t at = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Gives 0, 1, 2, 0, 1, 2 cycles before the six blocks. The constructor has already
        // activated the instance, so each cycle starts with deactivate and leaves it active for
        // the run.
        for (std::size_t cycle = 0; cycle < i % 3; ++cycle) {
            lilv_instance_deactivate(plugin.instance());
            lilv_instance_activate(plugin.instance());
        }
        const float* in[2] = {input.left.data() + at, input.right.data() + at};
        float* const outs[2] = {out.left.data() + at, out.right.data() + at};
        plugin.process(settings[blocks[i].settings], in, outs, blocks[i].frames);
        at += blocks[i].frames;
    }
    // An activate that cleared filters or drew new noise seeds would make the output depart from
    // the engine's, which runs without a break.
    EXPECT_EQ(firstDifference(out, expected), -1);
}

}  // namespace

namespace {

TEST(Lv2Audio, UnconnectedControlKeepsItsLastValue) {
    // A host that disconnects a control port (null) leaves the value the last run read.
    const Signal input = makeInput(1024, 51);
    EngineProcessor engine(52, 44100.0f);
    // The engine keeps mixed for both blocks, which is what the plug-in must do once its controls
    // are gone.
    const Signal expected = run(engine, input, {mixed}, repeat(512, 2, 1), Layout::separate);

    Lv2Processor plugin(52, 44100.0);
    ASSERT_NE(plugin.instance(), nullptr);
    Signal out{std::vector<float>(1024), std::vector<float>(1024)};
    const float* in[2] = {input.left.data(), input.right.data()};
    float* const outs[2] = {out.left.data(), out.right.data()};
    // The first block runs with the controls connected, so that the plug-in has read values to
    // keep.
    plugin.process(mixed, in, outs, 512);
    for (std::uint32_t i = 0; i < quillon::paramCount; ++i)
        lilv_instance_connect_port(plugin.instance(), firstControl + i, nullptr);
    // The second block starts at frame 512, where the first one ended. Only the audio ports are
    // connected for it; the control ports stay null.
    const float* in2[2] = {input.left.data() + 512, input.right.data() + 512};
    float* const outs2[2] = {out.left.data() + 512, out.right.data() + 512};
    lilv_instance_connect_port(plugin.instance(), 0, const_cast<float*>(in2[0]));
    lilv_instance_connect_port(plugin.instance(), 1, const_cast<float*>(in2[1]));
    lilv_instance_connect_port(plugin.instance(), 2, outs2[0]);
    lilv_instance_connect_port(plugin.instance(), 3, outs2[1]);
    // The plug-in must not read through the null control ports here and has to go on with the
    // values of the run before.
    lilv_instance_run(plugin.instance(), 512);
    EXPECT_EQ(firstDifference(out, expected), -1);
}

// ---- The factory presets, through lilv ----

// The URID map lilv's state functions need: each URI its place in a list, from 1.
class UridMap {
public:
    // The lambda converts to a C function pointer and so cannot capture. The object is reached
    // through handle, and its address must not change after this.
    UridMap() {
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
            auto* self = static_cast<UridMap*>(handle);
            for (std::size_t i = 0; i < self->uris_.size(); ++i)
                if (self->uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
            // Stores a copy of the text, since the caller's string need not outlive the call. The
            // new number is the list's size after adding, so it matches the i + 1 found later.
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
    // Tells a value of 0.0 that was loaded from one that was never set.
    int valuesSet = 0;
};

// The presets lilv finds for the plug-in, in the order of their URIs, each loaded with
// lilv_state_new_from_world and restored into port values.
std::vector<LoadedPreset> loadPresets() {
    LilvWorld* world = lv2().world();
    auto presetClass = lv2().uri("http://lv2plug.in/ns/ext/presets#Preset");
    auto label = lv2().uri("http://www.w3.org/2000/01/rdf-schema#label");
    // Gives the URIs of the presets that name this plug-in. The nodes taken from it in the loop
    // belong to the collection, so it is freed after the loop.
    LilvNodes* related = lilv_plugin_get_related(lv2().plugin(), presetClass.get());
    std::vector<LoadedPreset> presets;
    UridMap urids;
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* uri = lilv_nodes_get(related, i);
        // Brings the preset's own data into the world. Without it, the label and the state below
        // would not be found.
        lilv_world_load_resource(world, uri);
        LoadedPreset p;
        p.uri = text(uri);
        LilvNodes* labels = lilv_world_find_nodes(world, uri, label.get(), nullptr);
        if (labels != nullptr && lilv_nodes_size(labels) == 1)
            p.label = text(lilv_nodes_get_first(labels));
        lilv_nodes_free(labels);
        // If this gives null, the preset is still added, with valuesSet at 0, so the test names
        // the preset that failed and not just a wrong count.
        LilvState* state = lilv_state_new_from_world(world, urids.map(), uri);
        if (state != nullptr) {
            lilv_state_restore(
                state, nullptr,
                [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
                    auto* into = static_cast<LoadedPreset*>(data);
                    // Finds the index for a port symbol by comparing it with each parameter name
                    // in lower case. A symbol that matches none is passed over.
                    for (std::size_t k = 0; k < quillon::paramCount; ++k) {
                        std::string lower = quillon::paramTable[k].name;
                        for (char& c : lower)
                            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                        if (lower == symbol && size == sizeof(float)) {
                            // The value comes as untyped bytes, so it is copied and not read
                            // through a float pointer. This keeps its exact bits and needs no
                            // alignment.
                            std::memcpy(&into->values[k], value, sizeof(float));
                            into->valuesSet++;
                        }
                    }
                },
                &p, 0, nullptr);
            lilv_state_free(state);
        }
        presets.push_back(p);
    }
    lilv_nodes_free(related);
    // Puts the presets in the order the test expects of the bank, whatever order lilv gave them
    // in.
    std::sort(presets.begin(), presets.end(),
              [](const LoadedPreset& a, const LoadedPreset& b) { return a.uri < b.uri; });
    return presets;
}

TEST(Lv2Presets, LilvLoadsTheBankInOrderToItsValuesAndTheyRenderAsSetByHand) {
    ASSERT_NE(lv2().plugin(), nullptr);
    const std::vector<LoadedPreset> presets = loadPresets();
    ASSERT_EQ(presets.size(), quillon::presetCount());
    // Six blocks of 512, 3072 frames, all with settings index 0, as each render below has a single
    // set of values.
    const std::vector<Block> blocks = repeat(512, 6, 1);
    const Signal input = makeInput(totalFrames(blocks), 21);
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const quillon::Preset& expected = *quillon::preset(i);
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(presets[i].label, expected.name);
        EXPECT_EQ(presets[i].valuesSet, static_cast<int>(quillon::paramCount));
        // The bank's values go to the engine and the loaded ones to the plug-in, so the render
        // compares the whole way from the bundle's preset to the sound.
        Settings table{};
        for (std::size_t k = 0; k < quillon::paramCount; ++k) {
            table[k] = expected.values[k];
            EXPECT_EQ(bitsOf(presets[i].values[k]), bitsOf(expected.values[k])) << k;
        }
        // A new instance for each preset, so that nothing of the previous one is left in its
        // state. Both sides use seed 21 to get the same noise.
        Lv2Processor plugin(21, 44100.0);
        const Signal fromPreset = run(plugin, input, {presets[i].values}, blocks, Layout::separate);
        EngineProcessor engine(21, 44100.0f);
        const Signal byHand = run(engine, input, {table}, blocks, Layout::separate);
        EXPECT_EQ(firstDifference(fromPreset, byHand), -1);
    }
}

}  // namespace
