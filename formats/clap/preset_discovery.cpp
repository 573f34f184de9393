// The preset-discovery factory: one provider, whose one location is the plug-in's own file
// (the bank is compiled in), declaring every preset of the bank in the bank's order, by
// name, with the name as its load key. The plug-in's preset-load (plugin.cpp) takes the key.
#include <cstring>
#include <new>

#include "description/identity.h"
#include "description/presets.h"
#include "formats/clap/plugin.h"

namespace quillon::clap {

namespace {

const clap_preset_discovery_provider_descriptor providerDescriptor = {
    CLAP_VERSION_INIT, clapPresetProviderId, "Quillon factory presets", vendorName};

// A provider belongs to the indexer it was made for.
struct Provider {
    // The host holds only a pointer to this member; the callbacks get back to the whole Provider
    // through its provider_data, which discoveryCreate points at the enclosing object.
    clap_preset_discovery_provider record;
    // Borrowed from the host: kept from discoveryCreate on and not deleted with the provider.
    const clap_preset_discovery_indexer* indexer;
};

// discoveryCreate refuses a null indexer, so null here means a missing record or one without its
// provider_data. That lets callers use one test for both.
const clap_preset_discovery_indexer* indexerOf(
    const clap_preset_discovery_provider* provider) noexcept {
    if (provider == nullptr || provider->provider_data == nullptr) return nullptr;
    return static_cast<const Provider*>(provider->provider_data)->indexer;
}

bool CLAP_ABI providerInit(const clap_preset_discovery_provider* provider) {
    const clap_preset_discovery_indexer* indexer = indexerOf(provider);
    if (indexer == nullptr || indexer->declare_location == nullptr) return false;
    // This struct lives only for the declare_location call. Its kind and null location are the
    // very pair providerGetMetadata later insists on, so change both together.
    const clap_preset_discovery_location location = {
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Quillon factory presets",
        CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
    return indexer->declare_location(indexer, &location);
}

// Frees the whole Provider, the record included, so the host's pointer is dead afterwards.
void CLAP_ABI providerDestroy(const clap_preset_discovery_provider* provider) {
    if (provider != nullptr) delete static_cast<Provider*>(provider->provider_data);
}

bool CLAP_ABI providerGetMetadata(const clap_preset_discovery_provider* provider,
                                  clap_preset_discovery_location_kind kind, const char* location,
                                  const clap_preset_discovery_metadata_receiver* receiver) {
    // The indexer itself is not used here; the test only proves the record usable. Of the
    // receiver's calls begin_preset alone is required, the others are skipped when null.
    if (indexerOf(provider) == nullptr || receiver == nullptr || receiver->begin_preset == nullptr)
        return false;
    // Only the location the provider declared holds presets.
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr) return false;
    const clap_universal_plugin_id pluginId = {"clap", descriptor.id};
    for (std::size_t i = 0; i < presetCount(); ++i) {
        // Dereferenced unchecked: the bank must give a preset for every index below presetCount().
        const Preset& p = *preset(i);
        // begin_preset opens a preset and the calls below describe the one just opened, so it must
        // come first. A refusal is no failure: if the host declines at i = 3, presets 0 to 2 stand
        // and the answer is still true.
        if (!receiver->begin_preset(receiver, p.name, p.name)) break;  // the host has enough
        if (receiver->add_plugin_id != nullptr) receiver->add_plugin_id(receiver, &pluginId);
        if (receiver->set_flags != nullptr)
            receiver->set_flags(receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        if (receiver->add_creator != nullptr) receiver->add_creator(receiver, vendorName);
        if (receiver->set_description != nullptr) receiver->set_description(receiver, p.purpose);
    }
    return true;
}

const void* CLAP_ABI providerGetExtension(const clap_preset_discovery_provider*, const char*) {
    return nullptr;
}

std::uint32_t CLAP_ABI discoveryCount(const clap_preset_discovery_factory*) { return 1; }

const clap_preset_discovery_provider_descriptor* CLAP_ABI
discoveryDescriptor(const clap_preset_discovery_factory*, std::uint32_t index) {
    return index == 0 ? &providerDescriptor : nullptr;
}

const clap_preset_discovery_provider* CLAP_ABI
discoveryCreate(const clap_preset_discovery_factory*, const clap_preset_discovery_indexer* indexer,
                const char* id) {
    // The id is compared by content, since the host may pass its own copy of the text.
    if (indexer == nullptr || id == nullptr || std::strcmp(id, clapPresetProviderId) != 0)
        return nullptr;
    // A failed allocation gives null instead of an exception crossing the C interface.
    // provider_data starts null because the object's address is not known until new returns.
    auto* provider =
        new (std::nothrow) Provider{{&providerDescriptor, nullptr, providerInit, providerDestroy,
                                     providerGetMetadata, providerGetExtension},
                                    indexer};
    if (provider == nullptr) return nullptr;
    provider->record.provider_data = provider;
    // Ownership passes to the host, which ends it through the record's destroy, providerDestroy.
    return &provider->record;
}

}  // namespace

// The extern declaration in plugin.h gives this const external linkage; without it the object
// would be local to this source.
const clap_preset_discovery_factory presetDiscoveryFactory = {discoveryCount, discoveryDescriptor,
                                                              discoveryCreate};

}  // namespace quillon::clap
