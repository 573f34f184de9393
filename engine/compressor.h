// The band-split compressor: stageCount passes, each splitting its input into ten
// golden-ratio bands with nine sections, weighting them, and scaling the running sum
// after every stage by a level read from per-column windows. Both channels run
// together, one per lane.
//
// Scheduling. A column's window phase grows by the frame's speed once per pass and
// never depends on the signal, so the passes in which a window closes are known ahead.
// Between two closes every level, and so every stage's scaling factor, follows from
// the phase alone: pass r of frame n needs only pass r-1 of frame n and row r's
// memories from frame n-1. The passes between two closes (a run, which may start and
// end inside a frame) are computed in one of three ways, by length:
// - a long run as a pipeline: the passes are cut into groups, and group d works on
//   frame j-d while group 0 takes frame j;
// - a short run over a few frames as side-by-side chains: each frame's passes in
//   order, every frame one pass behind the one before where their passes meet;
// - a run within one frame (or with one pass per frame) pass by pass.
// Each keeps the levels and factors off the chain of sections and accumulator. The
// closing pass itself (a window closes in either channel) runs alone in the plain
// order, since it needs every earlier window sum; when both channels close it moves
// the windows on without choices. The sums are added in the plain order too: a run's
// contributions wait in scratch until every earlier pass has added its own.
// A run whose level totals provably stay below 100 (boundedRun) takes quiet stages
// without the minimum of the scaling factor, and carries its total doubled, as a
// closing pass does while its windows stay clear of the subnormal range
// (closeDoublable): either leaves the level's halving out.
// Column phases that differ within a channel (only a state written from outside) take
// the plain order for the whole stretch.
#pragma once

#include <algorithm>
#include <cstring>

#include "engine/block.h"
#include "engine/lanes.h"
#include "engine/state.h"

