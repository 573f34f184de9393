// The band-split compressor's stage, over any lane type. A pass splits its input into ten
// golden-ratio bands with nine sections; stage k takes band k out of what the sections
// before left (bandOf), adds its column's window level to the pass's level total and
// scales the next band by 1 - fmin(total * levelShare, 1). The window levels follow from
// the window phase alone, which never depends on the signal; so in a pass in which no
// window closes (a quiet pass) a stage needs nothing of the signal but its input, and
// every schedule of the compressor (compressor_schedule.h) runs its quiet passes through
// quietStage, one group of a register or several.
#pragma once

#include "engine/block.h"
#include "engine/lanes.h"
#include "engine/lanes_x86.h"
#include "engine/section.h"
#include "engine/state.h"

#define QUILLON_ALWAYS_INLINE inline __attribute__((always_inline))

namespace quillon::QUILLON_ISA {

// Pass r's first stage; stage k lies k * bandStride doubles further.
inline double* bandRow(BandMemories& m, int r) { return &m[r / 2][0][r % 2][0]; }

// Per-block constants in lanes of V, the same in every pair.
template <class V>
struct CompressorConstants {
    V coeff[bandStages];
    V rest[bandStages];  // 1 - coeff
    V gain[bandCount];
};

template <class V>
inline CompressorConstants<V> compressorConstants(const BlockValues& b, const double* bandGain) {
    CompressorConstants<V> c{};
    for (int k = 0; k < bandStages; ++k) {
        c.coeff[k] = broadcast<V>(b.stageCoeff[k]);
        c.rest[k] = broadcast<V>(1.0 - b.stageCoeff[k]);
    }
    for (int k = 0; k < bandCount; ++k) c.gain[k] = broadcast<V>(bandGain[k]);
    return c;
}

// Twice the B-spline level through the last three finished windows at phase phi.
template <class V>
QUILLON_ALWAYS_INLINE V windowLevelTwice(V o, V m, V n, V phi, V restPhi) {
    return ((o * restPhi + phi * m) * restPhi + m) + (n * phi + restPhi * m) * phi;
}

template <class V>
QUILLON_ALWAYS_INLINE V windowLevel(V o, V m, V n, V phi, V restPhi) {
    return windowLevelTwice(o, m, n, phi, restPhi) * broadcast<V>(0.5);
}

// Band k: what section k took out of its input x (y is its output), weighted, plus the
// band before it as the level scaled it.
template <class V>
QUILLON_ALWAYS_INLINE V bandOf(V x, V y, V gain, V acc) {
    return (x - y) * gain + acc;
}

// The share of the level total that scales the next band away: the factor is
// 1 - fmin(total * levelShare, 1).
constexpr double levelShare = 0.01;
// A run is bounded when its level totals provably stay below 100, so the share stays
// below 1 and the factor is 1 - share. Bounded stages then carry the total doubled,
// which leaves out both the minimum and the level's halving: halving is exact and
// commutes with rounding while every value stays normal or zero, so the doubled total
// is exactly twice the plain one, and (2t) * (levelShare / 2) is the product t * levelShare.
constexpr double halfShare = levelShare * 0.5;  // exact: a power of two apart
// Windows at least this large (or 0) keep every product, level and total of a pass
// normal, which doubling the total needs.
constexpr double normalWindow = 0x1p-800;

template <class V>
QUILLON_ALWAYS_INLINE V scaleFactor(V total) {
    const V one = broadcast<V>(1.0);
    return one - minimum(total * broadcast<V>(levelShare), one);
}

// The pass's output: the last section's output, weighted, plus the last scaled band.
template <class V>
QUILLON_ALWAYS_INLINE V passOutput(const CompressorConstants<V>& c, V y, V acc) {
    return y * c.gain[bandCount - 1] + acc;
}

// What a quiet pass carries from stage to stage: the input of the next section, the
// scaled band, the level total and the pass's phase with its rest (1 - phase).
template <class V>
struct QuietCarry {
    V in, acc, total, phase, restPhase;
};

// The carry at a pass's start: the pass input x, the total so far, the phase before
// the pass and the frame's speed.
template <class V>
QUILLON_ALWAYS_INLINE QuietCarry<V> beginQuietPass(V x, V total, V phaseBefore, V speed) {
    const V phase = phaseBefore + speed;
    return {x, broadcast<V>(0.0), total, phase, broadcast<V>(1.0) - phase};
}

// One stage of a quiet pass after its section (y is the section's output): the band,
// the level and the scaling of the next band. Returns the band, whose magnitude is its
// window's contribution. Bounded: total is carried doubled (see halfShare).
template <bool Bounded, class V>
QUILLON_ALWAYS_INLINE V quietStage(const CompressorConstants<V>& c, int k, V y, V o, V m, V n,
                                   QuietCarry<V>& w) {
    const V band = bandOf(w.in, y, c.gain[k], w.acc);
    if constexpr (Bounded) {
        w.total = windowLevelTwice(o, m, n, w.phase, w.restPhase) + w.total;
        w.acc = (broadcast<V>(1.0) - w.total * broadcast<V>(halfShare)) * band;
    } else {
        w.total = windowLevel(o, m, n, w.phase, w.restPhase) + w.total;
        w.acc = scaleFactor(w.total) * band;
    }
    w.in = y;
    return band;
}

// Where the groups of a register run their pass: each group's row of main and delta
// memories (its first stage) and its row of contributions.
template <class V>
struct GroupRows {
    double* main[Groups<V>::count];
    double* delta[Groups<V>::count];
    double* sink[Groups<V>::count];
};

// Stage k of a quiet pass for every group of a register; o, m and n are the column's
// windows in every group. Paired: the groups' rows lie side by side as the memories pair
// passes (group 2i's row at an even pass, 2i+1's the next), so wide loads serve them.
template <bool Paired, bool Bounded, class V>
QUILLON_ALWAYS_INLINE void groupStage(int k, const GroupRows<V>& rows,
                                      const CompressorConstants<V>& c, V o, V m, V n,
                                      QuietCarry<V>& w) {
    using G = Groups<V>;
    const int at = k * bandStride;
    V main = Paired ? G::gatherPaired(rows.main, at) : G::gather(rows.main, at);
    V delta = Paired ? G::gatherPaired(rows.delta, at) : G::gather(rows.delta, at);
    const V y = section(c.coeff[k], c.rest[k], w.in, main, delta);
    if (Paired) {
        G::scatterPaired(rows.main, at, main);
        G::scatterPaired(rows.delta, at, delta);
    } else {
        G::scatter(rows.main, at, main);
        G::scatter(rows.delta, at, delta);
    }
    const V band = quietStage<Bounded>(c, k, y, o, m, n, w);
    G::scatter(rows.sink, k * channelCount, absolute(band));
}

}  // namespace quillon::QUILLON_ISA
