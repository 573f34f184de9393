// The 40 state bytes a test expects, written out independently of the plug-in: ten
// single-precision values in parameter order, each little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/params.h"
#include "tests/support/bits.h"

namespace quillon::test {

using Bytes = std::vector<unsigned char>;

// values[0..9] as state bytes.
inline Bytes stateBytes(const float* values) {
    Bytes bytes;
    for (std::size_t i = 0; i < paramCount; ++i) {
        const std::uint32_t bits = bitsOf(values[i]);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
    }
    return bytes;
}

}  // namespace quillon::test
