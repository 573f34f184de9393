// A short run over a few frames as side-by-side chains: each frame walks its passes as a
// chain of its own, and pass p of a frame needs only pass p of the frame before (its
// row's memories), so the chains run side by side, stage by stage interleaved, each
// frame one pass behind the one before where their passes meet. The window
// contributions wait in scratch, in the plain order of the passes, until the run is done.
#pragma once

#include <type_traits>

#include "engine/compressor_run.h"

namespace quillon::QUILLON_ISA {

struct QuietChain {
    Pair x, total, phase, speed;
    int begin, end, offset;  // passes begin..end-1, pass p in step p + offset
    int firstRow;            // its first pass's row of contributions
};

// The pairs of Groups<V>::count chains side by side in one register, and back.
QUILLON_ALWAYS_INLINE Pair chainsTogether(const Pair* p, Pair) { return p[0]; }
QUILLON_ALWAYS_INLINE void chainsApart(Pair v, Pair* p) { p[0] = v; }
#if defined(__AVX2__)
QUILLON_ALWAYS_INLINE Quad chainsTogether(const Pair* p, Quad) {
    return Groups<Quad>::combine(p[0], p[1]);
}
QUILLON_ALWAYS_INLINE void chainsApart(Quad v, Pair* p) {
    p[0] = Groups<Quad>::low(v);
    p[1] = Groups<Quad>::high(v);
}
#endif
#if defined(__AVX512F__)
QUILLON_ALWAYS_INLINE Oct chainsTogether(const Pair* p, Oct) {
    return Groups<Oct>::combine(chainsTogether(p, Quad{}), chainsTogether(p + 2, Quad{}));
}
QUILLON_ALWAYS_INLINE void chainsApart(Oct v, Pair* p) {
    chainsApart(Groups<Oct>::low(v), p);
    chainsApart(Groups<Oct>::high(v), p + 2);
}
#endif

// Count chains of a step, each group of a register of V one chain: their rows, their
// carries, and their stage k.
template <class V, int Count, bool Bounded>
struct ChainPart {
    using G = Groups<V>;
    static constexpr int per = G::count;
    static constexpr int registers = Count / per;
    static_assert(Count % per == 0, "whole registers");
    GroupRows<V> rows[registers > 0 ? registers : 1];
    QuietCarry<V> w[registers > 0 ? registers : 1];

