// The pipelined compressor run of compressor.h with two groups per AVX2 register: the
// four lanes hold group 2q's left and right and group 2q+1's left and right. Each lane
// still performs exactly the scalar operations of its channel, in their order; only
// the encoding differs. Built for AVX2 alone and chosen at run time when the
// processor has it.
#pragma once

#include "engine/compressor.h"
#include "engine/voicing.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(QUILLON_BASELINE_ONLY)
#include <immintrin.h>
#define QUILLON_HAVE_WIDE 1
#define QUILLON_WIDE __attribute__((target("avx2")))

namespace quillon {

using Quad = __m256d;

constexpr int maxWideGroups =
    maxPassGroups;  // groups in flight: two quads and a group in plain lanes

QUILLON_WIDE inline Quad quadOf(Lanes low, Lanes high) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}
QUILLON_WIDE inline Quad loadQuad(const double* low, const double* high) {
    return quadOf(_mm_load_pd(low), _mm_load_pd(high));
}
QUILLON_WIDE inline Lanes lowHalf(Quad v) { return _mm256_castpd256_pd128(v); }
QUILLON_WIDE inline Lanes highHalf(Quad v) { return _mm256_extractf128_pd(v, 1); }
QUILLON_WIDE inline void storeQuad(double* low, double* high, Quad v) {
    _mm_store_pd(low, lowHalf(v));
    _mm_store_pd(high, highHalf(v));
}
QUILLON_WIDE inline Quad repeatPair(const double* pair) {
    return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(pair));
}
QUILLON_WIDE inline Quad broadcastQuad(double v) { return _mm256_set1_pd(v); }
// As minpd: the second operand where either is NaN, so fmin(a, b) for a non-NaN b.
QUILLON_WIDE inline Quad minimumQuad(Quad a, Quad b) { return _mm256_min_pd(a, b); }
QUILLON_WIDE inline Quad absoluteQuad(Quad a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }

// Moves every group's carry on by one group: quad q takes group 2q-1's lanes low and
// group 2q's high; the entering value goes low in quad 0.
template <int Quads>
QUILLON_WIDE inline void shiftGroups(Quad (&carry)[Quads], Lanes entering) {
    for (int q = Quads - 1; q > 0; --q)
        carry[q] = _mm256_permute2f128_pd(carry[q - 1], carry[q], 0x21);
    carry[0] = quadOf(entering, lowHalf(carry[0]));
}

// All ones in the lanes of the groups that ran the pass.
QUILLON_WIDE inline Quad liveMask(bool low, bool high) {
    const long long l = low ? -1 : 0, h = high ? -1 : 0;
    return _mm256_castsi256_pd(_mm256_set_epi64x(h, h, l, l));
}

struct WideConstants {
    Quad coeff[bandStages], rest[bandStages], gain[bandCount];
};

// Stage k of one pass for the two groups of a quad: their rows (first stage of each),
// their contribution cells, and what they carry from stage to stage. Paired: the two
// rows are a pair, and one wide load or store serves both. Bounded: as quietStage.
template <bool Paired, bool Bounded>
QUILLON_WIDE __attribute__((always_inline)) inline void quadStage(
    int k, double* mainRowA, double* mainRowB, double* deltaRowA, double* deltaRowB, double* sinkA,
    double* sinkB, const WideConstants& w, Quad o, Quad m, Quad n, Quad& in, Quad& acc, Quad& total,
    Quad phase, Quad restPhase) {
    const Quad one = broadcastQuad(1.0);
    double* const mainA = mainRowA + k * bandStride;
    double* const mainB = mainRowB + k * bandStride;
    double* const deltaA = deltaRowA + k * bandStride;
    double* const deltaB = deltaRowB + k * bandStride;
    Quad main = Paired ? _mm256_loadu_pd(mainA) : loadQuad(mainA, mainB);
    Quad delta = Paired ? _mm256_loadu_pd(deltaA) : loadQuad(deltaA, deltaB);
    delta = w.rest[k] * delta + w.coeff[k] * (in - main);
    const Quad restAhead = w.rest[k] * (main + w.coeff[k] * delta);
    const Quad y = w.coeff[k] * in + restAhead;
    main = w.coeff[k] * y + restAhead;
    if (Paired) {
        _mm256_storeu_pd(mainA, main);
        _mm256_storeu_pd(deltaA, delta);
    } else {
        storeQuad(mainA, mainB, main);
        storeQuad(deltaA, deltaB, delta);
    }
    const Quad band = (in - y) * w.gain[k] + acc;
    storeQuad(sinkA, sinkB, absoluteQuad(band));
    const Quad twice =
        ((o * restPhase + phase * m) * restPhase + m) + (n * phase + restPhase * m) * phase;
    if constexpr (Bounded) {
        total = twice + total;
        acc = (one - total * broadcastQuad(halfHundredth)) * band;
    } else {
        total = twice * broadcastQuad(0.5) + total;
        acc = (one - minimumQuad(total * broadcastQuad(0.01), one)) * band;
    }
    in = y;
}

