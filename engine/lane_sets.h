// The lane sets an engine can compute in: the build's own pairs (plain, NEON or SSE2)
// and, on x86-64, the wider AVX2 and AVX-512 registers, each with the same bits. Which
// sets a build holds is fixed when it is built; which of them runs is settled once per
// engine, at its creation, from what the processor reports.
#pragma once

#include "engine/stretch.h"

namespace quillon {

// Narrowest first.
enum class LaneSet : int { plain, neon, sse2, avx2, avx512 };

// "plain", "neon", "sse2", "avx2", "avx512"; and back (false for any other text).
const char* laneSetName(LaneSet set) noexcept;
bool laneSetNamed(const char* name, LaneSet& set) noexcept;

// The sets this build holds, narrowest first: the first is the build's own pairs, which
// every processor of the target runs.
struct LaneSetList {
    LaneSet sets[3];
    int count;
};
LaneSetList builtLaneSets() noexcept;

// Whether this processor runs the set (and this build holds it).
bool processorRuns(LaneSet set) noexcept;
// The sets this build holds that this processor runs, narrowest first.
LaneSetList runnableLaneSets() noexcept;

// The widest set this build holds and this processor runs, not wider than limit; the
// build's own pairs when none is.
LaneSet chooseLaneSet(LaneSet limit = LaneSet::avx512) noexcept;

// The kernels of a set this build holds.
StretchKernel stretchKernel(LaneSet set) noexcept;

}  // namespace quillon
