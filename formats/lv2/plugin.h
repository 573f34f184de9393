// The LV2 shell of Quillon: the plug-in's descriptor, whose functions translate the host's
// calls into calls of the instance layer. entry.cpp exports it; describe.cpp writes the
// bundle's description from the same port layout (ports.h).
#pragma once

#include <lv2/core/lv2.h>

namespace quillon::lv2 {

// The one plug-in of the library, under its permanent URI (description/identity.h).
extern const LV2_Descriptor descriptor;

}  // namespace quillon::lv2