// PairedRows (one pass per group, no idle pass slot): a quad's two groups run passes
// 2q and 2q+1, whose memories lie side by side, so one load and one store serve both
// whenever every group is busy.
template <int Groups, bool PairedRows, bool Bounded>
QUILLON_WIDE void compressQuietRunWide(EngineState& s, CompressorScratch& sc, Lanes* x,
                                       const double* speed, const double (*phaseIn)[channelCount],
                                       int frames, int passes, int perGroup, RunEdges& edges,
                                       const CompressorLanes& c) {
    static_assert(Groups >= 2 && Groups <= maxPassGroups, "groups in flight");
    constexpr int quads = Groups / 2;
    constexpr bool tail = Groups % 2 == 1;  // an odd last group runs in plain lanes
    constexpr int last = Groups - 1;
    const Lanes zero = broadcast(0.0);
    const Quad one = broadcastQuad(1.0);
    WideConstants w;
    for (int k = 0; k < bandStages; ++k) {
        w.coeff[k] = quadOf(c.coeff[k], c.coeff[k]);
        w.rest[k] = quadOf(c.rest[k], c.rest[k]);
    }
    for (int k = 0; k < bandCount; ++k) w.gain[k] = quadOf(c.gain[k], c.gain[k]);
    const Quad* const gain = w.gain;

    // What each group carries for its frame, two groups per quad: the pass input, the
    // level total so far, the window phase and the frame's speed.
    Quad carryX[quads], carryTotal[quads], carryPhase[quads], carrySpeed[quads];
    for (int q = 0; q < quads; ++q)
        carryX[q] = carryTotal[q] = carryPhase[q] = carrySpeed[q] = broadcastQuad(0.0);
    Lanes tailX = zero, tailTotal = zero, tailPhase = zero, tailSpeed = zero;
    int frameOf[Groups];  // -1 while the group has no frame
    int slotOf[Groups];   // where the frame's contributions wait
    for (int d = 0; d < Groups; ++d) frameOf[d] = -1, slotOf[d] = 0;
    int nextSlot = 0;
    // A frame's slot holds a row for every pass slot, the idle ones past the last pass
    // included, so that a step with every group busy needs no choices.
    const int slotRows = Groups * perGroup;
    double* slotMain[Groups * bandRows];
    double* slotDelta[Groups * bandRows];
    Quad slotRan[bandRows][quads];
    bool tailRan[bandRows];
    for (int i = 0; i < slotRows; ++i) {
        slotMain[i] = i < passes ? bandRow(s.bandMain, i) : &sc.spareMain[0][0][0];
        slotDelta[i] = i < passes ? bandRow(s.bandDelta, i) : &sc.spareDelta[0][0][0];
    }
    for (int p = 0; p < perGroup; ++p) {
        for (int q = 0; q < quads; ++q)
            slotRan[p][q] =
                liveMask(2 * q * perGroup + p < passes, (2 * q + 1) * perGroup + p < passes);
        tailRan[p] = last * perGroup + p < passes;
    }

    for (int step = 0; step < frames + Groups - 1; ++step) {
        for (int d = Groups - 1; d > 0; --d) {
            frameOf[d] = frameOf[d - 1];
            slotOf[d] = slotOf[d - 1];
        }
        if constexpr (tail) {
            tailX = highHalf(carryX[quads - 1]);
            tailTotal = highHalf(carryTotal[quads - 1]);
            tailPhase = highHalf(carryPhase[quads - 1]);
            tailSpeed = highHalf(carrySpeed[quads - 1]);
        }
        if (step < frames) {
            frameOf[0] = step;
            slotOf[0] = nextSlot * slotRows;
            nextSlot = nextSlot + 1 == Groups ? 0 : nextSlot + 1;
            shiftGroups(carryX, x[step]);
            shiftGroups(carryTotal, step == 0 ? edges.total : zero);
            shiftGroups(carryPhase, loadLanes(phaseIn[step]));
            shiftGroups(carrySpeed, broadcast(speed[step]));
        } else {
            frameOf[0] = -1;
            shiftGroups(carryX, zero);
            shiftGroups(carryTotal, zero);
            shiftGroups(carryPhase, zero);
            shiftGroups(carrySpeed, zero);
        }

        // Every group busy with every pass of its own: the rows and sinks follow the
        // tables. The first frame, in the last group when the pipeline is first full,
        // may start after that group's first pass, and the last frame, in group 0 when
        // it enters, may end before that group's last.
        const bool steady = step >= Groups - 1 && step < frames &&
                            (edges.firstPass <= (Groups - 1) * perGroup || step > Groups - 1) &&
                            (edges.lastEnd >= perGroup || step < frames - 1);
        // Otherwise the passes each group runs: its own rows, within its frame's edges.
        int passBegin[Groups] = {}, passEnd[Groups] = {};
        if (!steady) {
            for (int d = 0; d < Groups; ++d) {
                passBegin[d] = 0;
                passEnd[d] = -1;
                if (frameOf[d] >= 0) {
                    passBegin[d] = std::max(d * perGroup, edges.begin(frameOf[d]));
                    passEnd[d] =
                        std::min((d + 1) * perGroup, edges.end(frameOf[d], frames, passes));
                    continue;
                }
                // An idle group's spare row restarts from zero, so it never decays into
                // subnormal values.
                for (int k = 0; k < bandStages; ++k) {
                    storeLanes(sc.spareMain[k][0], zero);
                    storeLanes(sc.spareDelta[k][0], zero);
                }
            }
        }
        for (int p = 0; p < perGroup; ++p) {
            double* mainRow[Groups];
            double* deltaRow[Groups];
            double(*sink[Groups])[channelCount];
            Quad ran[quads];
            bool busy[quads];
            bool tailLive = false;
            if (steady) {
                for (int d = 0; d < Groups; ++d) {
                    const int r = d * perGroup + p;
                    mainRow[d] = slotMain[r];
                    deltaRow[d] = slotDelta[r];
                    sink[d] = sc.contribution[slotOf[d] + r];
                }
                for (int q = 0; q < quads; ++q) ran[q] = slotRan[p][q];
                tailLive = tailRan[p];
            } else {
                bool live[Groups];
                for (int d = 0; d < Groups; ++d) {
                    const int r = d * perGroup + p;
                    live[d] = r >= passBegin[d] && r < passEnd[d];
                    mainRow[d] = live[d] ? bandRow(s.bandMain, r) : &sc.spareMain[0][0][0];
                    deltaRow[d] = live[d] ? bandRow(s.bandDelta, r) : &sc.spareDelta[0][0][0];
                    sink[d] = live[d] ? sc.contribution[slotOf[d] + r] : sc.spareContribution;
                }
                for (int q = 0; q < quads; ++q) {
                    ran[q] = liveMask(live[2 * q], live[2 * q + 1]);
                    busy[q] = live[2 * q] || live[2 * q + 1];
                }
                tailLive = live[last];
            }
            Lanes tIn = tailX, tAcc = zero, tTotal = tailTotal, tPhase = tailPhase + tailSpeed;
            const Lanes tRestPhase = lowHalf(one) - tPhase;
            Quad in[quads], acc[quads], total[quads], phase[quads], restPhase[quads];
            for (int q = 0; q < quads; ++q) {
                in[q] = carryX[q];
                acc[q] = broadcastQuad(0.0);
                total[q] = carryTotal[q];
                phase[q] = carryPhase[q] + carrySpeed[q];
                restPhase[q] = one - phase[q];
            }
            // Every group busy: the steady loop. Otherwise a quad or the odd group with
            // no pass to run skips its stages (its carries stay, its rows are spare).
            // The steady loop's nine stages are unrolled: its counter and branches were
            // a twentieth of the pipeline's instructions at the default five passes.
            if (steady) {
#pragma GCC unroll 9
                for (int k = 0; k < bandStages; ++k) {
                    const Quad o = repeatPair(s.windowOld[k]);
                    const Quad m = repeatPair(s.windowMid[k]);
                    const Quad n = repeatPair(s.windowNew[k]);
                    for (int q = 0; q < quads; ++q)
                        quadStage<PairedRows, Bounded>(
                            k, mainRow[2 * q], mainRow[2 * q + 1], deltaRow[2 * q],
                            deltaRow[2 * q + 1], sink[2 * q][k], sink[2 * q + 1][k], w, o, m, n,
                            in[q], acc[q], total[q], phase[q], restPhase[q]);
                    if constexpr (tail)
                        quietStage<Bounded>(k, mainRow[last], deltaRow[last], sink[last][k], c,
                                            lowHalf(o), lowHalf(m), lowHalf(n), tIn, tAcc, tTotal,
                                            tPhase, tRestPhase);
                }
            } else {
                for (int k = 0; k < bandStages; ++k) {
                    const Quad o = repeatPair(s.windowOld[k]);
                    const Quad m = repeatPair(s.windowMid[k]);
                    const Quad n = repeatPair(s.windowNew[k]);
                    for (int q = 0; q < quads; ++q) {
                        if (!busy[q]) continue;
                        quadStage<false, Bounded>(k, mainRow[2 * q], mainRow[2 * q + 1],
                                                  deltaRow[2 * q], deltaRow[2 * q + 1],
                                                  sink[2 * q][k], sink[2 * q + 1][k], w, o, m, n,
                                                  in[q], acc[q], total[q], phase[q], restPhase[q]);
                    }
                    if (tail && tailLive)
                        quietStage<Bounded>(k, mainRow[last], deltaRow[last], sink[last][k], c,
                                            lowHalf(o), lowHalf(m), lowHalf(n), tIn, tAcc, tTotal,
                                            tPhase, tRestPhase);
                }
            }
            for (int q = 0; q < quads; ++q) {
                carryX[q] =
                    _mm256_blendv_pd(carryX[q], in[q] * gain[bandCount - 1] + acc[q], ran[q]);
                carryTotal[q] = _mm256_blendv_pd(carryTotal[q], total[q], ran[q]);
                carryPhase[q] = _mm256_blendv_pd(carryPhase[q], phase[q], ran[q]);
            }
            if (tail && tailLive) {
                tailX = tIn * c.gain[bandCount - 1] + tAcc;
                tailTotal = tTotal;
                tailPhase = tPhase;
            }
        }

        // The frame leaving the last group is done: its output, then its window
        // contributions |acc'| × speed in pass order, column by column in the lanes.
        const int done = frameOf[Groups - 1];
        if (done < 0) continue;
        x[done] = tail ? tailX : highHalf(carryX[quads - 1]);
        if (done == frames - 1) edges.total = tail ? tailTotal : highHalf(carryTotal[quads - 1]);
        const int beginPass = edges.begin(done);
        const int endPass = edges.end(done, frames, passes);
        const double* slot = &sc.contribution[slotOf[Groups - 1] + beginPass][0][0];
        const Quad frameSpeed = broadcastQuad(speed[done]);
        double* sums = &s.windowSum[0][0];
        Quad sum0 = _mm256_loadu_pd(sums), sum1 = _mm256_loadu_pd(sums + 4);
        Quad sum2 = _mm256_loadu_pd(sums + 8), sum3 = _mm256_loadu_pd(sums + 12);
        Lanes sum4 = _mm_load_pd(sums + 16);
        for (int r = beginPass; r < endPass; ++r, slot += bandStages * channelCount) {
            sum0 = _mm256_loadu_pd(slot) * frameSpeed + sum0;
            sum1 = _mm256_loadu_pd(slot + 4) * frameSpeed + sum1;
            sum2 = _mm256_loadu_pd(slot + 8) * frameSpeed + sum2;
            sum3 = _mm256_loadu_pd(slot + 12) * frameSpeed + sum3;
            sum4 = _mm_load_pd(slot + 16) * lowHalf(frameSpeed) + sum4;
        }
        _mm256_storeu_pd(sums, sum0);
        _mm256_storeu_pd(sums + 4, sum1);
        _mm256_storeu_pd(sums + 8, sum2);
        _mm256_storeu_pd(sums + 12, sum3);
        _mm_store_pd(sums + 16, sum4);
    }
}

