// The compressor's passes one frame at a time, on a pair (the two channels of the frame):
// the plain order, in which any column's window may close in either channel; a quiet
// pass with every column in step; and a pass in which every window closes in both
// channels. The schedule (compressor_schedule.h) takes these where its runs end.
#pragma once

#include "engine/compressor_stage.h"

namespace quillon::QUILLON_ISA {

// Section k of pass r on input x: the row's memories read, stepped and written back.
QUILLON_ALWAYS_INLINE Pair rowSection(double* mainRow, double* deltaRow, int k, Pair x,
                                      const CompressorConstants<Pair>& c) {
    Pair main = loadLanes(mainRow + k * bandStride);
    Pair delta = loadLanes(deltaRow + k * bandStride);
    const Pair y = section(c.coeff[k], c.rest[k], x, main, delta);
    storeLanes(mainRow + k * bandStride, main);
    storeLanes(deltaRow + k * bandStride, delta);
    return y;
}

// One pass of one frame in the plain order: each column's phase advances, its window
// closes when the phase passes 1, and the level total grows stage by stage.
inline Pair plainPass(EngineState& s, int r, Pair x, Pair& total, Pair speed,
                      const CompressorConstants<Pair>& c) {
    const Pair one = broadcastPair(1.0);
    const Pair zero = broadcastPair(0.0);
    Pair acc = zero;
    Pair y = x;
    double* const mainRow = bandRow(s.bandMain, r);
    double* const deltaRow = bandRow(s.bandDelta, r);
    for (int k = 0; k < bandStages; ++k) {
        y = rowSection(mainRow, deltaRow, k, x, c);
        const Pair band = bandOf(x, y, c.gain[k], acc);

        Pair phase = loadLanes(s.windowPhase[k]) + speed;
        Pair sum = absolute(band) * speed + loadLanes(s.windowSum[k]);
        Pair old = loadLanes(s.windowOld[k]);
        Pair mid = loadLanes(s.windowMid[k]);
        Pair newest = loadLanes(s.windowNew[k]);
        const Pair closes = greater(phase, one);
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
        acc = scaleFactor(total) * band;
        x = y;
    }
    return passOutput(c, y, acc);
}

// Every pass of one frame in the plain order.
inline Pair plainFrame(EngineState& s, Pair x, Pair speed, int passes,
                       const CompressorConstants<Pair>& c) {
    Pair total = broadcastPair(0.0);
    for (int r = 0; r < passes; ++r) x = plainPass(s, r, x, total, speed, c);
    return x;
}

// One pass of one frame in which no window closes, for columns in step: every column's
// phase is phase (already advanced by this pass), the finished windows stay as they are,
// so the levels and scaling factors need nothing of the signal and only the sections and
// the accumulator remain on the chain.
inline Pair quietPass(EngineState& s, int r, Pair x, Pair& total, Pair speed, Pair phase,
                      const CompressorConstants<Pair>& c) {
    QuietCarry<Pair> w{x, broadcastPair(0.0), total, phase, broadcastPair(1.0) - phase};
    double* const mainRow = bandRow(s.bandMain, r);
    double* const deltaRow = bandRow(s.bandDelta, r);
#pragma GCC unroll 9
    for (int k = 0; k < bandStages; ++k) {
        const Pair y = rowSection(mainRow, deltaRow, k, w.in, c);
        const Pair band =
            quietStage<false>(c, k, y, loadLanes(s.windowOld[k]), loadLanes(s.windowMid[k]),
                              loadLanes(s.windowNew[k]), w);
        storeLanes(s.windowSum[k], absolute(band) * speed + loadLanes(s.windowSum[k]));
    }
    total = w.total;
    return passOutput(c, w.in, w.acc);
}

// Whether a window closes in both channels at this phase.
inline bool closesInBoth(Pair phase) { return allLanes(greater(phase, broadcastPair(1.0))); }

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

// plainPass for a pass in which every column's window closes in both channels, the
// columns in step at phase before the pass: the windows move on without a choice, so
// only the arithmetic of the close stays on the chain. Doubled (closeDoublable): the
// total is carried doubled through the pass, which takes the level's halving off the
// chain. doublable is left telling whether the next close may be doubled.
template <bool Doubled>
inline Pair closingPass(EngineState& s, int r, Pair x, Pair& totalIn, Pair speed, Pair phase,
                        const CompressorConstants<Pair>& c, bool& doublable) {
    const Pair one = broadcastPair(1.0);
    Pair total = Doubled ? totalIn + totalIn : totalIn;
    Pair least = broadcastPair(1.0);  // the smallest new and middle window (minpd passes a NaN by)
    const Pair after = (phase + speed) - one;
    const Pair restAfter = one - after;
    Pair acc = broadcastPair(0.0);
    Pair y = x;
    double* const mainRow = bandRow(s.bandMain, r);
    double* const deltaRow = bandRow(s.bandDelta, r);
#pragma GCC unroll 9
    for (int k = 0; k < bandStages; ++k) {
        y = rowSection(mainRow, deltaRow, k, x, c);
        const Pair band = bandOf(x, y, c.gain[k], acc);
        const Pair old = loadLanes(s.windowMid[k]);
        const Pair mid = loadLanes(s.windowNew[k]);
        const Pair newest = absolute(band) * speed + loadLanes(s.windowSum[k]);
        storeLanes(s.windowPhase[k], after);
        storeLanes(s.windowSum[k], broadcastPair(0.0));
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
        const Pair share = total * broadcastPair(Doubled ? halfShare : levelShare);
        const Pair below = greater(one, share);
        if (allLanes(below))
            acc = (one - share) * band;
        else if (!anyLane(below))
            acc = broadcastPair(0.0) * band;
        else
            acc = (one - minimum(share, one)) * band;
        x = y;
    }
    totalIn = Doubled ? total * broadcastPair(0.5) : total;
    doublable = !anyLane(greater(broadcastPair(normalWindow), least));
    return passOutput(c, y, acc);
}

}  // namespace quillon::QUILLON_ISA