namespace quillon {

constexpr int chunkFrames = 256;    // frames processed per stretch of a block
constexpr int maxPassGroups = 5;    // frames in flight in a pipelined run (wide registers)
constexpr int laneGroups = 4;       // frames in flight with one group per register
constexpr int pipelineUpdates = 2;  // shortest run worth a pipeline, in frames' worth of passes
constexpr int maxChains = 5;        // frames of a short run whose pass chains run side by side
constexpr int chainUpdates = 4;     // short runs are shorter than this, in frames' worth of passes
// Rows of window contributions kept for the frames in flight: groups × passes.
constexpr int contributionRows = 4 * bandRows;

// Per-block constants in lanes.
struct CompressorLanes {
    Lanes coeff[bandStages];
    Lanes rest[bandStages];  // 1 - coeff
    Lanes gain[bandCount];
};

inline CompressorLanes compressorLanes(const BlockValues& b, const double* bandGain) {
    CompressorLanes c{};
    for (int k = 0; k < bandStages; ++k) {
        c.coeff[k] = broadcast(b.stageCoeff[k]);
        c.rest[k] = broadcast(1.0 - b.stageCoeff[k]);
    }
    for (int k = 0; k < bandCount; ++k) c.gain[k] = broadcast(bandGain[k]);
    return c;
}

struct alignas(16) CompressorScratch {
    // |acc'| of each stage of the frames in flight (row slot × passes + r), waiting to
    // be weighted by the frame's speed and added to the window sums in pass order.
    double contribution[contributionRows][bandStages][channelCount]{};
    // Rows (strided as the state's) and a contribution sink for the group slots that
    // have no pass to run.
    double spareMain[bandStages][2][channelCount]{};
    double spareDelta[bandStages][2][channelCount]{};
    double spareContribution[bandStages][channelCount]{};
    // Window phase before each frame of the current run.
    double phaseIn[chunkFrames][channelCount]{};
};

// Twice the B-spline level through the last three finished windows at phase phi.
inline Lanes windowLevelTwice(Lanes o, Lanes m, Lanes n, Lanes phi, Lanes restPhi) {
    return ((o * restPhi + phi * m) * restPhi + m) + (n * phi + restPhi * m) * phi;
}

// Section k of a pass on input x: its memories in the pass's rows read, stepped and
// written back; returns its output.
__attribute__((always_inline)) inline Lanes rowSection(double* mainRow, double* deltaRow, int k,
                                                       Lanes x, const CompressorLanes& c) {
    Lanes main = loadLanes(mainRow + k * bandStride);
    Lanes delta = loadLanes(deltaRow + k * bandStride);
    const Lanes y = lowpassStep(c.coeff[k], c.rest[k], x, main, delta);
    storeLanes(mainRow + k * bandStride, main);
    storeLanes(deltaRow + k * bandStride, delta);
    return y;
}

// The B-spline level through the last three finished windows at phase phi.
inline Lanes windowLevel(Lanes o, Lanes m, Lanes n, Lanes phi, Lanes restPhi) {
    return windowLevelTwice(o, m, n, phi, restPhi) * broadcast(0.5);
}

// A run is bounded when its level totals provably stay below 100, so the share
// total * 0.01 stays below 1 and the scaling factor 1 - fmin(share, 1) is 1 - share.
// Bounded stages then carry the total doubled, which leaves out both the minimum and
// the level's halving: halving is exact and commutes with rounding while every value
// stays normal or zero, so the doubled total is exactly twice the plain one, and
// (2t) * (0.01 / 2) is the same product as t * 0.01.
constexpr double halfHundredth = 0.01 * 0.5;  // exact: a power of two apart
// Windows at least this large (or 0) keep every product, level and total of a pass
// normal, which doubling the total needs.
constexpr double normalWindow = 0x1p-800;

// Whether a run may take the bounded stages. Every level of a quiet pass lies between
// 0 and the largest of its column's three windows (its weights are those of a convex
// combination while the phase lies in 0..1), so a frame's total stays below totalIn
// plus passes times the sum of the columns' largest windows; the check leaves a wide
// margin for rounding. Every window value must be 0 or at least 2^-800 and the run's
// first phase at least 2^-60 (later ones only grow, speeds being positive), which keeps
// every product, level and total of the run normal or zero; a NaN or a negative value
// fails.
inline bool boundedRun(const EngineState& s, Lanes totalIn, Lanes phaseIn, double firstSpeed,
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
                largest = std::max(largest, v);
            }
            columns = columns + largest;
        }
        if (!(total + passes * columns < 99.0)) return false;
    }
    return true;
}

// One pass of one frame in the plain order: each column's phase advances, its window
// closes when the phase passes 1, and the level total grows stage by stage.
inline Lanes compressPass(EngineState& s, int r, Lanes x, Lanes& total, Lanes speed,
                          const CompressorLanes& c) {
    const Lanes one = broadcast(1.0);
    const Lanes zero = broadcast(0.0);
    Lanes acc = zero;
    Lanes y = x;
    double* const mainRow = bandRow(s.bandMain, r);
    double* const deltaRow = bandRow(s.bandDelta, r);
    for (int k = 0; k < bandStages; ++k) {
        y = rowSection(mainRow, deltaRow, k, x, c);
        const Lanes band = (x - y) * c.gain[k] + acc;

        Lanes phase = loadLanes(s.windowPhase[k]) + speed;
        Lanes sum = absolute(band) * speed + loadLanes(s.windowSum[k]);
        Lanes old = loadLanes(s.windowOld[k]);
        Lanes mid = loadLanes(s.windowMid[k]);
        Lanes newest = loadLanes(s.windowNew[k]);
        const Lanes closes = greater(phase, one);
        phase = select(closes, phase - one, phase);
        old = select(closes, mid, old);
        mid = select(closes, newest, mid);
        newest = select(closes, sum, newest);
        sum = select(closes, zero, sum);
        storeLanes(s.windowPhase[k], phase);
        storeLanes(s.windowSum[k], sum);
        storeLanes(s.windowOld[k], old);
        storeLanes(s.windowMid[k], mid);
        storeLanes(s.windowNew[k], newest);

        total = windowLevel(old, mid, newest, phase, one - phase) + total;
        acc = (one - minimum(total * broadcast(0.01), one)) * band;
        x = y;
    }
    return y * c.gain[bandCount - 1] + acc;
}

