// The block sizes a render hands the plug-in: all the same, or drawn at random from 1
// to the largest, as hosts do. The renderer and its tests draw from this one sequence,
// so a test can drive the engine over exactly the blocks the renderer used.
#pragma once

#include <cstdint>

#include "tools/render/random.h"

namespace quillon::render {

class BlockSizes {
public:
    // Every block `largest` frames long (the last one shorter).
    explicit BlockSizes(std::int32_t largest) noexcept : largest_(largest) {}
    // Sizes from 1 to `largest`, a fixed sequence for each seed.
    BlockSizes(std::int32_t largest, std::uint64_t seed) noexcept
        : largest_(largest), random_(true), state_(seed) {}

    std::int32_t largest() const noexcept { return largest_; }

    // The next block's size, never more than the frames that remain (at least 1).
    std::int32_t next(std::int64_t remaining) noexcept {
        std::int32_t size = largest_;
        if (random_)
            size = 1 + static_cast<std::int32_t>(splitmix64(state_) %
                                                 static_cast<std::uint64_t>(largest_));
        return remaining < size ? static_cast<std::int32_t>(remaining) : size;
    }

private:
    std::int32_t largest_;
    bool random_ = false;
    std::uint64_t state_ = 0;
};

}  // namespace quillon::render
