// The CLAP shell of Quillon: one plug-in record per instance, translating the host's calls
// into calls of the instance layer and of the shared description. entry.cpp holds the
// exported entry and the factories; plugin.cpp the instance and its extensions;
// preset_discovery.cpp the preset-discovery factory.
#pragma once

#include "formats/clap/abi/clap.h"
#include "formats/clap/abi/preset_discovery.h"

namespace quillon::clap {

// The one plug-in of the library, under its permanent id (description/identity.h).
extern const clap_plugin_descriptor descriptor;

// [thread-safe] A new instance for host, or null when host is null, of an incompatible
// version, or storage fails. Draws the engine's two noise seeds from rand(), as the VST
// module does; calls nothing of the host. Throws nothing.
const clap_plugin* createPlugin(const clap_host* host) noexcept;

// The preset-discovery factory (preset_discovery.cpp): one provider whose one location is the
// plug-in's own file, declaring each preset of the bank by name with its name as load key.
extern const clap_preset_discovery_factory presetDiscoveryFactory;

}  // namespace quillon::clap
