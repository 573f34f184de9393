// The compressor's schedule over one stretch of frames: which passes run together, and in
// which form. A column's window phase grows by the frame's speed once per pass and never
// depends on the signal, so the passes in which a window closes are known ahead. The
// passes between two closes (a run, compressor_run.h) are computed in one of three ways,
// by length:
// - a long run as a pipeline across frames (compressor_pipeline.h);
// - a short run over a few frames as side-by-side chains (compressor_chains.h);
// - a run within one frame (or with one pass per frame) pass by pass (quietPass).
// Each keeps the levels and factors off the chain of sections and accumulator. The
// closing pass itself (a window closes in either channel) runs alone in the plain order
// (compressor_plain.h), since it needs every earlier window sum; when both channels close
// it moves the windows on without choices. The sums are added in the plain order too: a
// run's contributions wait in scratch until every earlier pass has added its own.
// A run whose level totals provably stay below 100 (boundedRun) takes quiet stages
// without the minimum of the scaling factor, and carries its total doubled, as a closing
// pass does while its windows stay clear of the subnormal range (closeDoublable): either
// leaves the level's halving out. Column phases that differ within a channel (only a
// state written from outside) take the plain order for the whole stretch.
#pragma once

#include <cstring>

#include "engine/compressor_chains.h"
#include "engine/compressor_pipeline.h"
#include "engine/compressor_plain.h"

