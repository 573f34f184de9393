// The per-channel 32-bit noise source: seeding, the xorshift step and the dither
// that the 32-bit output path adds before rounding each sample to float.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quillon {

// Negates a rand() draw modulo 2^32; a candidate below 16386 is drawn again. Since a
// draw lies in 0..RAND_MAX, far below 2^32 - 16386, only a draw of 0 is rejected (it
// would give 0, which the xorshift could never leave), and the seeds lie in
// 2^32 - RAND_MAX .. 2^32 - 1: from 2^31 + 1 where RAND_MAX is 2^31 - 1 (glibc), from
// 2^32 - 32767 where it is 32767 (msvcrt).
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

// Base-2 exponent of the sample once rounded to float, as frexp gives it (0 for zero),
// read from the bits of the rounded value: every float, subnormal ones included, is a
// normal double, whose exponent field is e + 1022. Non-finite values answer 0: their
// dither term cannot change them.
inline int floatExponent(double sample) {
    const double rounded = static_cast<double>(static_cast<float>(sample));
    std::uint64_t bits = 0;
    std::memcpy(&bits, &rounded, sizeof bits);
    const int field = static_cast<int>((bits >> 52) & 0x7ff);
    return (field == 0 || field == 0x7ff) ? 0 : field - 1022;
}

// 2^power for power in -1022..1023, exactly, from the bits.
inline double powerOfTwo(int power) {
    const std::uint64_t bits = static_cast<std::uint64_t>(power + 1023) << 52;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Adds just under one float step of noise, scaled to the sample's own exponent, then
// rounds to float. n is the channel's noise state after its step.
inline float ditheredFloat(double sample, std::uint32_t n) {
    const double scale = powerOfTwo(floatExponent(sample) + 62);  // e + 62 in -86..190
    const double term = (static_cast<double>(n) - 2147483647.0) * 5.5e-36;
    return static_cast<float>(sample + scale * term);
}

// What is written to the host's buffers: a result below the smallest normal number of its
// type (about -758 dBFS in float) as a zero of its sign, since subnormals slow down what
// follows in the chain. The engine's memories never pass through here.
template <class Sample>
inline Sample flushSubnormal(Sample sample) {
    return std::fabs(sample) < std::numeric_limits<Sample>::min() ? std::copysign(Sample(0), sample)
                                                                  : sample;
}

// Near-silent input is replaced by a tiny positive value from the channel's noise state
// (read, not advanced), so the filters never sit on exact zeros. NaN passes unchanged.
inline double silenceGuard(double sample, std::uint32_t noise) {
    return std::fabs(sample) < 1.18e-23 ? static_cast<double>(noise) * 1.18e-17 : sample;
}

}  // namespace quillon
