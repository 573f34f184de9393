// The state chunk (the ten values, 40 bytes little-endian, clamped when loaded) and the
// program name, which is not part of it.
#include "plugin/quillon.h"

#include <cstdint>
#include <cstring>

#include "vst/text.h"

namespace {

constexpr std::size_t valueBytes = 4;
static_assert(sizeof(float) == valueBytes && sizeof(std::uint32_t) == valueBytes);

void storeLittleEndian(float value, unsigned char* out) noexcept {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, valueBytes);
    for (std::size_t i = 0; i < valueBytes; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

float loadLittleEndian(const unsigned char* in) noexcept {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < valueBytes; ++i) bits |= std::uint32_t{in[i]} << (8 * i);
    float value = 0.0f;
    std::memcpy(&value, &bits, valueBytes);
    return value;
}

// Both comparisons are false for a NaN and for -0: those load unchanged.
float clampUnit(float x) noexcept {
    if (x < 0.0f) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return x;
}

}  // namespace

VstInt32 Quillon::getChunk(void** data, bool) {
    for (std::size_t i = 0; i < quillon::paramCount; ++i)
        storeLittleEndian(engine.getParameter(i), chunk + i * valueBytes);
    *data = chunk;
    return static_cast<VstInt32>(stateChunkSize);
}

VstInt32 Quillon::setChunk(void* data, VstInt32 byteSize, bool) {
    if (data == nullptr || byteSize < static_cast<VstInt32>(stateChunkSize)) return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < quillon::paramCount; ++i)
        engine.setParameter(i, clampUnit(loadLittleEndian(bytes + i * valueBytes)));
    return 0;
}

void Quillon::setProgramName(char* name) {
    vst::copyText(programName, name, kVstMaxProgNameLen);
}

void Quillon::getProgramName(char* name) {
    vst::copyText(name, programName, kVstMaxProgNameLen);
}
