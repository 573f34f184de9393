// The CLAP shell of Quillon: one plug-in record per instance, translating the host's calls
// into calls of the engine and of the shared description. entry.cpp holds the exported
// entry and the factory; plugin.cpp the instance and its extensions.
#pragma once

#include "formats/clap/abi/clap.h"

namespace quillon::clap {

// The one plug-in of the library. The id is permanent: hosts store it in their projects.
extern const clap_plugin_descriptor descriptor;

// [thread-safe] A new instance for host, or null when host is null, of an incompatible
// version, or storage fails. Draws the engine's two noise seeds from rand(), as the VST
// module does; calls nothing of the host. Throws nothing.
const clap_plugin* createPlugin(const clap_host* host) noexcept;

}  // namespace quillon::clap
