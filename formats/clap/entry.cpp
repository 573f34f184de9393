// The library's one export, the data symbol clap_entry, and the factories behind it: the
// plug-in factory with its one plug-in, and the preset-discovery factory. Nothing else leaves the
// library (the export list is in formats/clap/CMakeLists.txt).
#include <cstring>

#include "description/identity.h"
#include "formats/clap/abi/clap.h"
#include "formats/clap/plugin.h"
#include "formats/common/boundary.h"

namespace quillon::clap {

namespace {

const char* const features[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_COMPRESSOR,
                                CLAP_PLUGIN_FEATURE_DISTORTION,   CLAP_PLUGIN_FEATURE_FILTER,
                                CLAP_PLUGIN_FEATURE_STEREO,       nullptr};

std::uint32_t CLAP_ABI factoryCount(const clap_plugin_factory*) { return 1; }

const clap_plugin_descriptor* CLAP_ABI factoryDescriptor(const clap_plugin_factory*,
                                                         std::uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}

const clap_plugin* CLAP_ABI factoryCreate(const clap_plugin_factory*, const clap_host* host,
                                          const char* id) {
    if (id == nullptr || std::strcmp(id, clapPluginId) != 0) return nullptr;
    return createPlugin(host);
}

const clap_plugin_factory factory = {factoryCount, factoryDescriptor, factoryCreate};

// The library keeps nothing of its own between init and deinit, so a host may call them
// any number of times, in pairs or not, and get_factory works without them.
bool CLAP_ABI entryInit(const char*) { return true; }
void CLAP_ABI entryDeinit() {}

const void* CLAP_ABI entryGetFactory(const char* id) {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return &factory;
    if (std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return &presetDiscoveryFactory;
    return nullptr;
}

}  // namespace

const clap_plugin_descriptor descriptor = {
    CLAP_VERSION_INIT,
    clapPluginId,
    effectName,
    vendorName,
    "",  // url
    "",  // manual_url
    "",  // support_url
    versionText,
    "Stereo tone shaper: band-split compression, saturation and speaker voicing",
    features,
};

}  // namespace quillon::clap

// A const object at namespace scope has internal linkage in C++ and would silently not be
// exported: declared inside the export macro's extern "C", it is an extern declaration, and
// the definition below takes its linkage.
QUILLON_EXPORT const clap_plugin_entry clap_entry;

const clap_plugin_entry clap_entry = {
    CLAP_VERSION_INIT,
    quillon::clap::entryInit,
    quillon::clap::entryDeinit,
    quillon::clap::entryGetFactory,
};
