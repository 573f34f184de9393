// Parameter texts and the state encoding shared by every format.
#include "description/description.h"

#include <cmath>
#include <cstring>

#include "description/number.h"
#include "description/text.h"

namespace quillon {

namespace {

// Holds the parameters' names, comments and display texts, and converts their values to and from
// the saved state. Values go out through formatValue, which truncates to a fixed width, and come
// back through parseDisplayText, which rounds upward to undo that truncation; a change to one must
// be matched in the other. The state is the parameters in index order, four little-endian bytes
// each, written by saveState and read by loadState or readState. Parameter indexes are checked
// before a table is read, and an index out of range gets a null, zero, empty or false answer.
constexpr std::size_t valueBytes = 4;
static_assert(sizeof(float) == valueBytes && sizeof(std::uint32_t) == valueBytes);
// Ten parameters of four bytes. The length is part of the saved format, so adding a parameter
// would make existing states too short for loadState and readState.
static_assert(stateSize == 40);

constexpr int displayBudget = 8;  // sign, integer digits and point; the rest is fraction
// The bounds differ because a minus sign takes one of the eight places. The largest float not
// above this one is 99999992, which has eight digits; -9999999 has seven and its sign.
constexpr double hugeAbove = 99999999.0;
constexpr double hugeBelow = -9999999.0;
constexpr double powersOfTen[displayBudget] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// The digit of r in 0..9; 0 for a NaN (which no comparison admits).
char digitOf(double r) noexcept {
    // The range test also keeps a NaN away from the conversion to int, which would be undefined
    // for it.
    return (r >= 0.0 && r < 10.0) ? static_cast<char>('0' + static_cast<int>(r)) : '0';
}

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

void storeLittleEndian(float value, unsigned char* out) noexcept {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, valueBytes);
    // Shifting instead of copying memory fixes the byte order whatever the processor's own is:
    // 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
    for (std::size_t i = 0; i < valueBytes; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

float loadLittleEndian(const unsigned char* in) noexcept {
    std::uint32_t bits = 0;
    // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a high byte
    // shifted by 24 could run into the sign bit.
    for (std::size_t i = 0; i < valueBytes; ++i) bits |= std::uint32_t{in[i]} << (8 * i);
    float value = 0.0f;
    std::memcpy(&value, &bits, valueBytes);
    return value;
}

}  // namespace

const char* paramName(std::size_t index) noexcept {
    return index < paramCount ? paramTable[index].name : nullptr;
}

// An index is tried before a name, so a text that reads as a valid index selects by position.
// paramCount means no match, so callers must compare with it before using the result.
std::size_t chooseParameter(const char* text) noexcept {
    std::size_t index = 0;
    if (readIndex(text, paramCount, index)) return index;
    for (index = 0; text != nullptr && index < paramCount; ++index)
        if (sameIgnoringCase(paramTable[index].name, text)) return index;
    return paramCount;
}

// A valid index gets an empty label, not null, so callers may read its first character without a
// null check.
const char* paramLabel(std::size_t index) noexcept { return index < paramCount ? "" : nullptr; }

float paramDefault(std::size_t index) noexcept {
    return index < paramCount ? paramTable[index].defaultValue : 0.0f;
}

const char* paramComment(std::size_t index) noexcept {
    // Entries stand in parameter index order and must be moved together with paramTable. The texts
    // are static, so the returned pointer stays valid.
    static constexpr const char* comments[paramCount] = {
        "How many passes the compressor makes, and how hard it holds the level down (the "
        "tone controls act only from 0.224 up)",
        "Weight of the top band (towards 20 kHz) in every compressor pass: 0.5 leaves it, "
        "1 raises it, 0 takes it away",
        "Weight of the band around 4 kHz in every compressor pass: 0.5 leaves it, 1 raises "
        "it, 0 takes it away",
        "Weight of the band around 900 Hz in every compressor pass: 0.5 leaves it, 1 raises "
        "it, 0 takes it away",
        "Weight of the band around 250 Hz in every compressor pass: 0.5 leaves it, 1 raises "
        "it, 0 takes it away",
        "Weight of the bottom band (towards 20 Hz) in every compressor pass: 0.5 leaves it, "
        "1 raises it, 0 takes it away",
        "The high cut: 1 passes everything; the lower it is, the lower it begins to cut, "
        "steeply",
        "The low cut: 0 passes everything; the higher it is, the more low end it takes away "
        "(1 removes the whole signal)",
        "How fast the compressor's level follows the signal",
        "Output gain: the output is multiplied by the value, so 0.5 is -6 dB",
    };
    return index < paramCount ? comments[index] : nullptr;
}

// Builds at most eight characters and truncates instead of rounding: 0.7f is really 0.69999998...,
// so it shows as "0.699999".
void formatValue(float value, char* text, std::size_t maxChars) noexcept {
    if (text == nullptr) return;
    const double v = value;
    // A NaN fails both comparisons and goes on; digitOf then turns its digits into zeros, and it
    // shows as "0.000000".
    if (v > hugeAbove || v < hugeBelow) {
        copyText(text, "Huge!", maxChars);
        return;
    }
    const bool negative = v < 0.0;  // false for -0 and NaN
    const double a = std::fabs(v);
    const double whole = std::floor(a);

    // Integer digits, lowest first, until the quotient drops below 1; the quotient is
    // divided without truncation. The bounds above leave at most eight digits, seven
    // after a sign.
    const int digitBudget = displayBudget - (negative ? 1 : 0);
    char digits[displayBudget];
    int count = 0;
    double quotient = whole;
    // Runs at least once so that a value below 1 still gets its leading 0. For 12 it takes '2',
    // leaves 1.2, takes '1' and stops at 0.12.
    do {
        digits[count++] = digitOf(std::fmod(quotient, 10.0));
        quotient /= 10.0;
    } while (quotient >= 1.0 && count < digitBudget);

    char out[displayBudget + 1] = {};
    int length = 0;
    if (negative) out[length++] = '-';
    while (count > 0) out[length++] = digits[--count];
    // An integer part that fills the whole budget is shown whole, without its point.
    const bool fitsWithPoint = length < displayBudget;
    if (fitsWithPoint) out[length++] = '.';

    const int fractionDigits = displayBudget - length;
    // Seven integer digits leave room for the point but for no fraction, so 1234567 shows as
    // "1234567." with a bare point.
    if (fitsWithPoint && fractionDigits > 0) {
        double scaled = std::floor((a - whole) * powersOfTen[fractionDigits]);
        // Filled from the right so that leading zeros of the fraction survive: 0.05f scales to
        // 50000 and is written as "050000".
        for (int i = fractionDigits - 1; i >= 0; --i) {
            out[length + i] = digitOf(std::fmod(scaled, 10.0));
            scaled = std::floor(scaled / 10.0);
        }
        length += fractionDigits;
    }
    out[length] = '\0';
    copyText(text, out, maxChars);
}

void displayWithLabel(std::size_t index, float value, char* text, std::size_t maxChars) noexcept {
    if (text == nullptr) return;
    if (index >= paramCount) {
        copyText(text, "", maxChars);
        return;
    }
    // The display text, a blank and the label: at most 8 + 1 + 8 characters.
    char joined[2 * paramTextChars + 2] = {};
    formatValue(value, joined, paramTextChars);
    const char* label = paramLabel(index);
    if (label[0] != '\0') {
        std::size_t length = std::strlen(joined);
        joined[length++] = ' ';
        copyText(joined + length, label, paramTextChars);
    }
    copyText(text, joined, maxChars);
}

// Accepts a number with blanks around it, then the label if the parameter has one. Labels are
// empty here, so "0.5 dB" is refused. On failure value keeps its old content.
bool parseDisplayText(std::size_t index, const char* text, double& value) noexcept {
    if (text == nullptr || index >= paramCount) return false;
    while (isBlank(*text)) ++text;
    const char* end = text + std::strlen(text);
    double number = 0.0;
    const NumberRead read = readNumber(text, end, number);
    if (read.outcome != NumberRead::Outcome::read || std::isnan(number)) return false;
    const char* rest = read.end;
    while (isBlank(*rest)) ++rest;
    const char* label = paramLabel(index);
    if (*rest != '\0' && (label[0] == '\0' || std::strcmp(rest, label) != 0)) return false;
    // Parameters are single precision and their texts are truncated: the nearest float
    // may lie just below the number and show one digit less, so take the first float at
    // or above it. The text of the value read is then the text that was read.
    const double clamped =
        number < paramMinimum ? paramMinimum : (number > paramMaximum ? paramMaximum : number);
    float single = static_cast<float>(clamped);
    // For "0.7" the nearest float is about 0.69999999 and would show as "0.699999"; one step up
    // gives about 0.70000005, which shows as "0.700000". The upper limit 1 is exact in a float, so
    // the step cannot pass it.
    if (static_cast<double>(single) < clamped) single = std::nextafter(single, 2.0f);
    value = single;
    return true;
}

// out must have room for stateSize bytes; nothing checks it.
void saveState(const Engine& engine, unsigned char* out) noexcept {
    for (std::size_t i = 0; i < paramCount; ++i)
        storeLittleEndian(engine.getParameter(i), out + i * valueBytes);
}

bool loadState(Engine& engine, const unsigned char* data, std::size_t size) noexcept {
    // Checked before the first setParameter, so a short block leaves the engine as it was instead
    // of half loaded. Bytes beyond stateSize are ignored.
    if (data == nullptr || size < stateSize) return false;
    for (std::size_t i = 0; i < paramCount; ++i)
        engine.setParameter(i, clampUnit(loadLittleEndian(data + i * valueBytes)));
    return true;
}

// Decodes and clamps as loadState does, but into an array of paramCount floats, for callers that
// have no engine to fill.
bool readState(const unsigned char* data, std::size_t size, float* values) noexcept {
    if (data == nullptr || values == nullptr || size < stateSize) return false;
    for (std::size_t i = 0; i < paramCount; ++i)
        values[i] = clampUnit(loadLittleEndian(data + i * valueBytes));
    return true;
}

}  // namespace quillon
