// Integer output, written once for every writer: a sample is scaled to the format's range,
// given TPDF dither (the sum of two uniform draws, one least significant bit either side)
// when asked, rounded to nearest and clipped, and the clipped samples are counted. The
// dither comes from a fixed sequence for each seed, so a render repeats exactly.
#pragma once

#include <cmath>
#include <cstdint>

#include "tools/render/random.h"

namespace quillon::render {

class Quantizer {
public:
    // `bits`: 16 or 24.
    Quantizer(int bits, bool dither, std::uint64_t seed) noexcept
        : scale_(std::ldexp(1.0, bits - 1)), dither_(dither), state_(seed) {}

    // The integer for `x` (full scale 1); NaN becomes silence and counts as clipped.
    std::int32_t operator()(double x) noexcept {
        double v = x * scale_;
        if (dither_) v += uniform() - uniform();
        v = std::nearbyint(v);
        if (!(v <= scale_ - 1.0 && v >= -scale_)) {
            ++clipped_;
            v = v > 0.0 ? scale_ - 1.0 : (v < 0.0 ? -scale_ : 0.0);
        }
        return static_cast<std::int32_t>(v);
    }

    std::int64_t clipped() const noexcept { return clipped_; }

private:
    // In [0, 1), from the top 53 bits of a draw.
    double uniform() noexcept { return static_cast<double>(splitmix64(state_) >> 11) * 0x1.0p-53; }

    double scale_;
    bool dither_;
    std::uint64_t state_;
    std::int64_t clipped_ = 0;
};

}  // namespace quillon::render
