// What every plug-in format tells a host about Quillon, in one place: its identity
// (identity.h), the ten parameters (names, labels, defaults, display texts and reading them back)
// and the 40-byte state. Each format's shell only translates these into its own calls.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "description/identity.h"
#include "engine/engine.h"
#include "engine/params.h"

namespace quillon {

// For hosts that show what a plug-in is: one line, then a few sentences more.
inline constexpr const char* effectSummary =
    "Stereo tone shaping: a band-weighted compressor, a saturator and two speaker filters";
inline constexpr const char* effectDescription =
    "A multi-band compressor whose bands are weighted by five tone controls, a soft "
    "saturator, two speaker filters (a high cut and a low cut) and an output gain, each "
    "channel with its own memories and level. Ten controls from 0 to 1, no editor.";

// The names hosts show for the stereo input and the stereo output (a VST3 bus, a CLAP
// port, an LV2 port group).
inline constexpr const char* inputName = "Input";
inline constexpr const char* outputName = "Output";

// Parameter texts are at most this many characters (names, labels, display texts).
inline constexpr std::size_t paramTextChars = 8;

// Name and label of parameter index (0..9); null outside. Every label is empty.
const char* paramName(std::size_t index) noexcept;
const char* paramLabel(std::size_t index) noexcept;
// The range of every parameter, as hosts are told it (the engine takes any value).
inline constexpr float paramMinimum = 0.0f;
inline constexpr float paramMaximum = 1.0f;
// The default value of parameter index; 0 outside.
float paramDefault(std::size_t index) noexcept;
// What parameter index does, in a sentence; null outside 0..9.
const char* paramComment(std::size_t index) noexcept;
// The parameter a person names on a command line: its name in any case ("compres"), or its
// index ("0".."9"). paramCount when the text names none.
std::size_t chooseParameter(const char* text) noexcept;

// Writes value as text of at most maxChars characters into text (which holds maxChars + 1
// bytes), zero-padded, with a zero byte at position maxChars. A budget of 8 characters
// counts the sign, the integer digits and the point; what it leaves is filled with
// fraction digits, truncated, never rounded. Beyond +99999999 or -9999999 (infinities
// too) the text is "Huge!". An integer part too long for the budget with its point
// (10000000..99999999, -1000000..-9999999) is shown whole without the point, e.g.
// "12345678" and "-1234567". A NaN shows as 0.000000.
void formatValue(float value, char* text, std::size_t maxChars) noexcept;

// The text a host shows for parameter index at value: the display text, then a space
// and the label when the label is not empty. Written as formatValue writes (bounded by
// maxChars, zero-padded, closed); an index outside 0..9 gives the empty text.
void displayWithLabel(std::size_t index, float value, char* text, std::size_t maxChars) noexcept;

// Reads a text as displayWithLabel writes it (leading blanks, a decimal number, then
// optionally blanks and the parameter's label) into a value clamped into 0..1: the first
// single-precision value at or above the number, so that its display text is the text
// read (for texts of six fraction digits). False,
// leaving value as it was, for anything else: an empty or null text, "Huge!", a NaN,
// trailing characters that are not the label, an index outside 0..9.
bool parseDisplayText(std::size_t index, const char* text, double& value) noexcept;

// The state: the ten values as little-endian IEEE 754 single-precision numbers in
// parameter order, 40 bytes, nothing else.
inline constexpr std::size_t stateSize = paramCount * 4;

// Writes the engine's ten values, as stored, into out[0..stateSize-1].
void saveState(const Engine& engine, unsigned char* out) noexcept;
// Loads the first stateSize bytes of data, each value clamped into 0..1 (a NaN and -0
// load unchanged); the bytes after them are ignored. Data shorter than stateSize, or
// null, is refused: false, and nothing changes.
bool loadState(Engine& engine, const unsigned char* data, std::size_t size) noexcept;
// The values loadState would load, into values[0..paramCount-1], for a shell that keeps
// them apart from an engine (a VST3 controller); the same refusals, values unchanged.
bool readState(const unsigned char* data, std::size_t size, float* values) noexcept;

// Into the range, 0..1: both comparisons are false for a NaN and for -0, which pass
// unchanged.
inline float clampUnit(float x) noexcept {
    if (x < paramMinimum) return paramMinimum;
    if (x > paramMaximum) return paramMaximum;
    return x;
}

// A host's double-precision value as the single-precision value the VST path stores:
// rounded to nearest; beyond the float range an infinity of its sign (a plain cast of a
// finite value out of range is undefined); a NaN stays a NaN.
inline float toSingle(double value) noexcept {
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// The text a host shows for its own double-precision value: that of the single-precision
// value the VST path would store.
inline void displayWithLabel(std::size_t index, double value, char* text,
                             std::size_t maxChars) noexcept {
    displayWithLabel(index, toSingle(value), text, maxChars);
}

}  // namespace quillon
