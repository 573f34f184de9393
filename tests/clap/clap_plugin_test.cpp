// The built Quillon.clap as only CLAP shows it, loaded as a CLAP host loads it and driven only
// through clap_entry, the factory, the plug-in record and its extensions: the entry and the
// descriptor, the extensions, ports, parameters and their texts (against the VST 2.4
// module's), the host told of values a load changed, saves into broken streams, the calls it
// refuses, reset and the lifecycle. What every format must do (audio equal to the engine's,
// the state's contents, threads, allocation) is the conformance suite's (tests/conformance).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "description/description.h"
#include "engine/engine.h"
#include "engine/params.h"
#include "tests/clap/built_clap.h"
#include "tests/support/bits.h"
#include "tests/support/signal.h"
#include "tests/support/state_bytes.h"
#include "tests/support/vst2_module.h"
#include "tools/host/clap_host.h"
#include "tools/host/vst2_host.h"

namespace {

using namespace quillon::clap_test;
using quillon::paramCount;
using quillon::test::stateBytes;
using quillon::test::Stereo;
using quillon::test::testSignal;

// A plug-in created through the factory with rand() seeded first (the engine draws its
// noise seeds at creation), initialised unless asked not to; destroyed with the object,
// after deactivation when still active. Its host offers the params extension.
class Plugin {
public:
    // Seeding comes directly before creation so that a test can build a quillon::Engine after the
    // same srand call and get the same starting noise; ClapReset relies on this. When creation
    // fails, the failure is recorded and plugin_ stays null, which the destructor accepts; a test
    // that goes on must check get() itself.
    explicit Plugin(unsigned seed = 1, bool initialise = true) {
        std::srand(seed);
        const clap_plugin_factory* factory = builtClap()->factory();
        plugin_ = factory->create_plugin(factory, &host_.record, pluginId);
        if (plugin_ == nullptr) {
            ADD_FAILURE() << "create_plugin failed";
            return;
        }
        // Passing false leaves the record created but not initialised, the state the lifecycle
        // tests start from. A failed init is reported, but the record is kept and still destroyed
        // with the object.
        if (initialise && !plugin_->init(plugin_)) ADD_FAILURE() << "init failed";
    }
    ~Plugin() {
        if (plugin_ == nullptr) return;
        // Deactivation has to come before destroy. active_ follows the activate and deactivate
        // methods of this class, not calls made directly through the record.
        if (active_) plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }
    // A copy would destroy the same record twice, and the plug-in was created with the address of
    // this object's host_.record, so the object must stay where it is.
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const clap_plugin* get() const { return plugin_; }
    // Gives access to the record's function pointers; the record still has to be passed as first
    // argument, as in plugin->reset(plugin.get()).
    const clap_plugin* operator->() const { return plugin_; }
    const TestHost& host() const { return host_; }

    bool activate(double rate) {
        // Announces blocks of 1 to 8192 frames, so a test must keep its blocks within that. The
        // answer goes into active_, so the destructor does not deactivate a plug-in that refused.
        // A second, refused activation through this method would clear the flag of an active
        // plug-in, which is why the double activation test calls the record directly.
        active_ = plugin_->activate(plugin_, rate, 1, 8192);
        return active_;
    }
    void deactivate() {
        plugin_->deactivate(plugin_);
        active_ = false;
    }
    // Dereferences the extension pointer, so it needs a plug-in that was created and that offers
    // the extension.
    const clap_plugin_params& params() const { return *paramsOf(plugin_); }
    const clap_plugin_state& state() const { return *stateOf(plugin_); }

