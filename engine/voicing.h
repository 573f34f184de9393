// After the compressor: the sine saturator and the two speaker chains, a low cut that
// subtracts its sections' weighted outputs and a high cut that returns its last section.
//
// Scheduling. Section i at frame n needs only section i-1 at frame n and its own
// memories from frame n-1, so the two chains, low cut then high cut, run as one
// pipeline over a stretch of frames: in step j, section i works on frame j-i. The
// sections of one step are independent of each other; each hands its output (and, in
// the low cut, the running result) to the next section through a carry slot. Their
// memories and carry slots lie side by side, so neighbouring sections share a register:
// a quad takes two, an oct four, and the sections left over go to narrower registers.
#pragma once

#include <cmath>
#include <type_traits>

#include "engine/block.h"
#include "engine/lanes_x86.h"
#include "engine/scratch.h"
#include "engine/section.h"
#include "engine/state.h"

namespace quillon::QUILLON_ISA {

inline double saturate(double x) { return std::sin(x); }

// The speaker constants in lanes of V, and those of every narrower register.
template <class V, class Next = typename Narrower<V>::Type>
struct VoicingConstants {
    V lowCoeff, lowRest, lowWeight, highCoeff, highRest;
    VoicingConstants<Next> narrower;
};
template <class V>
struct VoicingConstants<V, void> {
    V lowCoeff, lowRest, lowWeight, highCoeff, highRest;
};

// The block's speaker constants, for registers of V and narrower.
template <class V>
inline VoicingConstants<V> voicingConstants(const BlockValues& b) {
    using G = Groups<V>;
    VoicingConstants<V> c{};
    c.lowCoeff = G::broadcast(b.lowCutCoeff);
    c.lowRest = G::broadcast(1.0 - b.lowCutCoeff);
    c.lowWeight = G::broadcast(b.lowCutWeight);
    c.highCoeff = G::broadcast(b.highCutCoeff);
    c.highRest = G::broadcast(1.0 - b.highCutCoeff);
    using Next = typename Narrower<V>::Type;
    if constexpr (!std::is_void_v<Next>) c.narrower = voicingConstants<Next>(b);
    return c;
}

// Sections whose memories lie side by side from main and delta on: runs them on x and
// keeps their new memories.
template <class V>
QUILLON_ALWAYS_INLINE V speakerSection(V a, V rest, V x, double* main, double* delta) {
    using G = Groups<V>;
    V m = G::load(main);
    V d = G::load(delta);
    const V y = section(a, rest, x, m, d);
    G::store(main, m);
    G::store(delta, d);
    return y;
}

// High-cut sections h.. (as many as V holds), on the frames the pipeline gives them this
// step: updates their memories and leaves their outputs in the carries of the sections
// after them.
template <class V>
QUILLON_ALWAYS_INLINE void highCutSections(EngineState& s, VoicingScratch& v,
                                           const VoicingConstants<V>& c, int h) {
    using G = Groups<V>;
    const V y = speakerSection(c.highCoeff, c.highRest, G::load(v.highIn[h]), s.speakerHighMain[h],
                               s.speakerHighDelta[h]);
    G::store(v.highIn[h + 1], y);
}

// Low-cut sections i.. likewise; each also takes its weighted output off the running result.
template <class V>
QUILLON_ALWAYS_INLINE void lowCutSections(EngineState& s, VoicingScratch& v,
                                          const VoicingConstants<V>& c, int i) {
    using G = Groups<V>;
    const V y = speakerSection(c.lowCoeff, c.lowRest, G::load(v.lowIn[i]), s.speakerLowMain[i],
                               s.speakerLowDelta[i]);
    const V result = G::load(v.lowResult[i]) - c.lowWeight * y;
    G::store(v.lowIn[i + 1], y);
    G::store(v.lowResult[i + 1], result);
}

// Sections top down to bottom of one chain, last first, so that each reads the carry its
// predecessor left in the previous step: as many at a time as V holds, the rest in
// narrower registers.
template <bool High, class V>
QUILLON_ALWAYS_INLINE void chainSections(EngineState& s, VoicingScratch& v,
                                         const VoicingConstants<V>& c, int top, int bottom) {
    constexpr int width = Groups<V>::count;
    for (; top - (width - 1) >= bottom; top -= width) {
        if constexpr (High)
            highCutSections(s, v, c, top - (width - 1));
        else
            lowCutSections(s, v, c, top - (width - 1));
    }
    using Next = typename Narrower<V>::Type;
    if constexpr (!std::is_void_v<Next>)
        if (top >= bottom) chainSections<High>(s, v, c.narrower, top, bottom);
}

// Steps of a stretch's pipeline: step j takes frame j in and finishes frame j - depth + 1
// (without sections, step j only saturates frame j).
inline int voicingSteps(int frames, const BlockValues& b) {
    const int depth = b.lowCutSections + b.highCutSections;
    return depth == 0 ? frames : frames + depth - 1;
}

// Steps [step, until) of the saturator, low cut and high cut over frames x[0..frames),
// in place; step is left at until. Step j reads only frames up to j, so the steps can
// run while the compressor is still on later frames: every frame below until (and
// below frames) must be final when they do.
template <class V>
inline void voiceSteps(EngineState& s, VoicingScratch& v, double (*x)[channelCount], int frames,
                       int& step, int until, const BlockValues& b, const VoicingConstants<V>& c) {
    const int low = b.lowCutSections;
    const int high = b.highCutSections;
    const int depth = low + high;
    for (; step < until; ++step) {
        if (step < frames) {
            x[step][channelLeft] = saturate(x[step][channelLeft]);
            x[step][channelRight] = saturate(x[step][channelRight]);
            if (depth == 0) continue;
            v.lowIn[0][channelLeft] = v.lowResult[0][channelLeft] = x[step][channelLeft];
            v.lowIn[0][channelRight] = v.lowResult[0][channelRight] = x[step][channelRight];
        }
        // The high cut's first section takes the low-cut result that its last
        // section left in the previous step (or, without a low cut, this frame).
        storeLanes(v.highIn[0], loadLanes(v.lowResult[low]));
        const int highTop = high - 1 < step - low ? high - 1 : step - low;
        const int highBottom = step - low - frames + 1 > 0 ? step - low - frames + 1 : 0;
        chainSections<true>(s, v, c, highTop, highBottom);
        const int lowTop = low - 1 < step ? low - 1 : step;
        const int lowBottom = step - frames + 1 > 0 ? step - frames + 1 : 0;
        chainSections<false>(s, v, c, lowTop, lowBottom);
        const int done = step - depth + 1;
        if (done >= 0) storeLanes(x[done], loadLanes(high > 0 ? v.highIn[high] : v.lowResult[low]));
    }
}

}  // namespace quillon::QUILLON_ISA
