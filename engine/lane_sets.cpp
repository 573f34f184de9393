// Which lane sets the build holds (QUILLON_HAS_AVX2, QUILLON_HAS_AVX512, set by
// engine/CMakeLists.txt with the units that hold them) and which the processor runs.
#include "engine/lane_sets.h"

#include <cstring>
#include <initializer_list>

#include "engine/lanes.h"

namespace quillon {

namespace {

// Follows the encoding lanes.h picked for this unit, so defining QUILLON_PLAIN_LANES makes this
// plain even on x86.
constexpr LaneSet ownPairs =
#if defined(QUILLON_LANES_SSE2)
    LaneSet::sse2;
#elif defined(QUILLON_LANES_NEON)
    LaneSet::neon;
#else
    LaneSet::plain;
#endif

}  // namespace

const char* laneSetName(LaneSet set) noexcept {
    switch (set) {
    case LaneSet::plain: return "plain";
    case LaneSet::neon: return "neon";
    case LaneSet::sse2: return "sse2";
    case LaneSet::avx2: return "avx2";
    case LaneSet::avx512: return "avx512";
    }
    return "unknown";
}

// The match is exact and case-sensitive; set is written only on a match, so a caller's value
// survives unknown text.
bool laneSetNamed(const char* name, LaneSet& set) noexcept {
    for (const LaneSet candidate :
         {LaneSet::plain, LaneSet::neon, LaneSet::sse2, LaneSet::avx2, LaneSet::avx512}) {
        if (std::strcmp(name, laneSetName(candidate)) == 0) {
            set = candidate;
            return true;
        }
    }
    return false;
}

LaneSetList builtLaneSets() noexcept {
    // Slots past count repeat the build's own pairs, so each holds a valid set; the two possible
    // appends just fill the three slots.
    LaneSetList list{{ownPairs, ownPairs, ownPairs}, 1};
#if defined(QUILLON_HAS_AVX2)
    list.sets[list.count++] = LaneSet::avx2;
#endif
#if defined(QUILLON_HAS_AVX512)
    list.sets[list.count++] = LaneSet::avx512;
#endif
    return list;
}

bool processorRuns(LaneSet set) noexcept {
    if (set == ownPairs) return true;
#if defined(QUILLON_HAS_AVX2) || defined(QUILLON_HAS_AVX512)
    // libgcc's probe also asks the system whether it saves the wider registers.
    __builtin_cpu_init();
#endif
#if defined(QUILLON_HAS_AVX2)
    if (set == LaneSet::avx2) return __builtin_cpu_supports("avx2") != 0;
#endif
#if defined(QUILLON_HAS_AVX512)
    if (set == LaneSet::avx512) return __builtin_cpu_supports("avx512f") != 0;
#endif
    // A set the build lacks ends here, even if the processor supports it.
    return false;
}

LaneSetList runnableLaneSets() noexcept {
    const LaneSetList built = builtLaneSets();
    // Never ends up empty: built.sets[0] is ownPairs, which processorRuns accepts without a probe.
    LaneSetList runnable{{built.sets[0], built.sets[0], built.sets[0]}, 0};
    for (int i = 0; i < built.count; ++i)
        if (processorRuns(built.sets[i])) runnable.sets[runnable.count++] = built.sets[i];
    return runnable;
}

LaneSet chooseLaneSet(LaneSet limit) noexcept {
    const LaneSetList built = builtLaneSets();
    // Walks down from the widest, relying on the enum's order. With sse2, avx2 and avx512 built
    // and a limit of avx2, avx512 is skipped and avx2 is probed. Index 0 is the unconditional
    // fallback, so a limit of plain still yields sse2 there.
    for (int i = built.count - 1; i > 0; --i)
        if (built.sets[i] <= limit && processorRuns(built.sets[i])) return built.sets[i];
    return built.sets[0];
}

// Does not probe the processor: pass a set that processorRuns accepts, as chooseLaneSet returns. A
// set not built gets the baseline kernel.
StretchKernel stretchKernel(LaneSet set) noexcept {
#if defined(QUILLON_HAS_AVX512)
    if (set == LaneSet::avx512) return avx512::processStretch;
#endif
#if defined(QUILLON_HAS_AVX2)
    if (set == LaneSet::avx2) return avx2::processStretch;
#endif
    (void)set;
    return baseline::processStretch;
}

}  // namespace quillon