    double value(clap_id id) const {
        // -99 is a value no test here stores, so a get_value that leaves v untouched also fails
        // the caller's comparison.
        double v = -99.0;
        EXPECT_TRUE(params().get_value(plugin_, id, &v));
        return v;
    }
    // The values as the VST chunk holds them, through a flush outside processing.
    void setValues(const std::array<float, paramCount>& values) {
        // Events at time 0 apply in list order. Each float widens to double without loss, so
        // value(i) can afterwards be compared with values[i] using ==.
        EventList events;
        for (std::size_t i = 0; i < paramCount; ++i)
            events.paramValue(0, static_cast<clap_id>(i), values[i]);
        params().flush(plugin_, events.input(), noOutputEvents());
    }
    std::string text(clap_id id, double v) const {
        char buffer[CLAP_NAME_SIZE];
        EXPECT_TRUE(params().value_to_text(plugin_, id, v, buffer, sizeof buffer));
        return buffer;
    }
    // The default piece, 1 << 20 or 1048576 bytes, is far more than the 40 bytes of a state, so it
    // sets no practical limit on a write.
    std::vector<unsigned char> save(std::size_t piece = 1 << 20) const {
        WriteStream stream(piece);
        EXPECT_TRUE(state().save(plugin_, &stream.record));
        return stream.bytes;
    }

private:
    // True makes this host offer the params extension, which a default TestHost lacks. The record
    // must outlive the plug-in: the destructor's body destroys the plug-in before the members go.
    TestHost host_{true};
    const clap_plugin* plugin_ = nullptr;
    bool active_ = false;
};

// The VST 2.4 instance the CLAP answers are compared with. It reseeds rand(), which leaves
// plug-ins created earlier alone because they have already drawn their seeds. Null on failure, so
// callers assert the result before using it.
std::unique_ptr<quillon::host::Instance> makeVst(unsigned seed = 1) {
    std::srand(seed);
    std::string error;
    auto instance = quillon::host::Instance::create(vst2Module(), error);
    if (!instance) ADD_FAILURE() << error;
    return instance;
}

// ---- Entry, factory and descriptor ----

TEST(ClapEntry, FactoryHoldsOneDescribedPluginAndCreatesItWithoutCallingTheHost) {
    const auto module = builtClap();
    ASSERT_TRUE(module);
    const clap_plugin_entry* entry = module->entry();
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->get_factory("clap.plugin-factory"), module->factory());
    // The first name is the valid one plus a dot, which a prefix comparison would let through; the
    // factory name has to match as a whole.
    for (const char* other : {"clap.plugin-factory.", "clap.preset-discovery-factory/1", ""})
        EXPECT_EQ(entry->get_factory(other), nullptr) << other;
    EXPECT_EQ(entry->get_factory(nullptr), nullptr);
    // init and deinit in further pairs change nothing for the factory in use.
    EXPECT_TRUE(entry->init(QUILLON_CLAP_PATH));
    entry->deinit();

    const clap_plugin_factory* factory = module->factory();
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    // Index 1 equals the count and is therefore the first index out of range.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    const clap_plugin_descriptor* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    EXPECT_STREQ(d->id, pluginId);
    EXPECT_STREQ(d->name, "Quillon");
    EXPECT_STREQ(d->vendor, "corvane");
    EXPECT_STREQ(d->version, QUILLON_VERSION);
    for (const char* text : {d->url, d->manual_url, d->support_url, d->description})
        EXPECT_NE(text, nullptr);
    std::vector<std::string> features;
    ASSERT_NE(d->features, nullptr);
    // The bound of 32 ends the walk when the closing null pointer is missing; the size check after
    // the loop then turns that into a failure.
    for (const char* const* f = d->features; *f != nullptr && features.size() < 32; ++f)
        features.emplace_back(*f);
    EXPECT_LT(features.size(), 32u) << "the feature list has no closing null pointer";
    for (const char* wanted : {"audio-effect", "stereo"})
        EXPECT_NE(std::find(features.begin(), features.end(), wanted), features.end()) << wanted;

    TestHost host;
    // One character more than the real id, so comparing only the length of the real id would
    // wrongly accept it.
    EXPECT_EQ(factory->create_plugin(factory, &host.record, "com.corvane.quillon2"), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, &host.record, nullptr), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, nullptr, pluginId), nullptr);
    TestHost old;
    // CLAP counts versions from 1.0.0 on as compatible, so a host that says 0.9.0 must get no
    // plug-in even though the id is right.
    old.record.clap_version = {0, 9, 0};
    EXPECT_EQ(factory->create_plugin(factory, &old.record, pluginId), nullptr);

    const clap_plugin* plugin = factory->create_plugin(factory, &host.record, pluginId);
    ASSERT_NE(plugin, nullptr);
    // Compares addresses, not contents: the plug-in points at the very descriptor the factory
    // hands out.
    EXPECT_EQ(plugin->desc, d);
    // The host counts extension lookups apart from its other calls, so the sum is zero only if
    // creation did neither. Looking up extensions has to wait for init, which the next two lines
    // check.
    EXPECT_EQ(host.calls.load() + host.lookups.load(), 0) << "create_plugin called the host";
    EXPECT_TRUE(plugin->init(plugin));
    EXPECT_EQ(host.lookups.load(), 1);  // its params extension, which this host lacks
    plugin->destroy(plugin);
    EXPECT_EQ(host.calls.load(), 0);
}