// One pass of one frame in which no window closes, in the plain order, for columns in
// step: every column's phase is phase (already advanced by this pass), the finished
// windows stay as they are, so the levels and scaling factors need nothing of the
// signal and only the sections and the accumulator remain on the chain.
inline Lanes quietPass(EngineState& s, int r, Lanes x, Lanes& total, Lanes speed, Lanes phase,
                       const CompressorLanes& c) {
    const Lanes one = broadcast(1.0);
    const Lanes restPhase = one - phase;
    Lanes acc = broadcast(0.0);
    Lanes y = x;
    double* const mainRow = bandRow(s.bandMain, r);
    double* const deltaRow = bandRow(s.bandDelta, r);
#pragma GCC unroll 9
    for (int k = 0; k < bandStages; ++k) {
        y = rowSection(mainRow, deltaRow, k, x, c);
        const Lanes band = (x - y) * c.gain[k] + acc;
        storeLanes(s.windowSum[k], absolute(band) * speed + loadLanes(s.windowSum[k]));
        const Lanes level = windowLevel(loadLanes(s.windowOld[k]), loadLanes(s.windowMid[k]),
                                        loadLanes(s.windowNew[k]), phase, restPhase);
        total = level + total;
        acc = (one - minimum(total * broadcast(0.01), one)) * band;
        x = y;
    }
    return y * c.gain[bandCount - 1] + acc;
}

// Whether a window closes in both channels at this phase.
inline bool closesInBoth(Lanes phase) { return allLanes(greater(phase, broadcast(1.0))); }

// Whether a closing pass may carry its total doubled, as a bounded run's stages do (the
// factor's minimum stays: the new window is not known ahead). The level through the
// windows after the close is at least the middle one, today's newest: while every
// newest window is at least 2^-800 and the middle windows and the sums are not
// negative, every level and total of the pass is normal, so doubling them is exact; an
// overflow to infinity in the doubled total happens only where the plain share is far
// past 1 anyway, and the total never falls back within a frame. Checked in full when a
// stretch starts; each close then checks the windows it makes newest and middle, since
// the sums restart from 0 and grow by |band| × speed. (A NaN that enters the sums later
// reaches both forms alike.)
inline bool closeDoublable(const EngineState& s) {
    for (int k = 0; k < bandStages; ++k)
        for (int ch = 0; ch < channelCount; ++ch)
            if (!(s.windowNew[k][ch] >= normalWindow) || !(s.windowMid[k][ch] >= 0.0) ||
                !(s.windowSum[k][ch] >= 0.0))
                return false;
    return true;
}

// compressPass for a pass in which every column's window closes in both channels, the
// columns in step at phase before the pass: the windows move on without a choice, so
// only the arithmetic of the close stays on the chain. Doubled (closeDoublable): the
// total is carried doubled through the pass, which takes the level's halving off the
// chain.
// doublable is left telling whether the next close may be doubled.
template <bool Doubled>
inline Lanes closingPass(EngineState& s, int r, Lanes x, Lanes& totalIn, Lanes speed, Lanes phase,
                         const CompressorLanes& c, bool& doublable) {
    const Lanes one = broadcast(1.0);
    Lanes total = Doubled ? totalIn + totalIn : totalIn;
    Lanes least = broadcast(1.0);  // the smallest new and middle window (minpd passes a NaN by)
    const Lanes after = (phase + speed) - one;
    const Lanes restAfter = one - after;
    Lanes acc = broadcast(0.0);
    Lanes y = x;
    double* const mainRow = bandRow(s.bandMain, r);
    double* const deltaRow = bandRow(s.bandDelta, r);
#pragma GCC unroll 9
    for (int k = 0; k < bandStages; ++k) {
        y = rowSection(mainRow, deltaRow, k, x, c);
        const Lanes band = (x - y) * c.gain[k] + acc;
        const Lanes old = loadLanes(s.windowMid[k]);
        const Lanes mid = loadLanes(s.windowNew[k]);
        const Lanes newest = absolute(band) * speed + loadLanes(s.windowSum[k]);
        storeLanes(s.windowPhase[k], after);
        storeLanes(s.windowSum[k], broadcast(0.0));
        storeLanes(s.windowOld[k], old);
        storeLanes(s.windowMid[k], mid);
        storeLanes(s.windowNew[k], newest);
        least = minimum(newest, minimum(mid, least));
        if constexpr (Doubled)
            total = windowLevelTwice(old, mid, newest, after, restAfter) + total;
        else
            total = windowLevel(old, mid, newest, after, restAfter) + total;
        // The factor 1 - fmin(share, 1) is 1 - share while the share is below 1 in both
        // channels, and 0 once it is 1 or more (or NaN) in both: the level total stays
        // below 100 in a moderate signal, and once past it stays there for the rest of
        // the frame (levels are not negative). Taken on a branch, which the processor
        // predicts, the minimum leaves the chain of the close, and a factor of 0 leaves
        // the level out of it altogether.
        const Lanes share = total * broadcast(Doubled ? halfHundredth : 0.01);
        const Lanes below = greater(one, share);
        if (allLanes(below))
            acc = (one - share) * band;
        else if (!anyLane(below))
            acc = broadcast(0.0) * band;
        else
            acc = (one - minimum(share, one)) * band;
        x = y;
    }
    totalIn = Doubled ? total * broadcast(0.5) : total;
    doublable = !anyLane(greater(broadcast(normalWindow), least));
    return y * c.gain[bandCount - 1] + acc;
}