// Runs the wide pipeline with the number of groups that gives the fewest pass slots
// (groups × passes per group) within the contribution rows; among equals an even count,
// then the most groups: more groups hide more of a pass chain's latency (measured: 5
// groups at the default 5 passes, 4 at 20). Returns false when none fits.
template <bool Bounded>
QUILLON_WIDE inline bool compressQuietRunWide(EngineState& s, CompressorScratch& sc, Lanes* x,
                                              const double* speed,
                                              const double (*phaseIn)[channelCount], int frames,
                                              int passes, RunEdges& edges,
                                              const CompressorLanes& c) {
    int bestGroups = 0, bestPerGroup = 0, bestSlots = 0;
    for (int groups = 2; groups <= maxWideGroups; ++groups) {
        const int perGroup = (passes + groups - 1) / groups;
        const int slots = groups * perGroup;
        if (groups * slots > contributionRows) break;
        // Ties go to whole quads: a group in plain lanes costs more than it hides.
        if (bestGroups == 0 || slots < bestSlots || (slots == bestSlots && groups % 2 == 0)) {
            bestGroups = groups;
            bestPerGroup = perGroup;
            bestSlots = slots;
        }
    }
    // One pass per group and no idle pass slot: every quad's rows are a pair.
    if (bestPerGroup == 1 && bestGroups == passes) {
        switch (bestGroups) {
        case 3:
            compressQuietRunWide<3, true, Bounded>(s, sc, x, speed, phaseIn, frames, passes, 1,
                                                   edges, c);
            return true;
        case 5:
            compressQuietRunWide<5, true, Bounded>(s, sc, x, speed, phaseIn, frames, passes, 1,
                                                   edges, c);
            return true;
        case 2:
            compressQuietRunWide<2, true, Bounded>(s, sc, x, speed, phaseIn, frames, passes, 1,
                                                   edges, c);
            return true;
        case 4:
            compressQuietRunWide<4, true, Bounded>(s, sc, x, speed, phaseIn, frames, passes, 1,
                                                   edges, c);
            return true;
        default: return false;
        }
    }
    switch (bestGroups) {
    case 3:
        compressQuietRunWide<3, false, Bounded>(s, sc, x, speed, phaseIn, frames, passes,
                                                bestPerGroup, edges, c);
        return true;
    case 5:
        compressQuietRunWide<5, false, Bounded>(s, sc, x, speed, phaseIn, frames, passes,
                                                bestPerGroup, edges, c);
        return true;
    case 2:
        compressQuietRunWide<2, false, Bounded>(s, sc, x, speed, phaseIn, frames, passes,
                                                bestPerGroup, edges, c);
        return true;
    case 4:
        compressQuietRunWide<4, false, Bounded>(s, sc, x, speed, phaseIn, frames, passes,
                                                bestPerGroup, edges, c);
        return true;
    default: return false;
    }
}

