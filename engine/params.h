// The ten host parameters in one place: index, name shown to the host, default.
// Values are normalised floats, nominally 0..1; the engine accepts anything.
#pragma once

#include <cstddef>

#if defined(__FAST_MATH__)
#error "Quillon's output is defined to the last bit: build without -ffast-math"
#endif

namespace quillon {

enum ParamIndex : std::size_t {
    paramCompression = 0,
    paramPresence,
    paramHigh,
    paramMid,
    paramLow,
    paramSub,
    paramSpeakerHigh,
    paramSpeakerLow,
    paramSpeed,
    paramOutput,
    paramCount
};

struct ParamInfo {
    const char* name;  // at most 7 characters: fits kVstMaxParamStrLen with room to spare
    float defaultValue;
};

inline constexpr ParamInfo paramTable[paramCount] = {
    {"Compres", 0.5f}, {"Presnce", 0.8f}, {"High", 0.7f},    {"Mid", 0.5f},   {"Low", 0.7f},
    {"Sub", 0.4f},     {"HSpeakr", 0.8f}, {"LSpeakr", 0.4f}, {"Speed", 0.3f}, {"Output", 1.0f},
};

// One block's view of the parameters, read once at the block's start.
struct ParameterValues {
    float compression = paramTable[paramCompression].defaultValue;
    float presence = paramTable[paramPresence].defaultValue;
    float high = paramTable[paramHigh].defaultValue;
    float mid = paramTable[paramMid].defaultValue;
    float low = paramTable[paramLow].defaultValue;
    float sub = paramTable[paramSub].defaultValue;
    float speakerHigh = paramTable[paramSpeakerHigh].defaultValue;
    float speakerLow = paramTable[paramSpeakerLow].defaultValue;
    float speed = paramTable[paramSpeed].defaultValue;
    float output = paramTable[paramOutput].defaultValue;
};

}  // namespace quillon