    QUILLON_ALWAYS_INLINE void begin(const Run& run, QuietChain* const* chain, const int* pass) {
        for (int q = 0; q < registers; ++q) {
            Pair x[per], total[per], phase[per], speed[per];
            for (int g = 0; g < per; ++g) {
                const int i = q * per + g;
                const QuietChain& chainI = *chain[i];
                rows[q].main[g] = bandRow(run.s.bandMain, pass[i]);
                rows[q].delta[g] = bandRow(run.s.bandDelta, pass[i]);
                rows[q].sink[g] =
                    &run.sc.contribution[chainI.firstRow + pass[i] - chainI.begin][0][0];
                x[g] = chainI.x;
                total[g] = chainI.total;
                phase[g] = chainI.phase;
                speed[g] = chainI.speed;
            }
            w[q] = beginQuietPass(chainsTogether(x, V{}), chainsTogether(total, V{}),
                                  chainsTogether(phase, V{}), chainsTogether(speed, V{}));
        }
    }
    QUILLON_ALWAYS_INLINE void stage(const Run& run, int k) {
        if constexpr (registers > 0) {
            const EngineState& s = run.s;
            const V o = G::repeat(s.windowOld[k]);
            const V m = G::repeat(s.windowMid[k]);
            const V n = G::repeat(s.windowNew[k]);
            for (int q = 0; q < registers; ++q)
                groupStage<false, Bounded>(k, rows[q], run.c.of<V>(), o, m, n, w[q]);
        }
    }
    QUILLON_ALWAYS_INLINE void end(const Run& run, QuietChain* const* chain) {
        for (int q = 0; q < registers; ++q) {
            Pair x[per], total[per], phase[per];
            chainsApart(passOutput(run.c.of<V>(), w[q].in, w[q].acc), x);
            chainsApart(w[q].total, total);
            chainsApart(w[q].phase, phase);
            for (int g = 0; g < per; ++g) {
                QuietChain& chainI = *chain[q * per + g];
                chainI.x = x[g];
                chainI.total = total[g];
                chainI.phase = phase[g];
            }
        }
    }
};

// The next narrower register, a pair at the least.
template <class V>
using NarrowerChains = std::conditional_t<std::is_void_v<typename Narrower<V>::Type>, Pair,
                                          typename Narrower<V>::Type>;

// One step: the N chains live in it run their pass (pass[i] for chain i) side by side,
// as many to a register of V as it holds, those left over in the next narrower register
// and a pair; all in one loop over the stages, so that the chains' passes overlap. Their
// passes are distinct, so are their rows and their contributions.
template <class V, int N, bool Bounded>
inline void chainStep(const Run& run, QuietChain* const* chain, const int* pass) {
    using Next = NarrowerChains<V>;
    constexpr int wide = N / Groups<V>::count * Groups<V>::count;
    constexpr int next = (N - wide) / Groups<Next>::count * Groups<Next>::count;
    constexpr int pairs = N - wide - next;
    ChainPart<V, wide, Bounded> a;
    ChainPart<Next, next, Bounded> b;
    ChainPart<Pair, pairs, Bounded> c;
    a.begin(run, chain, pass);
    b.begin(run, chain + wide, pass + wide);
    c.begin(run, chain + wide + next, pass + wide + next);
    for (int k = 0; k < bandStages; ++k) {
        a.stage(run, k);
        b.stage(run, k);
        c.stage(run, k);
    }
    a.end(run, chain);
    b.end(run, chain + wide);
    c.end(run, chain + wide + next);
}

// The run's frames (2 to maxChains) side by side, as many chains to a register of Wide as
// it holds: the chains' passes are independent, so a wide register does the work of
// several chains in one instruction (the runs between two closes are short wherever
// windows close often, and most of the compressor's time is in them there).
template <class Wide, bool Bounded>
inline void compressShortRun(const Run& run) {
    const RunEdges& edges = run.edges;
    QuietChain chain[maxChains];
    int rows = 0, steps = 0;
    for (int f = 0; f < run.frames; ++f) {
        QuietChain& q = chain[f];
        q.x = loadLanes(run.x[f]);
        q.total = f == 0 ? edges.total : broadcastPair(0.0);
        q.phase = loadLanes(run.phaseIn[f]);
        q.speed = broadcastPair(run.speed[f]);
        q.begin = edges.begin(f);
        q.end = edges.end(f, run.frames, run.passes);
        q.offset = f == 0   ? -q.begin
                   : f == 1 ? (1 - chain[0].begin > 0 ? 1 - chain[0].begin : 0)
                            : chain[f - 1].offset + 1;
        q.firstRow = rows;
        rows += q.end - q.begin;
        if (q.end + q.offset > steps) steps = q.end + q.offset;
    }
    for (int t = 0; t < steps; ++t) {
        QuietChain* live[maxChains];
        int pass[maxChains];
        int n = 0;
        for (int f = 0; f < run.frames; ++f) {
            const int p = t - chain[f].offset;
            if (p < chain[f].begin || p >= chain[f].end) continue;
            live[n] = &chain[f];
            pass[n] = p;
            ++n;
        }
        switch (n) {
        case 1: chainStep<Wide, 1, Bounded>(run, live, pass); break;
        case 2: chainStep<Wide, 2, Bounded>(run, live, pass); break;
        case 3: chainStep<Wide, 3, Bounded>(run, live, pass); break;
        case 4: chainStep<Wide, 4, Bounded>(run, live, pass); break;
        case 5: chainStep<Wide, 5, Bounded>(run, live, pass); break;
        default: break;
        }
    }
    // The contributions |acc'| × speed in the plain order of the passes.
    for (int f = 0; f < run.frames; ++f) {
        const QuietChain& q = chain[f];
        addContributions<Wide>(&run.s.windowSum[0][0], &run.sc.contribution[q.firstRow][0][0], 0,
                               q.end - q.begin, run.speed[f]);
        storeLanes(run.x[f], q.x);
    }
    run.edges.total = chain[run.frames - 1].total;
}

}  // namespace quillon::QUILLON_ISA
