// The library's one export, lv2_descriptor: the host asks for plug-ins by index until it
// gets null. Nothing else leaves the library (the export list is in formats/lv2/CMakeLists.txt).
#include <cstdint>

#include "formats/common/boundary.h"
#include "formats/lv2/plugin.h"

QUILLON_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &quillon::lv2::descriptor : nullptr;
}