inline Lanes compressFrame(EngineState& s, Lanes x, Lanes speed, int passes,
                           const CompressorLanes& c) {
    Lanes total = broadcast(0.0);
    for (int r = 0; r < passes; ++r) x = compressPass(s, r, x, total, speed, c);
    return x;
}

// Where a run starts and ends inside its frames: a close cuts a frame in two, the
// passes before it ending one run and the passes after it starting the next.
struct RunEdges {
    int firstPass = 0;  // the first frame runs passes firstPass..
    int lastEnd = 0;    // the last frame runs passes ..lastEnd-1
    Lanes total{};      // in: the first frame's level total so far; out: the last frame's
    int begin(int frame) const { return frame == 0 ? firstPass : 0; }
    int end(int frame, int frames, int passes) const {
        return frame == frames - 1 ? lastEnd : passes;
    }
};

// One stage of a pass in which no window closes: the section, the band's contribution to
// its window, the level and the scaling of the next band; in, acc and total carry along
// the pass. Every form of a quiet pass (side by side, pipelined, the wide pipeline's odd
// group) runs its stages through this. Bounded: total is carried doubled (boundedRun).
template <bool Bounded>
__attribute__((always_inline)) inline void quietStage(int k, double* mainRow, double* deltaRow,
                                                      double* sink, const CompressorLanes& c,
                                                      Lanes o, Lanes m, Lanes n, Lanes& in,
                                                      Lanes& acc, Lanes& total, Lanes phase,
                                                      Lanes restPhase) {
    const Lanes one = broadcast(1.0);
    const Lanes y = rowSection(mainRow, deltaRow, k, in, c);
    const Lanes band = (in - y) * c.gain[k] + acc;
    storeLanes(sink, absolute(band));
    if constexpr (Bounded) {
        total = windowLevelTwice(o, m, n, phase, restPhase) + total;
        acc = (one - total * broadcast(halfHundredth)) * band;
    } else {
        total = windowLevel(o, m, n, phase, restPhase) + total;
        acc = (one - minimum(total * broadcast(0.01), one)) * band;
    }
    in = y;
}

// A short run over a few frames: each frame walks its passes as a chain of its
// own, and pass p of a frame needs only pass p of the frame before (its row's
// memories), so the chains run side by side, stage by stage interleaved, each frame
// one pass behind the one before where their passes meet. The window contributions
// wait in scratch, in the plain order of the passes, until the run is done.
struct QuietChain {
    Lanes x, total, phase, speed;
    int begin, end, offset;  // passes begin..end-1, pass p in step p + offset
    int firstRow;            // its first pass's row of contributions
};

