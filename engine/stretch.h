// One stretch of a block as the block driver hands it to the kernels, and the kernels of
// each instruction set. Every set's kernels are the same templates (stretch_kernels.h)
// compiled in a translation unit of their own with that set's flags; lane_sets.h says
// which this build holds and which the processor runs.
#pragma once

#include "engine/block.h"
#include "engine/scratch.h"
#include "engine/state.h"

namespace quillon {

// The frames of the stretch are in scratch.sample, their speeds in scratch.speed; the
// compressor, saturator and speaker chains run over them in place.
struct Stretch {
    EngineState& state;
    StretchScratch& scratch;
    const BlockValues& block;
    int frames;  // 1..chunkFrames
};

using StretchKernel = void (*)(const Stretch&) noexcept;

namespace baseline {
void processStretch(const Stretch& stretch) noexcept;  // the build's own pairs
}
namespace avx2 {
void processStretch(const Stretch& stretch) noexcept;  // quads, on x86-64
}
namespace avx512 {
void processStretch(const Stretch& stretch) noexcept;  // octs, on x86-64 Linux
}

}  // namespace quillon
