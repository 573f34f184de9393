// The factory bank through CLAP as a host sees it: the preset-discovery factory lists the
// bank's presets in order under one location inside the plug-in, and preset-load loads each
// by its key to exactly the bank's values, tells the host through params.rescan, and renders
// what setting the values by parameter events renders. Bad loads are refused and told.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "description/presets.h"
#include "formats/clap/abi/preset_discovery.h"
#include "tests/clap/built_clap.h"
#include "tests/support/bits.h"
#include "tests/support/signal.h"
#include "tools/host/clap_host.h"

namespace {

using namespace quillon;
using namespace quillon::clap_test;

// A host with the params and preset-load extensions, recording what the plug-in tells it.
struct PresetHost {
    // The plug-in is given the addresses of these three structs, and record.host_data points back
    // at the whole object, so a PresetHost must stay at one address while an instance uses it.
    clap_host record{};
    clap_host_params params{};
    clap_host_preset_load presetLoad{};
    std::vector<std::uint32_t> rescans;
    std::vector<std::string> errors;

    // The CLAP structs hold plain C function pointers, so each lambda captures nothing and reaches
    // its object through host_data. Calls the tests do not check get empty bodies instead of null
    // pointers.
    PresetHost() {
        record.clap_version = CLAP_VERSION_INIT;
        record.host_data = this;
        record.name = "quillon-preset-tests";
        record.vendor = "corvane";
        record.url = "";
        record.version = "1";
        // Any other extension id gets null, which is how a CLAP host says it lacks an extension.
        record.get_extension = [](const clap_host* h, const char* id) -> const void* {
            PresetHost* self = of(h);
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params;
            if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0) return &self->presetLoad;
            return nullptr;
        };
        record.request_restart = [](const clap_host*) {};
        record.request_process = [](const clap_host*) {};
        record.request_callback = [](const clap_host*) {};
        // Each call's flags are kept in order, so a test can compare the whole list and catch a
        // repeated or missing rescan as well as wrong flags.
        params.rescan = [](const clap_host* h, std::uint32_t flags) {
            of(h)->rescans.push_back(flags);
        };
        params.clear = [](const clap_host*, clap_id, std::uint32_t) {};
        params.request_flush = [](const clap_host*) {};
        presetLoad.on_error = [](const clap_host* h, std::uint32_t, const char*, const char*,
                                 std::int32_t, const char* message) {
            // Building a std::string from a null pointer is undefined, so a null message is
            // recorded as text instead.
            of(h)->errors.emplace_back(message != nullptr ? message : "(null)");
        };
        presetLoad.loaded = [](const clap_host*, std::uint32_t, const char*, const char*) {};
    }
    // A copy's host_data would still point at the original, and its callbacks would record there.
    PresetHost(const PresetHost&) = delete;
    PresetHost& operator=(const PresetHost&) = delete;

    static PresetHost* of(const clap_host* h) { return static_cast<PresetHost*>(h->host_data); }
};

