// The .vstpreset and .fxp encodings of a preset.
#include "description/preset_files.h"

#include <algorithm>
#include <cstring>

#include "description/presets.h"
#include "description/text.h"

namespace quillon {

namespace {

// Turns ten parameter values into complete .vstpreset and .fxp images in a caller's buffer, and
// finds the state bytes again inside such images. The writers clear the whole buffer first, then
// set fields at fixed offsets. The readers check a field's bounds before using it and return a
// pointer into the caller's data, so that data must outlive the result. readStateFile sits on top:
// it tells the encodings apart by size and leading tags, hands the tagged ones to the matching
// reader and passes on its error text. A result counts as good when its error is null.
constexpr std::size_t vst3HeaderSize = 48;  // magic, version, class id, list offset
constexpr std::size_t vst3ListEntrySize = 20;
constexpr std::size_t vst3ListOffset = vst3HeaderSize + stateSize;
// 48 header bytes, 40 of state, 8 for the list's tag and count, and two 20-byte entries: 136 in
// all, with the list at 88.
static_assert(vst3PresetSize == vst3ListOffset + 8 + 2 * vst3ListEntrySize);
static_assert(fxpPresetSize == 100);

// Lowest byte first: 88 in 8 bytes becomes 0x58 and seven zeros. At most 8 bytes, as a longer
// shift would be undefined.
void putLittle(unsigned char* out, std::uint64_t value, std::size_t bytes) noexcept {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t getLittle(const unsigned char* in, std::size_t bytes) noexcept {
    std::uint64_t value = 0;
    // Widened before the shift, because a byte promotes only to int and the upper four bytes need
    // shifts of 32 and more.
    for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{in[i]} << (8 * i);
    return value;
}

// Highest byte first, the order of .fxp numbers: 92 becomes 00 00 00 5C.
void putBig(unsigned char* out, std::uint32_t value) noexcept {
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

std::uint32_t getBig(const unsigned char* in) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | in[i];
    return value;
}

// Copies without the closing zero, so a four-letter tag fills exactly its four bytes and leaves
// the next field alone.
void putText(unsigned char* out, const char* text) noexcept {
    std::memcpy(out, text, std::strlen(text));
}

// Keeps the pointer, not a copy, so why must be a string that lasts, such as a literal.
PresetFileContent refused(const char* why) noexcept {
    PresetFileContent content;
    content.error = why;
    return content;
}

}  // namespace

void writeVst3Preset(const float* values, unsigned char* out) noexcept {
    std::memset(out, 0, vst3PresetSize);
    putText(out, "VST3");
    putLittle(out + 4, 1, 4);
    putText(out + 8, vst3ClassText);
    putLittle(out + 40, vst3ListOffset, 8);
    writeStateValues(values, out + vst3HeaderSize);
    unsigned char* list = out + vst3ListOffset;
    putText(list, "List");
    putLittle(list + 4, 2, 4);
    putText(list + 8, "Comp");
    putLittle(list + 12, vst3HeaderSize, 8);
    putLittle(list + 20, stateSize, 8);
    putText(list + 28, "Cont");
    putLittle(list + 32, vst3ListOffset, 8);  // empty: it ends where it begins
    putLittle(list + 40, 0, 8);
}

PresetFileContent readVst3Preset(const unsigned char* data, std::size_t size) noexcept {
    if (data == nullptr || size < vst3HeaderSize)
        return refused("shorter than a VST3 preset's header");
    if (std::memcmp(data, "VST3", 4) != 0)
        return refused("not a VST3 preset (no \"VST3\" at its start)");
    if (getLittle(data + 4, 4) != 1) return refused("a VST3 preset version other than 1");
    if (std::memcmp(data + 8, vst3ClassText, 32) != 0)
        return refused("a VST3 preset of another plug-in (its class id is not Quillon's)");
    // The offset comes from the file, so it is compared with size before the subtraction; the
    // other order could wrap around and let a huge offset through.
    const std::uint64_t listOffset = getLittle(data + 40, 8);
    if (listOffset > size || size - listOffset < 8)
        return refused("truncated: the VST3 preset's chunk list lies outside the file");
    const unsigned char* list = data + listOffset;
    if (std::memcmp(list, "List", 4) != 0)
        return refused("the VST3 preset's chunk list has no \"List\"");
    const std::uint64_t count = getLittle(list + 4, 4);
    // Dividing the room left avoids multiplying an untrusted count. A 136-byte file leaves 136 -
    // 88 - 8 = 40 bytes, so at most 2 entries.
    if (count > (size - listOffset - 8) / vst3ListEntrySize)
        return refused("truncated: the VST3 preset's chunk list runs past the file's end");
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* entry = list + 8 + i * vst3ListEntrySize;
        // Entries of other kinds are skipped wherever they stand; the first "Comp" decides the
        // result, and later ones are not looked at.
        if (std::memcmp(entry, "Comp", 4) != 0) continue;
        const std::uint64_t offset = getLittle(entry + 4, 8);
        const std::uint64_t bytes = getLittle(entry + 12, 8);
        if (offset > size || bytes > size - offset)
            return refused("truncated: the VST3 preset's component state runs past the file's end");
        // A longer chunk is accepted and its full length reported; loadState reads only the first
        // 40 bytes.
        if (bytes < stateSize)
            return refused("the VST3 preset's component state is shorter than 40 bytes");
        PresetFileContent content;
        content.state = data + offset;
        content.stateBytes = static_cast<std::size_t>(bytes);
        return content;
    }
    return refused("the VST3 preset has no component state (no \"Comp\" chunk)");
}

void writeFxpPreset(const float* values, const char* name, unsigned char* out) noexcept {
    std::memset(out, 0, fxpPresetSize);
    putText(out, "CcnK");
    // The count leaves out the tag and itself: 100 - 8 = 92. readFxpPreset demands the same
    // relation to the file's size.
    putBig(out + 4, static_cast<std::uint32_t>(fxpPresetSize - 8));
    putText(out + 8, "FPCh");
    putBig(out + 12, 1);
    putBig(out + 16, static_cast<std::uint32_t>(vst2UniqueId));
    putBig(out + 20, static_cast<std::uint32_t>(vst2EffectVersion));
    putBig(out + 24, 1);
    char padded[fxpProgramNameBytes] = {};
    // The budget is one less than the field, and the array starts as zeros, so a short name is
    // padded with zeros.
    copyText(padded, name, fxpProgramNameBytes - 1);
    std::memcpy(out + 28, padded, fxpProgramNameBytes);
    putBig(out + 56, static_cast<std::uint32_t>(stateSize));
    writeStateValues(values, out + 60);
}

PresetFileContent readFxpPreset(const unsigned char* data, std::size_t size) noexcept {
    constexpr std::size_t header = 60;  // up to and with the chunk's size
    if (data == nullptr || size < header)
        return refused("shorter than an .fxp chunk preset's header");
    if (std::memcmp(data, "CcnK", 4) != 0)
        return refused("not an .fxp file (no \"CcnK\" at its start)");
    if (std::memcmp(data + 8, "FPCh", 4) != 0)
        return refused(
            "not an .fxp chunk preset (no \"FPCh\"): Quillon keeps its settings as a chunk");
    if (getBig(data + 16) != static_cast<std::uint32_t>(vst2UniqueId))
        return refused("an .fxp of another plug-in (its id is not \"qlln\")");
    // size is at least 60 here, so size - 8 cannot wrap. The match must be exact: one extra byte
    // at the end is refused too.
    if (getBig(data + 4) != size - 8)
        return refused("truncated or padded: the .fxp's byte count does not match the file's size");
    const std::uint32_t bytes = getBig(data + 56);
    if (bytes > size - header)
        return refused("truncated: the .fxp's chunk runs past the file's end");
    if (bytes < stateSize) return refused("the .fxp's chunk is shorter than 40 bytes");
    PresetFileContent content;
    content.state = data + header;
    content.stateBytes = bytes;
    return content;
}

StateFileContent readStateFile(const unsigned char* data, std::size_t size) noexcept {
    StateFileContent content;
    content.state = data;
    content.stateBytes = size;
    // The length test comes before the comparison, so a short or null input simply does not match.
    const auto starts = [&](std::size_t offset, const char* tag) {
        const std::size_t length = std::strlen(tag);
        return data != nullptr && size >= offset + length &&
               std::memcmp(data + offset, tag, length) == 0;
    };
    // Size is tested before any tag, since the values of a bare state may have any bytes, even
    // ones that spell a tag.
    if (size == stateSize) return content;
    // Clears the pointer and length set at the top, so a refused result never offers bytes to
    // load.
    const auto refuse = [&](const char* why) {
        content.error = why;
        content.state = nullptr;
        content.stateBytes = 0;
        return content;
    };
    if (starts(0, "CcnK")) {
        // These tags are caught before readFxpPreset, which would refuse them too but only with
        // its general message about a missing "FPCh".
        if (starts(8, "FxBk") || starts(8, "FBCh"))
            return refuse("a VST 2.4 bank (.fxb); give one preset's .fxp");
        if (starts(8, "FxCk"))
            return refuse(
                "a VST 2.4 preset of parameter values (.fxp without a chunk); Quillon's .fxp "
                "files hold its chunk");
        const PresetFileContent fxp = readFxpPreset(data, size);
        if (fxp.error != nullptr) return refuse(fxp.error);
        content.kind = StateFileKind::fxp;
        content.state = fxp.state;
        content.stateBytes = fxp.stateBytes;
        // Copied only after readFxpPreset succeeded, which guarantees 60 bytes. The field is taken
        // as it stands, padding included.
        std::memcpy(content.programName, data + 28, fxpProgramNameBytes);
        return content;
    }
    if (starts(0, "VST3")) {
        const PresetFileContent vst3 = readVst3Preset(data, size);
        if (vst3.error != nullptr) return refuse(vst3.error);
        content.kind = StateFileKind::vstpreset;
        content.state = vst3.state;
        content.stateBytes = vst3.stateBytes;
        return content;
    }
    // Turtle opens with comments and its prefixes: look at its start for one.
    const std::size_t head = size < 4096 ? size : 4096;
    const char* prefix = "@prefix";
    const unsigned char* found =
        data == nullptr ? nullptr : std::search(data, data + head, prefix, prefix + 7);
    // std::search returns the end of the range when nothing matches, and found is null for null
    // data; neither means Turtle. What remains is returned as a bare state with its length
    // unchecked, and loadState refuses it if under 40 bytes.
    if (found != nullptr && found != data + head)
        return refuse(
            "an LV2 preset in Turtle (.ttl), which LV2 hosts load; give a .fxp or a "
            ".vstpreset, or a factory preset by its name");
    return content;
}

const char* stateFileKindText(StateFileKind kind) noexcept {
    switch (kind) {
    case StateFileKind::fxp: return "a VST 2.4 preset (.fxp)";
    case StateFileKind::vstpreset: return "a VST3 preset (.vstpreset)";
    default: return "the bare state";
    }
}

}  // namespace quillon