namespace quillon::QUILLON_ISA {

// A compiler barrier between two passes that touch the same window sums: without it gcc
// keeps each pass's last memories in stack slots and stores them again after the loop.
QUILLON_ALWAYS_INLINE void memoryStep() { asm volatile("" ::: "memory"); }

constexpr int pipelineUpdates = 2;  // shortest run worth a pipeline, in frames' worth of passes
constexpr int chainUpdates = 4;     // short runs are shorter than this, in frames' worth of passes

// Whether a run may take the bounded stages. Every level of a quiet pass lies between
// 0 and the largest of its column's three windows (its weights are those of a convex
// combination while the phase lies in 0..1), so a frame's total stays below totalIn
// plus passes times the sum of the columns' largest windows; the check leaves a wide
// margin for rounding. Every window value must be 0 or at least 2^-800 and the run's
// first phase at least 2^-60 (later ones only grow, speeds being positive), which keeps
// every product, level and total of the run normal or zero; a NaN or a negative value
// fails.
inline bool boundedRun(const EngineState& s, Pair totalIn, Pair phaseIn, double firstSpeed,
                       int passes) {
    const double in[2][channelCount] = {{leftLane(totalIn), rightLane(totalIn)},
                                        {leftLane(phaseIn), rightLane(phaseIn)}};
    for (int ch = 0; ch < channelCount; ++ch) {
        const double total = in[0][ch];
        if (!(total >= 0.0) || !(in[1][ch] + firstSpeed >= 0x1p-60)) return false;
        double columns = 0.0;
        for (int k = 0; k < bandStages; ++k) {
            double largest = 0.0;
            for (const double v : {s.windowOld[k][ch], s.windowMid[k][ch], s.windowNew[k][ch]}) {
                if (!(v >= normalWindow || v == 0.0)) return false;
                if (v > largest) largest = v;
            }
            columns = columns + largest;
        }
        if (!(total + passes * columns < 99.0)) return false;
    }
    return true;
}

// True when, in each channel, the nine columns' phases are the same bits. They start
// equal and every pass moves them alike; only a state written from outside differs.
inline bool phasesInStep(const EngineState& s) {
    for (int k = 1; k < bandStages; ++k) {
        for (int ch = 0; ch < channelCount; ++ch) {
            const double a = s.windowPhase[0][ch];
            const double b = s.windowPhase[k][ch];
            if (std::memcmp(&a, &b, sizeof a) != 0) return false;
        }
    }
    return true;
}

// A run of at least two frames: side by side (chains) or pipelined.
template <class Wide, bool Bounded>
inline void compressRun(const Run& run, bool chains) {
    if (chains)
        compressShortRun<Wide, Bounded>(run);
    else
        compressLongRun<Wide, Bounded>(run);
}

// The compressor over one stretch of frames, in place; the pipelines take registers of
// Wide. final(n) is called before each closing pass with frames 0..n-1 done (all their
// passes), so that later stages take them up while the close's chain is in flight; in
// program order that work then lies before the close rather than between the close and
// the passes that wait for it.
template <class Wide, class Final>
inline void compressFrames(EngineState& s, CompressorScratch& sc, double (*x)[channelCount],
                           const double* speed, int frames, int passes, const CompressorWidths& c,
                           Final&& final) {
    if (passes <= 0 || frames <= 0) return;
    if (!phasesInStep(s)) {
        for (int f = 0; f < frames; ++f)
            storeLanes(x[f],
                       plainFrame(s, loadLanes(x[f]), broadcastPair(speed[f]), passes, c.pair));
        return;
    }
    const Pair one = broadcastPair(1.0);
    const Pair zero = broadcastPair(0.0);
    bool doublable = closeDoublable(s);  // whether the next close may carry its total doubled
    int f = 0;                           // the frame, and the pass within it, where work resumes
    int firstPass = 0;
    Pair total = zero;  // that frame's level total so far
    // That frame's value so far, in a register: where windows close every few passes,
    // a store to x and the load back would lie between every two passes of the chain.
    Pair current = loadLanes(x[0]);
    int finished = 0;
    while (f < frames) {
        // Walk the phases ahead to the next pass in which a window closes.
        Pair phase = loadLanes(s.windowPhase[0]);
        int closeFrame = -1, closePass = 0;
        for (int g = f, r = firstPass; g < frames && closeFrame < 0; ++g, r = 0) {
            storeLanes(sc.phaseIn[g], phase);
            const Pair step = broadcastPair(speed[g]);
            for (; r < passes; ++r) {
                const Pair next = phase + step;
                if (anyLane(greater(next, one))) {
                    closeFrame = g;
                    closePass = r;
                    break;
                }
                phase = next;
            }
        }
        const int last = closeFrame >= 0 ? closeFrame : frames - 1;
        RunEdges edges;
        edges.firstPass = firstPass;
        edges.lastEnd = closeFrame >= 0 ? closePass : passes;
        edges.total = total;
        const int count = last - f + 1;
        const int updates = (count - 1) * passes - firstPass + edges.lastEnd;
        // A single pass per frame has nothing to overlap: each frame needs the last.
        const bool chains = passes >= 2 && count >= 2 && count <= maxChains &&
                            updates <= contributionRows && updates < chainUpdates * passes;
        if (chains || (passes >= 2 && updates >= pipelineUpdates * passes)) {
            // A run of two frames' worth of passes or more pays for the check.
            const bool bounded = updates >= 2 * passes &&
                                 boundedRun(s, total, loadLanes(sc.phaseIn[f]), speed[f], passes);
            const Run run{s, sc, x + f, speed + f, sc.phaseIn + f, count, passes, edges, c};
            if (bounded) {
                edges.total = total + total;
                compressRun<Wide, true>(run, chains);
                total = edges.total * broadcastPair(0.5);
            } else {
                compressRun<Wide, false>(run, chains);
                total = edges.total;
            }
            for (int k = 0; k < bandStages; ++k) storeLanes(s.windowPhase[k], phase);
            current = loadLanes(x[last]);
        } else {
            // Within one frame: pass by pass, the phases walked again.
            Pair walked = loadLanes(s.windowPhase[0]);
            const auto frameRun = [&](int g, int begin, Pair value) {
                const int endPass = g == last ? edges.lastEnd : passes;
                const Pair step = broadcastPair(speed[g]);
                for (int r = begin; r < endPass; ++r) {
                    walked = walked + step;
                    value = quietPass(s, r, value, total, step, walked, c.pair);
                    memoryStep();
                }
                storeLanes(x[g], value);
                return value;
            };
            current = frameRun(f, firstPass, current);
            for (int g = f + 1; g <= last; ++g) {
                total = zero;
                current = frameRun(g, 0, loadLanes(x[g]));
            }
            for (int k = 0; k < bandStages; ++k) storeLanes(s.windowPhase[k], walked);
        }
        if (closeFrame < 0) break;
        final(finished);
        // The closing pass, in the plain order: it needs every earlier window sum.
        const Pair closeSpeed = broadcastPair(speed[closeFrame]);
        if (closesInBoth(phase + closeSpeed))
            current = doublable ? closingPass<true>(s, closePass, current, total, closeSpeed, phase,
                                                    c.pair, doublable)
                                : closingPass<false>(s, closePass, current, total, closeSpeed,
                                                     phase, c.pair, doublable);
        else {
            current = plainPass(s, closePass, current, total, closeSpeed, c.pair);
            doublable = closeDoublable(s);
        }
        storeLanes(x[closeFrame], current);
        finished = closePass + 1 < passes ? closeFrame : closeFrame + 1;
        if (closePass + 1 < passes) {
            f = closeFrame;
            firstPass = closePass + 1;
        } else {
            f = closeFrame + 1;
            firstPass = 0;
            total = zero;
            if (f < frames) current = loadLanes(x[f]);
        }
    }
}

}  // namespace quillon::QUILLON_ISA
