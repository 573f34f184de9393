// The factory bank: every format's preset mechanism and quillon-render read this one
// table, so each lists the same names in the same order and loads the same values.
#pragma once

#include <cstddef>

#include "engine/params.h"

namespace quillon {

// The bank was voiced at this sample rate; the speaker chains change with the rate, so a
// preset sounds as meant only here.
inline constexpr int presetVoicingRate = 44100;

// A preset name has at most this many characters (a VST program name's limit).
inline constexpr std::size_t presetNameChars = 24;

struct Preset {
    const char* name;
    float values[paramCount];  // in parameter order, each in 0..1
    const char* purpose;       // one line: what the preset is for
};

// The number of presets in the bank, and preset index (null outside 0..presetCount()-1).
std::size_t presetCount() noexcept;
const Preset* preset(std::size_t index) noexcept;
// The index of the preset called name (exact, case-sensitive), or presetCount() when no
// preset has that name (a null name included).
std::size_t findPreset(const char* name) noexcept;
// The preset a person names on a command line: its name in any case ("telephone"), or its
// number in the listing, from 1 ("7"). presetCount() when the text names none.
std::size_t choosePreset(const char* text) noexcept;

// Writes the ten values as the 40-byte state (little-endian singles in parameter order)
// into out[0..stateSize-1]: the bytes a save of an engine holding them writes.
void writeStateValues(const float* values, unsigned char* out) noexcept;

}  // namespace quillon