// One initialised plug-in, its noise seeded by srand(seed) as every instance is.
struct Instance {
    // Stays null if the factory creates nothing; init and destroy are then skipped, and a test has
    // to check it before using the accessors below.
    const clap_plugin* plugin = nullptr;
    // The seed is set right before creation, so two instances built with the same seed start from
    // the same random sequence. The plug-in receives the address of host.record, so the host must
    // outlive the instance; the tests declare it first, which destroys it last.
    Instance(PresetHost& host, unsigned seed) {
        std::srand(seed);
        const clap_plugin_factory* factory = builtClap()->factory();
        plugin = factory->create_plugin(factory, &host.record, pluginId);
        if (plugin != nullptr) plugin->init(plugin);
    }
    // Also runs when a failed ASSERT returns from the test early.
    ~Instance() {
        if (plugin != nullptr) plugin->destroy(plugin);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    const clap_plugin_preset_load* presetLoad() const {
        return static_cast<const clap_plugin_preset_load*>(
            plugin->get_extension(plugin, CLAP_EXT_PRESET_LOAD));
    }
    // Reads ids 0 to paramCount - 1 in order, so element i belongs to parameter i and the result
    // lines up with tableBits. Values travel as double but the bank holds float; a float widened
    // to double and narrowed again is unchanged, so exact comparison is fair.
    std::vector<std::uint32_t> valueBits() const {
        std::vector<std::uint32_t> bits;
        for (clap_id id = 0; id < paramCount; ++id) {
            // If get_value writes nothing, this -1.0 is what gets recorded.
            double value = -1.0;
            paramsOf(plugin)->get_value(plugin, id, &value);
            bits.push_back(bitsOf(static_cast<float>(value)));
        }
        return bits;
    }
};

// The expected side of the comparison with valueBits, in the order of the preset's own table,
// which is indexed by parameter id.
std::vector<std::uint32_t> tableBits(const Preset& p) {
    std::vector<std::uint32_t> bits;
    for (float v : p.values) bits.push_back(bitsOf(v));
    return bits;
}

// What the provider declares and tells, recorded by the indexer and the receiver.
struct Crawl {
    // Copies of the structs only: their string pointers still refer to the provider's memory, so
    // read them before the provider is destroyed.
    std::vector<clap_preset_discovery_location> locations;
    // Strings are copied out of the callback arguments, so an entry does not depend on the
    // provider's pointers later.
    struct Entry {
        std::string name, key, description;
        std::vector<std::string> pluginIds;
        std::uint32_t flags = 0;
    };
    std::vector<Entry> presets;
    int errors = 0;
};

// The result holds the address of crawl, so crawl must outlive it. The provider gets the indexer
// at create but declares its locations at init, so the caller must also keep the returned struct
// in place between the two.
clap_preset_discovery_indexer indexerFor(Crawl& crawl) {
    clap_preset_discovery_indexer indexer{};
    indexer.clap_version = CLAP_VERSION_INIT;
    indexer.name = "quillon-tests";
    indexer.vendor = "corvane";
    indexer.url = "";
    indexer.version = "1";
    indexer.indexer_data = &crawl;
    indexer.declare_filetype = [](const clap_preset_discovery_indexer*,
                                  const clap_preset_discovery_filetype*) { return true; };
    indexer.declare_location = [](const clap_preset_discovery_indexer* i,
                                  const clap_preset_discovery_location* location) {
        static_cast<Crawl*>(i->indexer_data)->locations.push_back(*location);
        return true;
    };
    indexer.declare_soundpack = [](const clap_preset_discovery_indexer*,
                                   const clap_preset_discovery_soundpack*) { return true; };
    indexer.get_extension = [](const clap_preset_discovery_indexer*, const char*) -> const void* {
        return nullptr;
    };
    return indexer;
}

// As with the indexer, crawl must outlive the result. The callbacks that describe a preset write
// to presets.back(), so they rely on begin_preset having been called first.
clap_preset_discovery_metadata_receiver receiverFor(Crawl& crawl) {
    using Receiver = clap_preset_discovery_metadata_receiver;
    Receiver receiver{};
    receiver.receiver_data = &crawl;
    receiver.on_error = [](const Receiver* r, std::int32_t, const char*) {
        static_cast<Crawl*>(r->receiver_data)->errors++;
    };
    receiver.begin_preset = [](const Receiver* r, const char* name, const char* key) {
        // The braces follow the order of Entry's members. A null name or key becomes an empty
        // string, which then shows up as a mismatch with the bank.
        static_cast<Crawl*>(r->receiver_data)
            ->presets.push_back({name ? name : "", key ? key : "", "", {}, 0});
        return true;
    };
    receiver.add_plugin_id = [](const Receiver* r, const clap_universal_plugin_id* id) {
        // Joins the two halves of the id, so an abi of "clap" gives "clap:" followed by the
        // plug-in id, the form the test expects.
        static_cast<Crawl*>(r->receiver_data)
            ->presets.back()
            .pluginIds.push_back(std::string(id->abi) + ":" + id->id);
    };
    receiver.set_soundpack_id = [](const Receiver*, const char*) {};
    receiver.set_flags = [](const Receiver* r, std::uint32_t flags) {
        static_cast<Crawl*>(r->receiver_data)->presets.back().flags = flags;
    };
    receiver.add_creator = [](const Receiver*, const char*) {};
    receiver.set_description = [](const Receiver* r, const char* text) {
        static_cast<Crawl*>(r->receiver_data)->presets.back().description = text;
    };
    receiver.set_timestamps = [](const Receiver*, clap_timestamp, clap_timestamp) {};
    receiver.add_feature = [](const Receiver*, const char*) {};
    receiver.add_extra_info = [](const Receiver*, const char*, const char*) {};
    return receiver;
}

TEST(ClapPresets, DiscoveryListsTheBankInOrderInsideThePlugin) {
    const clap_plugin_entry* entry = builtClap()->entry();
    const auto* factory = static_cast<const clap_preset_discovery_factory*>(
        entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT), factory);
    ASSERT_EQ(factory->count(factory), 1u);
    const clap_preset_discovery_provider_descriptor* descriptor =
        factory->get_descriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);
    // With a count of 1, index 1 is the first one out of range.
    EXPECT_EQ(factory->get_descriptor(factory, 1), nullptr);

    Crawl crawl;
    const clap_preset_discovery_indexer indexer = indexerFor(crawl);
    EXPECT_EQ(factory->create(factory, &indexer, "another.provider"), nullptr);
    const clap_preset_discovery_provider* provider =
        factory->create(factory, &indexer, descriptor->id);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->desc, descriptor);
    // Locations are declared during init, so crawl.locations is checked only after it.
    ASSERT_TRUE(provider->init(provider));
    ASSERT_EQ(crawl.locations.size(), 1u);
    EXPECT_EQ(crawl.locations[0].kind, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_EQ(crawl.locations[0].location, nullptr);
    EXPECT_EQ(crawl.locations[0].flags,
              static_cast<std::uint32_t>(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));

    const clap_preset_discovery_metadata_receiver receiver = receiverFor(crawl);
    // The refused call comes first and uses the same receiver, so the preset count and the zero
    // error count checked below also show that it listed nothing and reported nothing.
    EXPECT_FALSE(
        provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp", &receiver));
    ASSERT_TRUE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                       &receiver));
    // An ASSERT, because the loop indexes crawl.presets up to presetCount().
    ASSERT_EQ(crawl.presets.size(), presetCount());
    for (std::size_t i = 0; i < presetCount(); ++i) {
        SCOPED_TRACE(preset(i)->name);
        EXPECT_EQ(crawl.presets[i].name, preset(i)->name);
        // The key is the preset's name itself, which is what the loading test passes to
        // from_location.
        EXPECT_EQ(crawl.presets[i].key, preset(i)->name);
        EXPECT_EQ(crawl.presets[i].description, preset(i)->purpose);
        EXPECT_EQ(crawl.presets[i].pluginIds,
                  std::vector<std::string>{std::string("clap:") + pluginId});
        EXPECT_EQ(crawl.presets[i].flags,
                  static_cast<std::uint32_t>(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
    }
    EXPECT_EQ(crawl.errors, 0);
    provider->destroy(provider);
}

// Renders the test signal through a plug-in for a few blocks.
std::vector<float> render(const clap_plugin* plugin) {
    constexpr std::uint32_t frames = 512;
    // Blocks may hold 1 to 512 frames. CLAP requires this order: activate, start_processing,
    // process, then stop_processing and deactivate.
    plugin->activate(plugin, 48000.0, 1, frames);
    plugin->start_processing(plugin);
    // No events arrive while rendering, so the output reflects the values set beforehand.
    EventList none;
    std::vector<float> out = test::renderBlocks(6, frames, 12345, [&](auto& in, auto& outs) {
        processBlock<float>(plugin, in.channels, outs.channels, frames, none.input());
    });
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    return out;
}

TEST(ClapPresets, EachLoadsTheBankValuesTellsTheHostAndRendersAsSetByHand) {
    for (std::size_t i = 0; i < presetCount(); ++i) {
        const Preset& p = *preset(i);
        SCOPED_TRACE(p.name);
        // A new host and instance for each preset, so no values or recorded calls carry over from
        // the one before.
        PresetHost host;
        Instance loaded(host, 5);
        ASSERT_NE(loaded.plugin, nullptr);
        ASSERT_NE(loaded.presetLoad(), nullptr);
        // Must be taken before the load. If a preset's table equals a new instance's values,
        // nothing changes and no rescan is expected; otherwise the list must be exactly one call
        // with CLAP_PARAM_RESCAN_VALUES.
        const bool changes = loaded.valueBits() != tableBits(p);
        ASSERT_TRUE(loaded.presetLoad()->from_location(
            loaded.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, p.name));
        EXPECT_EQ(loaded.valueBits(), tableBits(p));
        EXPECT_EQ(host.rescans, changes ? std::vector<std::uint32_t>{CLAP_PARAM_RESCAN_VALUES}
                                        : std::vector<std::uint32_t>{});
        EXPECT_TRUE(host.errors.empty());

        PresetHost other;
        // The same seed as the loaded instance, so that differing noise cannot make the renders
        // differ when the values agree.
        Instance byHand(other, 5);
        EventList events;
        for (clap_id id = 0; id < paramCount; ++id) events.paramValue(0, id, p.values[id]);
        // flush delivers the events without processing audio, so this instance, like the loaded
        // one, has rendered nothing before the comparison.
        paramsOf(byHand.plugin)->flush(byHand.plugin, events.input(), noOutputEvents());
        EXPECT_EQ(byHand.valueBits(), tableBits(p));
        EXPECT_TRUE(sameBits(render(loaded.plugin), render(byHand.plugin), "rendered"));
    }
}

TEST(ClapPresets, BadLoadsAreRefusedToldAndChangeNothing) {
    struct Case {
        std::uint32_t kind;
        const char* location;
        const char* key;
    };
    // The first three cases keep the right kind and a null location and vary the key: unknown,
    // wrong in case, null. The last two keep one key and vary the kind; 7 is neither the file nor
    // the plug-in kind.
    const Case cases[] = {
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "No Such Preset"},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "default"},  // names are exact
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, nullptr},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp/Telephone.clap-preset", "Telephone"},
        {7, nullptr, "Telephone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key != nullptr ? c.key : "(null key)");
        PresetHost host;
        Instance instance(host, 3);
        // Taken before the load, so the later comparison shows that a refusal left every parameter
        // as it was.
        const std::vector<std::uint32_t> before = instance.valueBits();
        EXPECT_FALSE(
            instance.presetLoad()->from_location(instance.plugin, c.kind, c.location, c.key));
        EXPECT_EQ(instance.valueBits(), before);
        EXPECT_TRUE(host.rescans.empty());
        // Exactly one report per refusal. It is an ASSERT because the next line reads errors[0].
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_FALSE(host.errors[0].empty());
    }
}

}  // namespace
