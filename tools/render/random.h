// The renderer's one random sequence: splitmix64, one 64-bit step per draw, the same on
// every platform, so block sizes and dither repeat exactly for a seed.
#pragma once

#include <cstdint>

namespace quillon::render {

inline std::uint64_t splitmix64(std::uint64_t& state) noexcept {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace quillon::render
