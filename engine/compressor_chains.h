// A short run over a few frames as side-by-side chains: each frame walks its passes as a
// chain of its own, and pass p of a frame needs only pass p of the frame before (its
// row's memories), so the chains run side by side, stage by stage interleaved, each
// frame one pass behind the one before where their passes meet. The window
// contributions wait in scratch, in the plain order of the passes, until the run is done.
#pragma once

#include "engine/compressor_run.h"

namespace quillon::QUILLON_ISA {

struct QuietChain {
    Pair x, total, phase, speed;
    int begin, end, offset;  // passes begin..end-1, pass p in step p + offset
    int firstRow;            // its first pass's row of contributions
};

// One step: the N chains live in it run their pass (pass[i] for chain i) side by side.
template <int N, bool Bounded>
inline void chainStep(const Run& run, QuietChain* const (&chain)[N], const int (&pass)[N]) {
    const CompressorConstants<Pair>& c = run.c.pair;
    EngineState& s = run.s;
    GroupRows<Pair> rows[N];
    QuietCarry<Pair> w[N];
    for (int i = 0; i < N; ++i) {
        const QuietChain& q = *chain[i];
        rows[i].main[0] = bandRow(s.bandMain, pass[i]);
        rows[i].delta[0] = bandRow(s.bandDelta, pass[i]);
        rows[i].sink[0] = &run.sc.contribution[q.firstRow + pass[i] - q.begin][0][0];
        w[i] = beginQuietPass(q.x, q.total, q.phase, q.speed);
    }
    for (int k = 0; k < bandStages; ++k) {
        const Pair o = loadLanes(s.windowOld[k]);
        const Pair m = loadLanes(s.windowMid[k]);
        const Pair n = loadLanes(s.windowNew[k]);
        for (int i = 0; i < N; ++i) groupStage<false, Bounded>(k, rows[i], c, o, m, n, w[i]);
    }
    for (int i = 0; i < N; ++i) {
        QuietChain& q = *chain[i];
        q.x = passOutput(c, w[i].in, w[i].acc);
        q.total = w[i].total;
        q.phase = w[i].phase;
    }
}

// The run's frames (2 to maxChains) side by side; Wide: the register the sums take.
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
        case 1: chainStep<1, Bounded>(run, {live[0]}, {pass[0]}); break;
        case 2: chainStep<2, Bounded>(run, {live[0], live[1]}, {pass[0], pass[1]}); break;
        case 3:
            chainStep<3, Bounded>(run, {live[0], live[1], live[2]}, {pass[0], pass[1], pass[2]});
            break;
        case 4:
            chainStep<4, Bounded>(run, {live[0], live[1], live[2], live[3]},
                                  {pass[0], pass[1], pass[2], pass[3]});
            break;
        case 5:
            chainStep<5, Bounded>(run, {live[0], live[1], live[2], live[3], live[4]},
                                  {pass[0], pass[1], pass[2], pass[3], pass[4]});
            break;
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