template <int N, bool Bounded>
inline void quietStep(EngineState& s, CompressorScratch& sc, QuietChain* const (&chain)[N],
                      const int (&pass)[N], const CompressorLanes& c) {
    const Lanes one = broadcast(1.0);
    double* mainRow[N];
    double* deltaRow[N];
    double(*sink[N])[channelCount];
    Lanes in[N], acc[N], total[N], phase[N], restPhase[N];
    for (int i = 0; i < N; ++i) {
        QuietChain& q = *chain[i];
        mainRow[i] = bandRow(s.bandMain, pass[i]);
        deltaRow[i] = bandRow(s.bandDelta, pass[i]);
        sink[i] = sc.contribution[q.firstRow + pass[i] - q.begin];
        in[i] = q.x;
        acc[i] = broadcast(0.0);
        total[i] = q.total;
        phase[i] = q.phase + q.speed;
        restPhase[i] = one - phase[i];
    }
    for (int k = 0; k < bandStages; ++k) {
        const Lanes o = loadLanes(s.windowOld[k]);
        const Lanes m = loadLanes(s.windowMid[k]);
        const Lanes n = loadLanes(s.windowNew[k]);
        for (int i = 0; i < N; ++i)
            quietStage<Bounded>(k, mainRow[i], deltaRow[i], sink[i][k], c, o, m, n, in[i], acc[i],
                                total[i], phase[i], restPhase[i]);
    }
    for (int i = 0; i < N; ++i) {
        QuietChain& q = *chain[i];
        q.x = in[i] * c.gain[bandCount - 1] + acc[i];
        q.total = total[i];
        q.phase = phase[i];
    }
}

// The run's frames (2 to maxChains) from x, with the run's edges; phaseIn[f] is the common phase
// before frame f's first pass of the run.
template <bool Bounded>
inline void compressShortRun(EngineState& s, CompressorScratch& sc, Lanes* x, const double* speed,
                             const double (*phaseIn)[channelCount], int frames, int passes,
                             RunEdges& edges, const CompressorLanes& c) {
    QuietChain chain[maxChains];
    int rows = 0, steps = 0;
    for (int f = 0; f < frames; ++f) {
        QuietChain& q = chain[f];
        q.x = x[f];
        q.total = f == 0 ? edges.total : broadcast(0.0);
        q.phase = loadLanes(phaseIn[f]);
        q.speed = broadcast(speed[f]);
        q.begin = edges.begin(f);
        q.end = edges.end(f, frames, passes);
        q.offset = f == 0   ? -q.begin
                   : f == 1 ? std::max(1 - chain[0].begin, 0)
                            : chain[f - 1].offset + 1;
        q.firstRow = rows;
        rows += q.end - q.begin;
        steps = std::max(steps, q.end + q.offset);
    }
    for (int t = 0; t < steps; ++t) {
        QuietChain* live[maxChains];
        int pass[maxChains];
        int n = 0;
        for (int f = 0; f < frames; ++f) {
            const int p = t - chain[f].offset;
            if (p < chain[f].begin || p >= chain[f].end) continue;
            live[n] = &chain[f];
            pass[n] = p;
            ++n;
        }
        switch (n) {
        case 1: quietStep<1, Bounded>(s, sc, {live[0]}, {pass[0]}, c); break;
        case 2: quietStep<2, Bounded>(s, sc, {live[0], live[1]}, {pass[0], pass[1]}, c); break;
        case 3:
            quietStep<3, Bounded>(s, sc, {live[0], live[1], live[2]}, {pass[0], pass[1], pass[2]},
                                  c);
            break;
        case 4:
            quietStep<4, Bounded>(s, sc, {live[0], live[1], live[2], live[3]},
                                  {pass[0], pass[1], pass[2], pass[3]}, c);
            break;
        case 5:
            quietStep<5, Bounded>(s, sc, {live[0], live[1], live[2], live[3], live[4]},
                                  {pass[0], pass[1], pass[2], pass[3], pass[4]}, c);
            break;
        default: break;
        }
    }
    // The contributions |acc'| × speed in the plain order of the passes.
    Lanes sum[bandStages];
    for (int k = 0; k < bandStages; ++k) sum[k] = loadLanes(s.windowSum[k]);
    for (int f = 0; f < frames; ++f) {
        const Lanes frameSpeed = chain[f].speed;
        for (int row = chain[f].firstRow; row < chain[f].firstRow + chain[f].end - chain[f].begin;
             ++row)
            for (int k = 0; k < bandStages; ++k)
                sum[k] = loadLanes(sc.contribution[row][k]) * frameSpeed + sum[k];
        x[f] = chain[f].x;
    }
    for (int k = 0; k < bandStages; ++k) storeLanes(s.windowSum[k], sum[k]);
    edges.total = chain[frames - 1].total;
}