TEST(ClapEntry, ExtensionsAreAudioPortsParamsStateAndPresetLoadOnly) {
    Plugin plugin;
    EXPECT_NE(paramsOf(plugin.get()), nullptr);
    EXPECT_NE(stateOf(plugin.get()), nullptr);
    EXPECT_NE(portsOf(plugin.get()), nullptr);
    // Preset loading answers to two names, the final one and the earlier draft one, and hosts may
    // ask for either.
    EXPECT_NE(plugin->get_extension(plugin.get(), "clap.preset-load/2"), nullptr);
    EXPECT_NE(plugin->get_extension(plugin.get(), "clap.preset-load.draft/2"), nullptr);
    // Includes near misses such as clap.params.draft/0, which begins like the supported
    // clap.params, so a comparison by prefix would show up here.
    for (const char* other : {"clap.note-ports", "clap.latency", "clap.params.draft/0",
                              "clap.state-context/2", "clap.gui", ""})
        EXPECT_EQ(plugin->get_extension(plugin.get(), other), nullptr) << other;
    EXPECT_EQ(plugin->get_extension(plugin.get(), nullptr), nullptr);
}

// ---- Ports ----

TEST(ClapPorts, OneMainStereoPortEachWay) {
    Plugin plugin;
    const clap_plugin_audio_ports* ports = portsOf(plugin.get());
    for (bool isInput : {true, false}) {
        SCOPED_TRACE(isInput ? "input" : "output");
        EXPECT_EQ(ports->count(plugin.get(), isInput), 1u);
        clap_audio_port_info info;
        // Filling the record with 0x5A first makes an unwritten field visible: an id the plug-in
        // forgot would read 0x5A5A5A5A instead of 0.
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_TRUE(ports->get(plugin.get(), 0, isInput, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_STREQ(info.name, isInput ? "Input" : "Output");
        // The last byte was 0x5A before the call, so a zero here shows that the whole name field
        // was written, not just the text and its terminator.
        EXPECT_EQ(info.name[CLAP_NAME_SIZE - 1], '\0');
        // Masking tests the one flag and tolerates others beside it, unlike the parameter flags
        // further down, which must match exactly.
        EXPECT_EQ(info.flags & CLAP_AUDIO_PORT_IS_MAIN,
                  static_cast<std::uint32_t>(CLAP_AUDIO_PORT_IS_MAIN));
        EXPECT_EQ(info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS,
                  static_cast<std::uint32_t>(CLAP_AUDIO_PORT_SUPPORTS_64BITS));
        EXPECT_EQ(info.channel_count, 2u);
        ASSERT_NE(info.port_type, nullptr);
        EXPECT_STREQ(info.port_type, "stereo");
        // This field names the port of the opposite direction that may share its buffers. Both
        // ports have id 0, so 0 on each side lets the host process in place.
        EXPECT_EQ(info.in_place_pair, 0u);
        EXPECT_FALSE(ports->get(plugin.get(), 1, isInput, &info));
        EXPECT_FALSE(ports->get(plugin.get(), 0, isInput, nullptr));
    }
}

// ---- Parameters ----

TEST(ClapParams, TenAutomatableUnitParametersWithTheVstNamesAndDefaults) {
    // The VST instance is the reference for names and defaults, so the two formats cannot drift
    // apart without failing here.
    Plugin plugin;
    auto vst = makeVst();
    ASSERT_TRUE(vst);
    const clap_plugin_params& params = plugin.params();
    ASSERT_EQ(params.count(plugin.get()), paramCount);
    for (std::uint32_t i = 0; i < paramCount; ++i) {
        SCOPED_TRACE(i);
        clap_param_info info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_TRUE(params.get_info(plugin.get(), i, &info));
        EXPECT_EQ(info.id, i);
        // An exact comparison: any further flag would promise hosts something beyond automation.
        EXPECT_EQ(info.flags, static_cast<std::uint32_t>(CLAP_PARAM_IS_AUTOMATABLE));
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_EQ(std::string(info.name), vst->parameterName(static_cast<VstInt32>(i)));
        EXPECT_EQ(info.name[CLAP_NAME_SIZE - 1], '\0');
        EXPECT_EQ(info.module[0], '\0');
        EXPECT_EQ(info.module[CLAP_PATH_SIZE - 1], '\0');
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
        const float vstDefault = vst->getParameter(static_cast<VstInt32>(i));
        // The float default is widened, not rewritten as a decimal: 0.8f has to arrive as about
        // 0.800000012, not as the double 0.8.
        EXPECT_EQ(info.default_value, static_cast<double>(vstDefault));
        // A new instance has to start at the default it announces.
        EXPECT_EQ(plugin.value(i), static_cast<double>(vstDefault));
    }
    clap_param_info info;
    EXPECT_FALSE(params.get_info(plugin.get(), paramCount, &info));
    EXPECT_FALSE(params.get_info(plugin.get(), 0, nullptr));
    double v = 0.0;
    EXPECT_FALSE(params.get_value(plugin.get(), paramCount, &v));
    EXPECT_FALSE(params.get_value(plugin.get(), 0, nullptr));
}

TEST(ClapParams, TextsAreTheVstDisplayTextsAndReadBackToTheSameText) {
    Plugin plugin;
    auto vst = makeVst();
    ASSERT_TRUE(vst);
    // The fixed seed gives the same 300 random values on each run, so a failure can be repeated.
    // With the 12 chosen ones that makes 312 values for each of the ten parameters.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // The ends of the range, a value too small for six decimals (1e-7f), the greatest float below
    // 1 (0.99999994f), negative zero, and values outside 0..1 up to infinity, which a host can
    // store because parameter events are not clamped.
    std::vector<float> values = {0.0f, 1.0f,  0.5f,        0.8f,
                                 0.3f, 1e-7f, 0.99999994f, -0.25f,
                                 2.5f, 1e9f,  -0.0f,       std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 300; ++i) values.push_back(unit(rng));
    for (float value : values) {
        for (std::uint32_t id = 0; id < paramCount; ++id) {
            SCOPED_TRACE(testing::Message() << "id " << id << " value " << value);
            // The VST call shows the stored value, so it must be set first. The CLAP call takes
            // the value as an argument, and the plug-in's own parameter stays as it was.
            vst->setParameter(static_cast<VstInt32>(id), value);
            const std::string text = plugin.text(id, value);
            ASSERT_EQ(text, vst->parameterDisplay(static_cast<VstInt32>(id)));
            // Outside 0..1 the way back is not defined by the text: "Huge!" is refused and a
            // number such as 2.5 is clamped to 1. Negative zero passes this test and has to read
            // back.
            if (!(value >= 0.0f && value <= 1.0f)) continue;
            double read = -1.0;
            ASSERT_TRUE(plugin.params().text_to_value(plugin.get(), id, text.c_str(), &read))
                << text;
            // Compares texts, not values, because a text with six decimals cannot tell
            // neighbouring floats apart; reading it and writing it again must reach the same text.
            EXPECT_EQ(plugin.text(id, read), text);
            // Narrowing to float and widening again changes a double that is not exactly a float,
            // so equality shows that the value read can be stored as a parameter without rounding.
            EXPECT_EQ(static_cast<double>(static_cast<float>(read)), read) << "not a float value";
        }
    }
}

TEST(ClapParams, TextToValueRefusesWhatIsNotADisplayText) {
    Plugin plugin;
    const clap_plugin_params& params = plugin.params();
    struct Case {
        const char* text;
        bool accepted;
        double value;
    };
    // Space before or after the number is allowed, and numbers out of range are clamped: "3" gives
    // 1 and "-2" gives 0. Anything else left after the number, as in "0.5x", refuses the whole
    // text, and so does "nan", although C's number parsing would take it.
    const Case cases[] = {{"0.500000", true, 0.5},   {"  1.000000", true, 1.0},
                          {"0.250000 ", true, 0.25}, {"3", true, 1.0},
                          {"-2", true, 0.0},         {"", false, 0.0},
                          {"abc", false, 0.0},       {"Huge!", false, 0.0},
                          {"0.5x", false, 0.0},      {"nan", false, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // -7 cannot come from an accepted text, since those give 0..1, so finding it afterwards
        // proves that a refusal left the output alone.
        double value = -7.0;
        EXPECT_EQ(params.text_to_value(plugin.get(), 3, c.text, &value), c.accepted);
        EXPECT_EQ(value, c.accepted ? c.value : -7.0);
    }
    double value = -7.0;
    EXPECT_FALSE(params.text_to_value(plugin.get(), 3, nullptr, &value));
    EXPECT_FALSE(params.text_to_value(plugin.get(), paramCount, "0.5", &value));
    EXPECT_FALSE(params.text_to_value(plugin.get(), 3, "0.5", nullptr));
    EXPECT_EQ(value, -7.0);
}

TEST(ClapParams, ValueToTextStaysInsideTheBufferAndClosesIt) {
    Plugin plugin;
    const clap_plugin_params& params = plugin.params();
    // The text "0.123456" has 8 characters, so 9 is the exact fit with its terminator, 10 leaves
    // one byte spare, and the smaller sizes cut it. With 5, four characters stay: "0.12", then a
    // zero at index 4, and indexes 5 to 15 keep 0x5A.
    for (std::uint32_t capacity : {1u, 2u, 5u, 9u, 10u}) {
        SCOPED_TRACE(capacity);
        std::array<char, 16> buffer;
        buffer.fill('\x5A');
        ASSERT_TRUE(params.value_to_text(plugin.get(), 0, 0.123456, buffer.data(), capacity));
        const std::string full = "0.123456";
        const std::size_t kept = std::min<std::size_t>(capacity - 1, full.size());
        EXPECT_EQ(std::string(buffer.data()), full.substr(0, kept));
        // Everything from the end of the text to the capacity must be zero, not just one
        // terminator: with capacity 10 that is indexes 8 and 9.
        for (std::size_t i = kept; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << i;
        for (std::size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '\x5A') << i;
    }
    std::array<char, 4> buffer{'x', 'x', 'x', 'x'};
    // With capacity 0 there is no room even for the terminator, so the call has to refuse and
    // write nothing, which the check of buffer[0] confirms.
    EXPECT_FALSE(params.value_to_text(plugin.get(), 0, 0.5, buffer.data(), 0));
    EXPECT_FALSE(params.value_to_text(plugin.get(), paramCount, 0.5, buffer.data(), 4));
    EXPECT_FALSE(params.value_to_text(plugin.get(), 0, 0.5, nullptr, 4));
    EXPECT_EQ(buffer[0], 'x');
}

TEST(ClapParams, FlushAppliesValueEventsInOrderAndSkipsEverythingElse) {
    Plugin plugin;
    EventList events;
    events.paramValue(0, 2, 0.25);
    // The size of 40 differs from that of a parameter event, so the plug-in finds the next event
    // correctly only by going by each event's own header.
    events.other(0, CLAP_EVENT_NOTE_ON, 40);
    events.paramValue(0, 2, 0.75);      // the later value wins
    // Only events of the core space, number 0, have the meanings CLAP gives them; in space 7 the
    // same type number means something else, so parameter 4 must keep its default.
    events.paramValue(0, 4, 0.125, 7);  // another space
    events.other(0, CLAP_EVENT_PARAM_MOD, 56);
    events.other(0, CLAP_EVENT_TRANSPORT, 80);
    events.paramValue(0, paramCount, 0.5);  // no such parameter
    events.paramValue(0, 9, 1.5);           // stored as given, as the VST path does
    plugin.params().flush(plugin.get(), events.input(), noOutputEvents());
    // 0.75 and 1.5 are exact in float, so they survive storage as float and can be compared with
    // ==.
    EXPECT_EQ(plugin.value(2), 0.75);
    EXPECT_EQ(plugin.value(4), static_cast<double>(quillon::paramDefault(4)));
    EXPECT_EQ(plugin.value(9), 1.5);
    plugin.params().flush(plugin.get(), nullptr, nullptr);  // nothing to apply
    EXPECT_EQ(plugin.value(2), 0.75);
}

// ---- State ----

// A load reads the 40 bytes, in whatever pieces the stream hands them over, and leaves what
// follows them in the stream.
TEST(ClapState, ALoadReadsTheFortyBytesAndNoMore) {
    const std::array<float, paramCount> values = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f,
                                                  0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    // Pieces of 1 need 40 reads and pieces of 7 need six, the last for just 5 bytes. With 64 the
    // stream could hand over all 45 bytes at once, so a load that asks for too much moves the
    // position past 40.
    for (std::size_t piece : {1, 7, 64}) {
        Plugin plugin;
        quillon::test::Bytes bytes = stateBytes(values.data());
        bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
        ReadStream stream(bytes, piece);
        ASSERT_TRUE(plugin.state().load(plugin.get(), &stream.record)) << piece;
        EXPECT_EQ(stream.position, 40u) << piece;
    }
}

// The validators and hosts compare the values before and after a load: one that changes
// any value asks the host, on the main thread where load runs, to read the values again.
TEST(ClapState, ALoadThatChangesValuesAsksTheHostToRescanThem) {
    const std::array<float, paramCount> values = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f,
                                                  0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Plugin plugin;
    const TestHost& host = plugin.host();
    // The one lookup is the params extension, made in init. The same count at the end shows that
    // loads use the pointer kept from then.
    EXPECT_EQ(host.lookups.load(), 1);
    // Pieces of 16 bring the 40 bytes in three reads of 16, 16 and 8.
    const auto load = [&](const std::vector<unsigned char>& chunk) {
        ReadStream stream(chunk, 16);
        return plugin.state().load(plugin.get(), &stream.record);
    };
    // Loads back what the plug-in just saved: a load that succeeds but changes no value must not
    // disturb the host.
    ASSERT_TRUE(load(plugin.save()));
    EXPECT_EQ(host.rescans.load(), 0) << "the same values again";
    ASSERT_TRUE(load(stateBytes(values.data())));
    EXPECT_EQ(host.rescans.load(), 1);
    EXPECT_EQ(host.rescanFlags.load(), std::uint32_t{CLAP_PARAM_RESCAN_VALUES});
    std::array<float, paramCount> changed = values;
    changed[9] = nan;  // a NaN stays a NaN: changed once, then the same
    // The first load turns parameter 9 from 1.0 into NaN and counts as a change. The second must
    // not, although NaN compares unequal to itself, so a plain != between old and new values would
    // ask for a rescan each time. Hence 2 in total, not 3.
    ASSERT_TRUE(load(stateBytes(changed.data())));
    ASSERT_TRUE(load(stateBytes(changed.data())));
    EXPECT_EQ(host.rescans.load(), 2);
    changed[0] = 2.0f;  // clamped to 1: a change
    ASSERT_TRUE(load(stateBytes(changed.data())));
    EXPECT_EQ(host.rescans.load(), 3);
    // One byte short of a full state: the load has to fail before it stores any value.
    EXPECT_FALSE(load(std::vector<unsigned char>(39, 0)));
    EXPECT_EQ(host.rescans.load(), 3) << "a refused load changes nothing";
    EXPECT_EQ(host.calls.load(), 3) << "the host was called for nothing else";
    EXPECT_EQ(host.lookups.load(), 1);

    TestHost bare;  // a host without params: loads work the same and call nothing
    const clap_plugin_factory* factory = builtClap()->factory();
    const clap_plugin* other = factory->create_plugin(factory, &bare.record, pluginId);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->init(other));
    ReadStream stream(stateBytes(values.data()), 40);
    EXPECT_TRUE(stateOf(other)->load(other, &stream.record));
    other->destroy(other);
    EXPECT_EQ(bare.calls.load(), 0);
}

// Three ways to fail: a stream that reports an error, one that accepts zero bytes on each call,
// where a save that simply retried would never return, and no stream at all.
TEST(ClapState, SavingIntoAStreamThatTakesNothingFails) {
    Plugin plugin;
    WriteStream broken;
    broken.fail = true;
    EXPECT_FALSE(plugin.state().save(plugin.get(), &broken.record));
    WriteStream stuck(0);  // takes nothing, ever
    EXPECT_FALSE(plugin.state().save(plugin.get(), &stuck.record));
    EXPECT_FALSE(plugin.state().save(plugin.get(), nullptr));
}

// ---- Process calls it refuses ----

TEST(ClapAudio, CallsWithoutAStereoPairOfOneSampleTypeAreErrors) {
    Plugin plugin;
    Stereo<float> in(16), out(16);
    Stereo<double> in64(16), out64(16);
    EXPECT_EQ(processBlock<float>(plugin.get(), in.channels, out.channels, 16, nullptr),
              CLAP_PROCESS_ERROR)
        << "processed before activate";
    ASSERT_TRUE(plugin.activate(44100.0));
    EXPECT_EQ(plugin->process(plugin.get(), nullptr), CLAP_PROCESS_ERROR);

    // The process record is built by hand here, because these cases need combinations of buffers
    // that do not form a valid stereo pair. Each step changes the record that run() refers to, so
    // a field altered for one case has to be put back before the next.
    clap_audio_buffer inBuffer{}, outBuffer{};
    inBuffer.channel_count = outBuffer.channel_count = 2;
    clap_process process{};
    process.frames_count = 16;
    process.audio_inputs = &inBuffer;
    process.audio_outputs = &outBuffer;
    process.audio_inputs_count = process.audio_outputs_count = 1;
    auto run = [&] { return plugin->process(plugin.get(), &process); };

    inBuffer.data32 = in.channels;
    outBuffer.data64 = out64.channels;  // mixed sample types
    EXPECT_EQ(run(), CLAP_PROCESS_ERROR);
    // Cleared before data32 is set, so that the output offers one sample type again and the
    // channel count is the only thing wrong in the next case.
    outBuffer.data64 = nullptr;
    outBuffer.data32 = out.channels;
    outBuffer.channel_count = 1;  // mono output
    EXPECT_EQ(run(), CLAP_PROCESS_ERROR);
    outBuffer.channel_count = 2;
    process.audio_outputs_count = 0;
    EXPECT_EQ(run(), CLAP_PROCESS_ERROR);
    process.audio_outputs_count = 1;
    process.audio_inputs = nullptr;  // no input is silence, as in every format
    EXPECT_EQ(run(), CLAP_PROCESS_CONTINUE);
    // With the input restored the record is fully valid, and its success shows that the errors
    // before it came from the altered fields and left the plug-in usable.
    process.audio_inputs = &inBuffer;
    EXPECT_EQ(run(), CLAP_PROCESS_CONTINUE);
}

// ---- reset ----

// After reset the plug-in continues as a fresh engine would that starts from the noise
// states the plug-in had reached: memories cleared, parameters and noise kept.
TEST(ClapReset, ContinuesAsAFreshEngineWithTheSameNoiseStates) {
    const unsigned seed = 77;
    const float rate = 48000.0f;
    const std::array<float, paramCount> values = {0.9f,  0.1f, 0.6f,  0.35f, 0.95f,
                                                  0.05f, 0.2f, 0.75f, 0.85f, 0.6f};
    Plugin plugin(seed);
    plugin.setValues(values);
    ASSERT_TRUE(plugin.activate(rate));
    ASSERT_TRUE(plugin->start_processing(plugin.get()));
    // The same seed as the plug-in's, set again right before the engine is built, gives both the
    // same initial noise states.
    std::srand(seed);
    quillon::Engine before;  // follows the plug-in up to the reset, for its noise states
    for (std::size_t i = 0; i < paramCount; ++i) before.setParameter(i, values[i]);

    std::uint32_t signalSeed = 8;
    for (std::uint32_t frames : {500u, 1024u}) {
        Stereo<float> in = testSignal<float>(frames, ++signalSeed), out(frames), reference(frames);
        ASSERT_EQ(processBlock<float>(plugin.get(), in.channels, out.channels, frames, nullptr),
                  CLAP_PROCESS_CONTINUE);
        before.processReplacing(in.channels, reference.channels, static_cast<std::int32_t>(frames),
                                rate);
        // Needed for more than the audio: only while both outputs agree bit for bit can the noise
        // states of before stand for those the plug-in has reached.
        ASSERT_TRUE(sameBits(out, reference));
    }
    plugin->reset(plugin.get());

    // Another seed, so the fresh engine starts with other noise than the plug-in did; the match
    // below then depends on the two states copied from before.
    std::srand(seed + 1);
    quillon::Engine fresh;
    fresh.state().noiseL = before.state().noiseL;
    fresh.state().noiseR = before.state().noiseR;
    for (std::size_t i = 0; i < paramCount; ++i) fresh.setParameter(i, values[i]);
    // The float path's dither and the silence guard of the signal's quiet stretches show the
    // noise states.
    {
        Stereo<float> in = testSignal<float>(700, ++signalSeed), out(700), reference(700);
        ASSERT_EQ(processBlock<float>(plugin.get(), in.channels, out.channels, 700, nullptr),
                  CLAP_PROCESS_CONTINUE);
        fresh.processReplacing(in.channels, reference.channels, 700, rate);
        ASSERT_TRUE(sameBits(out, reference));
    }
    {
        // Follows the float block without another reset, so both sides carry their memories over
        // from one sample type to the other.
        Stereo<double> in = testSignal<double>(200, ++signalSeed), out(200), reference(200);
        ASSERT_EQ(processBlock<double>(plugin.get(), in.channels, out.channels, 200, nullptr),
                  CLAP_PROCESS_CONTINUE);
        fresh.processDoubleReplacing(in.channels, reference.channels, 200, rate);
        ASSERT_TRUE(sameBits(out, reference));
    }
    for (clap_id id = 0; id < paramCount; ++id) EXPECT_EQ(plugin.value(id), values[id]);
}

// ---- Lifecycle ----

enum class Step { init, activate, start, process, stop, reset, flush, deactivate };

// Plays one order of calls on a new plug-in. The ASSERT macros return from this function alone, so
// after a failure the caller goes on with the next order. The Plugin object cleans up wherever the
// steps stop, including while active.
void runSteps(const std::vector<Step>& steps, unsigned seed) {
    Plugin plugin(seed, false);
    ASSERT_NE(plugin.get(), nullptr);
    Stereo<float> out(128);
    EventList events;
    events.paramValue(0, 0, 0.9);
    for (Step step : steps) {
        switch (step) {
        case Step::init: ASSERT_TRUE(plugin->init(plugin.get())); break;
        // Goes through the wrapper, not the record, so that the destructor knows whether it still
        // has to deactivate.
        case Step::activate: ASSERT_TRUE(plugin.activate(44100.0)); break;
        case Step::start: ASSERT_TRUE(plugin->start_processing(plugin.get())); break;
        case Step::process: {
            Stereo<float> in = testSignal<float>(128, seed);
            ASSERT_EQ(
                processBlock<float>(plugin.get(), in.channels, out.channels, 128, events.input()),
                CLAP_PROCESS_CONTINUE);
            for (float s : out.left) ASSERT_TRUE(std::isfinite(s));
            break;
        }
        case Step::stop: plugin->stop_processing(plugin.get()); break;
        case Step::reset: plugin->reset(plugin.get()); break;
        case Step::flush:
            plugin.params().flush(plugin.get(), events.input(), noOutputEvents());
            break;
        case Step::deactivate: plugin.deactivate(); break;
        }
    }
}

TEST(ClapLifecycle, EveryLegalOrderTwice) {
    using S = Step;
    const std::vector<std::vector<Step>> orders = {
        {},
        {S::init},
        {S::init, S::flush},
        {S::init, S::activate, S::deactivate},
        {S::init, S::activate, S::start, S::process, S::stop, S::deactivate},
        {S::init, S::activate, S::start, S::process,
         S::stop},  // destroyed while active: deactivated first
        {S::init, S::activate, S::start, S::process, S::stop, S::deactivate, S::activate, S::start,
         S::process, S::stop, S::deactivate},
        {S::init, S::activate, S::start, S::process, S::stop, S::start, S::process, S::stop,
         S::deactivate},
        {S::init, S::activate, S::flush, S::reset, S::start, S::process, S::reset, S::process,
         S::stop, S::flush, S::reset, S::deactivate, S::flush},
    };
    // Nine orders give the seeds 0 to 8 in the first round and 10 to 18 in the second, so no two
    // runs share noise seeds or a signal.
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < orders.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "order " << i << ", round " << round);
            runSteps(orders[i], static_cast<unsigned>(i + 10 * round));
        }
}

TEST(ClapLifecycle, CallsOutOfOrderAreRefusedAndCallsOnANullRecordAnswerNeutrally) {
    Plugin plugin(1, false);
    const clap_plugin* p = plugin.get();
    Stereo<float> in(8), out(8);
    // Created, not initialised.
    EXPECT_FALSE(p->activate(p, 44100.0, 1, 512));
    EXPECT_FALSE(p->start_processing(p));
    EXPECT_EQ(processBlock<float>(p, in.channels, out.channels, 8, nullptr), CLAP_PROCESS_ERROR);
    ASSERT_TRUE(p->init(p));
    // Initialised, inactive.
    EXPECT_FALSE(p->start_processing(p));
    EXPECT_EQ(processBlock<float>(p, in.channels, out.channels, 8, nullptr), CLAP_PROCESS_ERROR);
    // Neither call has a result to check; the activation that follows shows that a surplus
    // deactivate or stop leaves the plug-in in working order.
    p->deactivate(p);
    p->stop_processing(p);
    ASSERT_TRUE(plugin.activate(44100.0));
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 512)) << "activated twice";
    // Succeeds without start_processing: being active is enough for process. It also shows that
    // the refused second activation did not end the first.
    EXPECT_EQ(processBlock<float>(p, in.channels, out.channels, 8, nullptr), CLAP_PROCESS_CONTINUE);
    plugin.deactivate();
    EXPECT_EQ(processBlock<float>(p, in.channels, out.channels, 8, nullptr), CLAP_PROCESS_ERROR);

    // A record without its instance, and no record at all.
    clap_plugin hollow = *p;
    // Copies the function pointers but drops the instance, so each function has to check
    // plugin_data as well as the record pointer.
    hollow.plugin_data = nullptr;
    for (const clap_plugin* bad :
         {static_cast<const clap_plugin*>(&hollow), static_cast<const clap_plugin*>(nullptr)}) {
        // The functions are called through p, because bad is null in the second pass and has no
        // function pointers to read.
        EXPECT_FALSE(p->init(bad));
        EXPECT_FALSE(p->activate(bad, 44100.0, 1, 512));
        p->deactivate(bad);
        EXPECT_FALSE(p->start_processing(bad));
        p->stop_processing(bad);
        p->reset(bad);
        EXPECT_EQ(p->process(bad, nullptr), CLAP_PROCESS_ERROR);
        EXPECT_EQ(p->get_extension(bad, CLAP_EXT_PARAMS), nullptr);
        p->on_main_thread(bad);
        // The extension records come from the healthy plug-in; it is the plug-in argument of each
        // call that is bad.
        const clap_plugin_params& params = plugin.params();
        double v = 0.0;
        char text[16] = {};
        clap_param_info info;
        EXPECT_EQ(params.count(bad), 0u);
        EXPECT_FALSE(params.get_info(bad, 0, &info));
        EXPECT_FALSE(params.get_value(bad, 0, &v));
        EXPECT_FALSE(params.value_to_text(bad, 0, 0.5, text, sizeof text));
        EXPECT_FALSE(params.text_to_value(bad, 0, "0.5", &v));
        params.flush(bad, nullptr, nullptr);
        const clap_plugin_audio_ports* ports = portsOf(p);
        clap_audio_port_info port;
        EXPECT_EQ(ports->count(bad, true), 0u);
        EXPECT_FALSE(ports->get(bad, 0, true, &port));
        WriteStream w;
        // A complete state of 40 bytes, so the refusal of the load below cannot be blamed on a
        // short stream.
        ReadStream r(std::vector<unsigned char>(40, 0));
        EXPECT_FALSE(plugin.state().save(bad, &w.record));
        EXPECT_FALSE(plugin.state().load(bad, &r.record));
        // Must free nothing: hollow lives on the stack, and the real instance still belongs to
        // plugin, whose destructor destroys it after the loop.
        p->destroy(bad);
    }
}

}  // namespace