QUILLON_WIDE inline bool compressQuietRunWide(EngineState& s, CompressorScratch& sc, Lanes* x,
                                              const double* speed,
                                              const double (*phaseIn)[channelCount], int frames,
                                              int passes, RunEdges& edges, const CompressorLanes& c,
                                              bool bounded) {
    return bounded
               ? compressQuietRunWide<true>(s, sc, x, speed, phaseIn, frames, passes, edges, c)
               : compressQuietRunWide<false>(s, sc, x, speed, phaseIn, frames, passes, edges, c);
}

// The speaker pipeline of voicing.h with two neighbouring sections per register: in
// one step sections i and i+1 work on frames j-i and j-i-1, independent of each other,
// and their memories and carries lie side by side. Runs steps [step, until) as
// voiceSteps does.
QUILLON_WIDE inline void voiceStepsWide(EngineState& s, VoicingScratch& v, Lanes* x, int frames,
                                        int& step, int until, const VoicingLanes& c) {
    const int low = c.lowSections;
    const int high = c.highSections;
    const int depth = low + high;
    const Quad lowCoeff = quadOf(c.lowCoeff, c.lowCoeff), lowRest = quadOf(c.lowRest, c.lowRest);
    const Quad lowWeight = quadOf(c.lowWeight, c.lowWeight);
    const Quad highCoeff = quadOf(c.highCoeff, c.highCoeff),
               highRest = quadOf(c.highRest, c.highRest);
    for (; step < until; ++step) {
        if (step < frames) {
            x[step] = lanes(saturate(leftLane(x[step])), saturate(rightLane(x[step])));
            if (depth == 0) continue;
            storeLanes(v.lowIn[0], x[step]);
            storeLanes(v.lowResult[0], x[step]);
        }
        storeLanes(v.highIn[0], loadLanes(v.lowResult[low]));
        const int highTop = std::min(high - 1, step - low);
        const int highBottom = std::max(0, step - low - frames + 1);
        int h = highTop;
        for (; h > highBottom; h -= 2) {  // sections h-1 and h
            Quad main = _mm256_loadu_pd(s.speakerHighMain[h - 1]);
            Quad delta = _mm256_loadu_pd(s.speakerHighDelta[h - 1]);
            const Quad in = _mm256_loadu_pd(v.highIn[h - 1]);
            delta = highRest * delta + highCoeff * (in - main);
            const Quad restAhead = highRest * (main + highCoeff * delta);
            const Quad y = highCoeff * in + restAhead;
            main = highCoeff * y + restAhead;
            _mm256_storeu_pd(s.speakerHighMain[h - 1], main);
            _mm256_storeu_pd(s.speakerHighDelta[h - 1], delta);
            _mm256_storeu_pd(v.highIn[h], y);
        }
        if (h == highBottom) highCutSection(s, v, c, h);
        const int lowTop = std::min(low - 1, step);
        const int lowBottom = std::max(0, step - frames + 1);
        int i = lowTop;
        for (; i > lowBottom; i -= 2) {  // sections i-1 and i
            Quad main = _mm256_loadu_pd(s.speakerLowMain[i - 1]);
            Quad delta = _mm256_loadu_pd(s.speakerLowDelta[i - 1]);
            const Quad in = _mm256_loadu_pd(v.lowIn[i - 1]);
            delta = lowRest * delta + lowCoeff * (in - main);
            const Quad restAhead = lowRest * (main + lowCoeff * delta);
            const Quad y = lowCoeff * in + restAhead;
            main = lowCoeff * y + restAhead;
            _mm256_storeu_pd(s.speakerLowMain[i - 1], main);
            _mm256_storeu_pd(s.speakerLowDelta[i - 1], delta);
            const Quad result = _mm256_loadu_pd(v.lowResult[i - 1]) - lowWeight * y;
            _mm256_storeu_pd(v.lowIn[i], y);
            _mm256_storeu_pd(v.lowResult[i], result);
        }
        if (i == lowBottom) lowCutSection(s, v, c, i);
        const int done = step - depth + 1;
        if (done >= 0) x[done] = loadLanes(high > 0 ? v.highIn[high] : v.lowResult[low]);
    }
}

}  // namespace quillon

#endif
