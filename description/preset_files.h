// The preset files of the VST formats, written at build time from the bank and read back
// by the tests: a VST3 .vstpreset whose component state is the 40-byte state, and a VST 2.4
// .fxp holding the same 40 bytes as an opaque chunk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "description/description.h"
#include "description/identity.h"

namespace quillon {

// A .vstpreset: "VST3", version 1 (int32), the class id (vst3ClassText), the offset of the
// chunk list (int64); the component state; the list "List", a count (int32) and per chunk
// an id (4 characters), an offset and a size (int64 each): "Comp" (the 40-byte state) and
// "Cont" (empty). Every integer little-endian.
inline constexpr std::size_t vst3PresetSize = 48 + stateSize + 8 + 2 * 20;
void writeVst3Preset(const float* values, unsigned char* out) noexcept;

// A .fxp with an opaque chunk: "CcnK", the byte count of the rest, "FPCh", version 1, the
// plug-in's id and version (vst2UniqueId "qlln", vst2EffectVersion), the program count 1,
// the program name (28 bytes, zero padded), the chunk's size and the 40-byte chunk. Every
// integer big-endian.
inline constexpr std::size_t fxpProgramNameBytes = 28;
inline constexpr std::size_t fxpPresetSize = 7 * 4 + fxpProgramNameBytes + 4 + stateSize;
void writeFxpPreset(const float* values, const char* name, unsigned char* out) noexcept;

// What reading a preset file found: the component state or chunk inside it (pointing into
// the data read) or, when the file is refused, a text saying why.
struct PresetFileContent {
    const unsigned char* state = nullptr;
    std::size_t stateBytes = 0;
    const char* error = nullptr;  // null when the file was read
};

// Reads a .vstpreset of this plug-in: refused when it is short, has another magic,
// version or class id, or when its chunk list or its "Comp" chunk lies outside the file;
// a "Comp" shorter than the state is refused too.
PresetFileContent readVst3Preset(const unsigned char* data, std::size_t size) noexcept;
// Reads a chunk .fxp of this plug-in: refused when it is short, when a magic, the plug-in
// id or the byte count of the rest is not what it must be, or when the chunk it announces
// runs past the file's end or is shorter than the state.
PresetFileContent readFxpPreset(const unsigned char* data, std::size_t size) noexcept;

// What a person gives a command-line host as a state file (--state-in): the bare chunk, or
// one of this plug-in's preset files.
enum class StateFileKind {
    bare,       // exactly the 40-byte state, or bytes that are no preset file at all
    fxp,        // a VST 2.4 program chunk (.fxp)
    vstpreset,  // a VST3 preset (.vstpreset)
};

struct StateFileContent {
    StateFileKind kind = StateFileKind::bare;
    const unsigned char* state = nullptr;  // within the data read
    std::size_t stateBytes = 0;
    const char* error = nullptr;  // a preset file that is refused: what it is and why
    char programName[fxpProgramNameBytes + 1] = {};  // an .fxp's, zero-terminated
};

// Tells the file's kind from its bytes and reads it: a bare state is handed back whole
// (the caller compares its size with the plug-in's); an .fxp or .vstpreset gives its state
// or is refused as readFxpPreset and readVst3Preset refuse; an .fxb bank, an .fxp of
// parameter values and an LV2 preset in Turtle are refused, each named.
StateFileContent readStateFile(const unsigned char* data, std::size_t size) noexcept;

// "a VST 2.4 preset (.fxp)", "a VST3 preset (.vstpreset)", "the bare state".
const char* stateFileKindText(StateFileKind kind) noexcept;

}  // namespace quillon
