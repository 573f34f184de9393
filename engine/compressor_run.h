// What every form of a compressor run works on. A run is the passes between two closes:
// no window closes inside it, so every level and scaling factor in it follows from the
// phases alone. It may start and end inside a frame: a close cuts a frame in two, the
// passes before it ending one run and the passes after it starting the next.
#pragma once

#include <type_traits>

#include "engine/compressor_stage.h"
#include "engine/lanes_x86.h"
#include "engine/scratch.h"

namespace quillon::QUILLON_ISA {

struct RunEdges {
    int firstPass = 0;  // the first frame runs passes firstPass..
    int lastEnd = 0;    // the last frame runs passes ..lastEnd-1
    Pair total{};       // in: the first frame's level total so far; out: the last frame's
    int begin(int frame) const { return frame == 0 ? firstPass : 0; }
    int end(int frame, int frames, int passes) const {
        return frame == frames - 1 ? lastEnd : passes;
    }
};

// The compressor's per-block constants in every lane type of this unit.
struct CompressorWidths {
    CompressorConstants<Pair> pair;
#if defined(__AVX2__)
    CompressorConstants<Quad> quad;
#endif
#if defined(__AVX512F__)
    CompressorConstants<Oct> oct;
#endif
    CompressorWidths(const BlockValues& b, const double* bandGain)
        : pair(compressorConstants<Pair>(b, bandGain))
#if defined(__AVX2__)
          ,
          quad(compressorConstants<Quad>(b, bandGain))
#endif
#if defined(__AVX512F__)
          ,
          oct(compressorConstants<Oct>(b, bandGain))
#endif
    {
    }
    template <class V>
    const CompressorConstants<V>& of() const;
};

template <>
inline const CompressorConstants<Pair>& CompressorWidths::of<Pair>() const {
    return pair;
}
#if defined(__AVX2__)
template <>
inline const CompressorConstants<Quad>& CompressorWidths::of<Quad>() const {
    return quad;
}
#endif
#if defined(__AVX512F__)
template <>
inline const CompressorConstants<Oct>& CompressorWidths::of<Oct>() const {
    return oct;
}
#endif

// One run: its frames (the samples, in place, and their speeds), the common window phase
// before each frame's first pass of the run, and its edges.
struct Run {
    EngineState& s;
    CompressorScratch& sc;
    double (*x)[channelCount];
    const double* speed;
    const double (*phaseIn)[channelCount];
    int frames;
    int passes;
    RunEdges& edges;
    const CompressorWidths& c;
};

// Adds one frame's contributions |acc'| of passes begin..end-1 (rows of bandStages pairs
// from rows on), weighted by its speed, to the window sums in pass order: the sums of
// the columns from From on in registers of V, the columns left over in narrower ones.
template <class V, int From = 0>
QUILLON_ALWAYS_INLINE void addContributions(double* sums, const double* rows, int begin, int end,
                                            double speed) {
    using G = Groups<V>;
    constexpr int width = 2 * G::count;
    constexpr int all = bandStages * channelCount;
    constexpr int count = (all - From) / width;
    if constexpr (count > 0) {
        V sum[count];
        const V frameSpeed = G::broadcast(speed);
        for (int i = 0; i < count; ++i) sum[i] = G::load(sums + From + i * width);
        const double* row = rows + begin * all;
        for (int r = begin; r < end; ++r, row += all)
            for (int i = 0; i < count; ++i)
                sum[i] = G::load(row + From + i * width) * frameSpeed + sum[i];
        for (int i = 0; i < count; ++i) G::store(sums + From + i * width, sum[i]);
    }
    constexpr int rest = From + count * width;
    if constexpr (rest < all)
        addContributions<typename Narrower<V>::Type, rest>(sums, rows, begin, end, speed);
}

}  // namespace quillon::QUILLON_ISA
