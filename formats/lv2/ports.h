// What the LV2 shell and its generated description agree on: the port layout (the URIs are
// in description/identity.h). Port symbols and names come from the parameter table, so the
// description cannot drift from what the engine takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/params.h"

namespace quillon::lv2 {

// Audio first (left and right in, left and right out), then one control input per
// parameter in parameter order.
enum Port : std::uint32_t {
    portInL = 0,
    portInR,
    portOutL,
    portOutR,
    portFirstControl,
    portCount = portFirstControl + paramCount
};

struct AudioPortInfo {
    const char* symbol;
    const char* name;
    const char* comment;
    bool input;
    bool left;  // the left channel of its stereo group, or the right
};

inline constexpr AudioPortInfo audioPorts[portFirstControl] = {
    {"in_l", "Left in", "Left channel of the stereo input", true, true},
    {"in_r", "Right in", "Right channel of the stereo input", true, false},
    {"out_l", "Left out", "Left channel of the stereo output", false, true},
    {"out_r", "Right out", "Right channel of the stereo output", false, false},
};

// A control port's symbol is its parameter's name in lower case ("Compres" -> "compres").
// Writes it into symbol (room for size bytes, closed with a zero byte).
inline void controlSymbol(std::size_t index, char* symbol, std::size_t size) noexcept {
    if (size == 0) return;
    const char* name = index < paramCount ? paramTable[index].name : "";
    std::size_t i = 0;
    for (; name[i] != '\0' && i + 1 < size; ++i) {
        const char c = name[i];
        symbol[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    symbol[i] = '\0';
}

}  // namespace quillon::lv2
