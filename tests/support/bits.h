// A float's bit pattern, for comparing outputs bit for bit (a NaN equals itself, -0 is
// not +0) and for writing the state chunk's bytes.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
