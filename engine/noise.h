// The per-channel 32-bit noise source: seeding, the xorshift step and the dither
// that the 32-bit output path adds before rounding each sample to float.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace quillon {

// Negates a rand() draw modulo 2^32; a draw of 0 would give 0, which the
// xorshift could never leave, so it is drawn again. Seeds lie in 2^32-32767 .. 2^32-1.
inline std::uint32_t seedNoise() {
    std::uint32_t candidate = 0;
    do {
        candidate = 0u - static_cast<std::uint32_t>(std::rand());
    } while (candidate < 16386u);
    return candidate;
}

// Marsaglia's xorshift (13, 17, 5): maps every non-zero state to a non-zero state.
inline std::uint32_t noiseStep(std::uint32_t& state) {
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

// Base-2 exponent of the sample once rounded to float, as frexp gives it (0 for zero).
// Non-finite values answer 0: their dither term cannot change them.
inline int floatExponent(double sample) {
    const double rounded = static_cast<double>(static_cast<float>(sample));
    int exponent = 0;
    if (std::isfinite(rounded)) std::frexp(rounded, &exponent);
    return exponent;
}

// Adds just under one float step of noise, scaled to the sample's own exponent, then
// rounds to float. n is the channel's noise state after its step.
inline float ditheredFloat(double sample, std::uint32_t n) {
    const double scale = std::ldexp(1.0, floatExponent(sample) + 62);  // exact power of two
    const double term = (static_cast<double>(n) - 2147483647.0) * 5.5e-36;
    return static_cast<float>(sample + scale * term);
}

// The 32-bit output stage: steps the state, then dithers with the new value.
inline float ditherToFloat(double sample, std::uint32_t& state) {
    return ditheredFloat(sample, noiseStep(state));
}

// Near-silent input is replaced by a tiny positive value from the channel's noise state
// (read, not advanced), so the filters never sit on exact zeros. NaN passes unchanged.
inline double silenceGuard(double sample, std::uint32_t noise) {
    return std::fabs(sample) < 1.18e-23 ? static_cast<double>(noise) * 1.18e-17 : sample;
}

}  // namespace quillon