// A run of frames in which no window closes, pipelined over Groups groups of
// perGroup passes (Groups × perGroup >= passes; slots past the last pass idle).
// phaseIn[f] is the (common) window phase before frame f.
template <int Groups, bool Bounded>
void compressQuietRun(EngineState& s, CompressorScratch& sc, Lanes* x, const double* speed,
                      const double (*phaseIn)[channelCount], int frames, int passes, int perGroup,
                      RunEdges& edges, const CompressorLanes& c) {
    const Lanes one = broadcast(1.0);
    const Lanes zero = broadcast(0.0);
    // What each group carries for its frame: the pass input, the level total so far,
    // the window phase and the frame's speed.
    Lanes carryX[Groups], carryTotal[Groups], carryPhase[Groups], carrySpeed[Groups];
    int frameOf[Groups];  // -1 while the group has no frame
    int slotOf[Groups];   // where the frame's contributions wait
    for (int d = 0; d < Groups; ++d) {
        carryX[d] = carryTotal[d] = carryPhase[d] = carrySpeed[d] = zero;
        frameOf[d] = -1;
        slotOf[d] = 0;
    }
    int nextSlot = 0;

    for (int step = 0; step < frames + Groups - 1; ++step) {
        for (int d = Groups - 1; d > 0; --d) {
            carryX[d] = carryX[d - 1];
            carryTotal[d] = carryTotal[d - 1];
            carryPhase[d] = carryPhase[d - 1];
            carrySpeed[d] = carrySpeed[d - 1];
            frameOf[d] = frameOf[d - 1];
            slotOf[d] = slotOf[d - 1];
        }
        if (step < frames) {
            frameOf[0] = step;
            slotOf[0] = nextSlot * passes;
            nextSlot = nextSlot + 1 == Groups ? 0 : nextSlot + 1;
            carryX[0] = x[step];
            carryTotal[0] = step == 0 ? edges.total : zero;
            carryPhase[0] = loadLanes(phaseIn[step]);
            carrySpeed[0] = broadcast(speed[step]);
        } else {
            frameOf[0] = -1;
            carryX[0] = carryTotal[0] = carryPhase[0] = carrySpeed[0] = zero;
        }
        // An idle group's spare row restarts from zero, so it never decays into
        // subnormal values.
        // The passes each group runs in this step: its own rows, within its frame's edges.
        int passBegin[Groups], passEnd[Groups];
        for (int d = 0; d < Groups; ++d) {
            passBegin[d] = 0;
            passEnd[d] = -1;
            if (frameOf[d] < 0) continue;
            passBegin[d] = std::max(d * perGroup, edges.begin(frameOf[d]));
            passEnd[d] = std::min((d + 1) * perGroup, edges.end(frameOf[d], frames, passes));
        }
        for (int d = 0; d < Groups; ++d) {
            if (frameOf[d] >= 0) continue;
            for (int k = 0; k < bandStages; ++k) {
                storeLanes(sc.spareMain[k][0], zero);
                storeLanes(sc.spareDelta[k][0], zero);
            }
        }

        for (int p = 0; p < perGroup; ++p) {
            double* mainRow[Groups];
            double* deltaRow[Groups];
            double(*sink[Groups])[channelCount];
            bool live[Groups];
            Lanes in[Groups], acc[Groups], total[Groups], phase[Groups], restPhase[Groups];
            for (int d = 0; d < Groups; ++d) {
                const int r = d * perGroup + p;
                live[d] = r >= passBegin[d] && r < passEnd[d];
                mainRow[d] = live[d] ? bandRow(s.bandMain, r) : &sc.spareMain[0][0][0];
                deltaRow[d] = live[d] ? bandRow(s.bandDelta, r) : &sc.spareDelta[0][0][0];
                sink[d] = live[d] ? sc.contribution[slotOf[d] + r] : sc.spareContribution;
                in[d] = carryX[d];
                acc[d] = zero;
                total[d] = carryTotal[d];
                phase[d] = carryPhase[d] + carrySpeed[d];
                restPhase[d] = one - phase[d];
            }
            for (int k = 0; k < bandStages; ++k) {
                const Lanes o = loadLanes(s.windowOld[k]);
                const Lanes m = loadLanes(s.windowMid[k]);
                const Lanes n = loadLanes(s.windowNew[k]);
                for (int d = 0; d < Groups; ++d)
                    quietStage<Bounded>(k, mainRow[d], deltaRow[d], sink[d][k], c, o, m, n, in[d],
                                        acc[d], total[d], phase[d], restPhase[d]);
            }
            for (int d = 0; d < Groups; ++d) {
                if (!live[d]) continue;
                carryX[d] = in[d] * c.gain[bandCount - 1] + acc[d];
                carryTotal[d] = total[d];
                carryPhase[d] = phase[d];
            }
        }

        // The frame leaving the last group is done: its output, then its window
        // contributions |acc'| × speed in pass order.
        const int done = frameOf[Groups - 1];
        if (done < 0) continue;
        x[done] = carryX[Groups - 1];
        const double(*const slot)[bandStages][channelCount] = sc.contribution + slotOf[Groups - 1];
        if (done == frames - 1) edges.total = carryTotal[Groups - 1];
        const Lanes frameSpeed = broadcast(speed[done]);
        Lanes sum[bandStages];
        for (int k = 0; k < bandStages; ++k) sum[k] = loadLanes(s.windowSum[k]);
        const int endPass = edges.end(done, frames, passes);
        for (int r = edges.begin(done); r < endPass; ++r) {
            for (int k = 0; k < bandStages; ++k)
                sum[k] = loadLanes(slot[r][k]) * frameSpeed + sum[k];
        }
        for (int k = 0; k < bandStages; ++k) storeLanes(s.windowSum[k], sum[k]);
    }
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

// A pipelined run on wider registers, when the processor has them: defined in
// compressor_wide.h, returns false when it did not run.
bool compressQuietRunWider(EngineState& s, CompressorScratch& sc, Lanes* x, const double* speed,
                           const double (*phaseIn)[channelCount], int frames, int passes,
                           RunEdges& edges, const CompressorLanes& c, bool bounded);

// A run of at least two frames: side by side (chains) or pipelined.
template <bool Bounded>
inline void compressRun(EngineState& s, CompressorScratch& sc, Lanes* x, const double* speed,
                        const double (*phaseIn)[channelCount], int frames, int passes, bool chains,
                        bool wide, RunEdges& edges, const CompressorLanes& c) {
    if (chains) {
        compressShortRun<Bounded>(s, sc, x, speed, phaseIn, frames, passes, edges, c);
        return;
    }
    if (wide && compressQuietRunWider(s, sc, x, speed, phaseIn, frames, passes, edges, c, Bounded))
        return;
    const int perGroup = (passes + laneGroups - 1) / laneGroups;
    switch ((passes + perGroup - 1) / perGroup) {
    case 1:
        compressQuietRun<1, Bounded>(s, sc, x, speed, phaseIn, frames, passes, perGroup, edges, c);
        break;
    case 2:
        compressQuietRun<2, Bounded>(s, sc, x, speed, phaseIn, frames, passes, perGroup, edges, c);
        break;
    case 3:
        compressQuietRun<3, Bounded>(s, sc, x, speed, phaseIn, frames, passes, perGroup, edges, c);
        break;
    default:
        compressQuietRun<4, Bounded>(s, sc, x, speed, phaseIn, frames, passes, perGroup, edges, c);
        break;
    }
}

// The compressor over one stretch of frames, in place. wide: use the AVX2 pipeline.
// final(n) is called before each closing pass with frames 0..n-1 done (all their
// passes), so that later stages take them up while the close's chain is in flight; in
// program order that work then lies before the close rather than between the close and
// the passes that wait for it.
template <class Final>
inline void compressFrames(EngineState& s, CompressorScratch& sc, Lanes* x, const double* speed,
                           int frames, int passes, const CompressorLanes& c, bool wide,
                           Final&& final) {
    if (passes <= 0 || frames <= 0) return;
    if (!phasesInStep(s)) {
        for (int f = 0; f < frames; ++f)
            x[f] = compressFrame(s, x[f], broadcast(speed[f]), passes, c);
        return;
    }
    const Lanes one = broadcast(1.0);
    const Lanes zero = broadcast(0.0);
    bool doublable = closeDoublable(s);  // whether the next close may carry its total doubled
    int f = 0;                           // the frame, and the pass within it, where work resumes
    int firstPass = 0;
    Lanes total = zero;  // that frame's level total so far
    // That frame's value so far, in a register: where windows close every few passes,
    // a store to x and the load back would lie between every two passes of the chain.
    Lanes current = x[0];
    int finished = 0;
    while (f < frames) {
        // Walk the phases ahead to the next pass in which a window closes.
        Lanes phase = loadLanes(s.windowPhase[0]);
        int closeFrame = -1, closePass = 0;
        for (int g = f, r = firstPass; g < frames && closeFrame < 0; ++g, r = 0) {
            storeLanes(sc.phaseIn[g], phase);
            const Lanes step = broadcast(speed[g]);
            for (; r < passes; ++r) {
                const Lanes next = phase + step;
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
            if (bounded) {
                edges.total = total + total;
                compressRun<true>(s, sc, x + f, speed + f, sc.phaseIn + f, count, passes, chains,
                                  wide, edges, c);
                total = edges.total * broadcast(0.5);
            } else {
                compressRun<false>(s, sc, x + f, speed + f, sc.phaseIn + f, count, passes, chains,
                                   wide, edges, c);
                total = edges.total;
            }
            for (int k = 0; k < bandStages; ++k) storeLanes(s.windowPhase[k], phase);
            current = x[last];
        } else {
            // Within one frame: pass by pass, the phases walked again.
            Lanes walked = loadLanes(s.windowPhase[0]);
            const auto frameRun = [&](int g, int begin, Lanes value) {
                const int endPass = g == last ? edges.lastEnd : passes;
                const Lanes step = broadcast(speed[g]);
                for (int r = begin; r < endPass; ++r) {
                    walked = walked + step;
                    value = quietPass(s, r, value, total, step, walked, c);
                }
                x[g] = value;
                return value;
            };
            current = frameRun(f, firstPass, current);
            for (int g = f + 1; g <= last; ++g) {
                total = zero;
                current = frameRun(g, 0, x[g]);
            }
            for (int k = 0; k < bandStages; ++k) storeLanes(s.windowPhase[k], walked);
        }
        if (closeFrame < 0) break;
        final(finished);
        // The closing pass, in the plain order: it needs every earlier window sum.
        const Lanes closeSpeed = broadcast(speed[closeFrame]);
        if (closesInBoth(phase + closeSpeed))
            current = doublable ? closingPass<true>(s, closePass, current, total, closeSpeed, phase,
                                                    c, doublable)
                                : closingPass<false>(s, closePass, current, total, closeSpeed,
                                                     phase, c, doublable);
        else {
            current = compressPass(s, closePass, current, total, closeSpeed, c);
            doublable = closeDoublable(s);
        }
        x[closeFrame] = current;
        finished = closePass + 1 < passes ? closeFrame : closeFrame + 1;
        if (closePass + 1 < passes) {
            f = closeFrame;
            firstPass = closePass + 1;
        } else {
            f = closeFrame + 1;
            firstPass = 0;
            total = zero;
            if (f < frames) current = x[f];
        }
    }
}

}  // namespace quillon
