// A long run as a pipeline across frames. Pass r of frame n needs only pass r-1 of frame
// n and row r's memories from frame n-1, so the passes are cut into groups of perGroup
// passes, and in step j group d works on frame j-d while group 0 takes frame j. The
// groups sit side by side in registers: Registers registers of Wide (a pair holds one
// group, a quad two, an oct four), then the groups left over in one narrower Tail
// register (void: none). Each group keeps exactly its own channel operations in their
// order; only which values share a register differs from one shape to the next.
#pragma once

#include <type_traits>
#include <utility>

#include "engine/compressor_run.h"

namespace quillon::QUILLON_ISA {

// The low groups of a wider register as a narrower one (free: a register's low part).
inline Pair lowGroups(Pair v, Pair) { return v; }
#if defined(__AVX2__)
inline Pair lowGroups(Quad v, Pair) { return _mm256_castpd256_pd128(v); }
inline Quad lowGroups(Quad v, Quad) { return v; }
#endif
#if defined(__AVX512F__)
inline Pair lowGroups(Oct v, Pair) { return _mm512_castpd512_pd128(v); }
inline Quad lowGroups(Oct v, Quad) { return _mm512_castpd512_pd256(v); }
inline Oct lowGroups(Oct v, Oct) { return v; }
#endif

template <class Wide, int Registers, class Tail>
struct PipelineShape {
    static constexpr bool hasTail = !std::is_void_v<Tail>;
    using TailType = std::conditional_t<hasTail, Tail, Pair>;  // unused without a tail
    static constexpr int wideGroups = Registers * Groups<Wide>::count;
    static constexpr int groups = wideGroups + (hasTail ? Groups<TailType>::count : 0);
};

// The run pipelined over the shape's groups of perGroup passes (groups × perGroup >=
// passes; the pass slots past the last pass run on spare rows, their results dropped).
// Paired (one pass per group, no idle slot): a register's groups run passes side by side
// in memory, so whole-register loads serve them whenever every group is busy.
// A function of its own, out of the kernels' flattened body: inlined there, its steady
// loop shared the register allocation of the whole stretch and spilled its carries to
// the stack (the AVX2 pipeline at the default five passes took an eighth longer).
template <class Wide, int Registers, class Tail, bool Paired, bool Bounded>
__attribute__((noinline)) void compressPipelined(const Run& run, int perGroup) {
    using Shape = PipelineShape<Wide, Registers, Tail>;
    using TailV = typename Shape::TailType;
    using W = Groups<Wide>;
    using T = Groups<TailV>;
    constexpr bool tail = Shape::hasTail;
    constexpr int groups = Shape::groups;
    constexpr int perWide = W::count;
    constexpr int perTail = tail ? T::count : 0;
    static_assert(Registers >= 1, "a pipeline has a wide register");
    EngineState& s = run.s;
    CompressorScratch& sc = run.sc;
    RunEdges& edges = run.edges;
    const int frames = run.frames, passes = run.passes;
    const CompressorConstants<Wide>& cw = run.c.of<Wide>();
    const CompressorConstants<TailV>& ct = run.c.of<TailV>();
    const Pair zero = broadcastPair(0.0);

    // What each group carries for its frame: the pass input, the level total so far, the
    // window phase and the frame's speed.
    Wide carryX[Registers], carryTotal[Registers], carryPhase[Registers], carrySpeed[Registers];
    for (int q = 0; q < Registers; ++q)
        carryX[q] = carryTotal[q] = carryPhase[q] = carrySpeed[q] = W::broadcast(0.0);
    TailV tailX = T::broadcast(0.0), tailTotal = tailX, tailPhase = tailX, tailSpeed = tailX;
    int frameOf[groups];  // -1 while the group has no frame
    int slotOf[groups];   // where the frame's contributions wait
    for (int d = 0; d < groups; ++d) frameOf[d] = -1, slotOf[d] = 0;
    int nextSlot = 0;
    // A frame's slot holds a row for every pass slot, the idle ones past the last pass
    // included, so that a step with every group busy needs no choices.
    const int slotRows = groups * perGroup;
    double* slotMain[groups * bandRows];
    double* slotDelta[groups * bandRows];
    typename W::Mask slotRan[bandRows][Registers];
    typename T::Mask tailRan[bandRows];
    for (int i = 0; i < slotRows; ++i) {
        slotMain[i] = i < passes ? bandRow(s.bandMain, i) : &sc.spareMain[0][0][0];
        slotDelta[i] = i < passes ? bandRow(s.bandDelta, i) : &sc.spareDelta[0][0][0];
    }
    for (int p = 0; p < perGroup; ++p) {
        bool ran[groups];
        for (int d = 0; d < groups; ++d) ran[d] = d * perGroup + p < passes;
        for (int q = 0; q < Registers; ++q) slotRan[p][q] = W::mask(ran + q * perWide);
        if constexpr (tail) tailRan[p] = T::mask(ran + Shape::wideGroups);
    }

    for (int step = 0; step < frames + groups - 1; ++step) {
        for (int d = groups - 1; d > 0; --d) {
            frameOf[d] = frameOf[d - 1];
            slotOf[d] = slotOf[d - 1];
        }
        const bool entering = step < frames;
        const Pair enterX = entering ? loadLanes(run.x[step]) : zero;
        const Pair enterTotal = entering && step == 0 ? edges.total : zero;
        const Pair enterPhase = entering ? loadLanes(run.phaseIn[step]) : zero;
        const Pair enterSpeed = entering ? broadcastPair(run.speed[step]) : zero;
        if constexpr (tail) {
            tailX = T::enter(tailX, W::last(carryX[Registers - 1]));
            tailTotal = T::enter(tailTotal, W::last(carryTotal[Registers - 1]));
            tailPhase = T::enter(tailPhase, W::last(carryPhase[Registers - 1]));
            tailSpeed = T::enter(tailSpeed, W::last(carrySpeed[Registers - 1]));
        }
        for (int q = Registers - 1; q > 0; --q) {
            carryX[q] = W::shift(carryX[q], carryX[q - 1]);
            carryTotal[q] = W::shift(carryTotal[q], carryTotal[q - 1]);
            carryPhase[q] = W::shift(carryPhase[q], carryPhase[q - 1]);
            carrySpeed[q] = W::shift(carrySpeed[q], carrySpeed[q - 1]);
        }
        carryX[0] = W::enter(carryX[0], enterX);
        carryTotal[0] = W::enter(carryTotal[0], enterTotal);
        carryPhase[0] = W::enter(carryPhase[0], enterPhase);
        carrySpeed[0] = W::enter(carrySpeed[0], enterSpeed);
        if (entering) {
            frameOf[0] = step;
            slotOf[0] = nextSlot * slotRows;
            nextSlot = nextSlot + 1 == groups ? 0 : nextSlot + 1;
        } else {
            frameOf[0] = -1;
        }

        // Every group busy with every pass of its own: the rows and sinks follow the
        // tables. The first frame, in the last group when the pipeline is first full,
        // may start after that group's first pass, and the last frame, in group 0 when
        // it enters, may end before that group's last.
        const bool steady = step >= groups - 1 && step < frames &&
                            (edges.firstPass <= (groups - 1) * perGroup || step > groups - 1) &&
                            (edges.lastEnd >= perGroup || step < frames - 1);
        // Otherwise the passes each group runs: its own rows, within its frame's edges.
        int passBegin[groups] = {}, passEnd[groups] = {};
        if (!steady) {
            bool idle = false;
            for (int d = 0; d < groups; ++d) {
                passBegin[d] = 0;
                passEnd[d] = -1;
                if (frameOf[d] < 0) {
                    idle = true;
                    continue;
                }
                const int begin = edges.begin(frameOf[d]);
                const int end = edges.end(frameOf[d], frames, passes);
                passBegin[d] = d * perGroup > begin ? d * perGroup : begin;
                passEnd[d] = (d + 1) * perGroup < end ? (d + 1) * perGroup : end;
            }
            // An idle group's spare row restarts from zero, so it never decays into
            // subnormal values.
            if (idle) {
                for (int k = 0; k < bandStages; ++k) {
                    storeLanes(sc.spareMain[k][0], zero);
                    storeLanes(sc.spareDelta[k][0], zero);
                }
            }
        }
        for (int p = 0; p < perGroup; ++p) {
            GroupRows<Wide> rows[Registers];
            GroupRows<TailV> tailRows;
            typename W::Mask ran[Registers];
            typename T::Mask tailRanNow;
            bool busy[Registers];
            bool tailBusy = tail;
            // The rows and sink of group d, which runs pass r when live.
            const auto place = [&](int d, bool live, double*& main, double*& delta, double*& sink) {
                const int r = d * perGroup + p;
                if (steady) {
                    main = slotMain[r];
                    delta = slotDelta[r];
                    sink = &sc.contribution[slotOf[d] + r][0][0];
                } else {
                    main = live ? bandRow(s.bandMain, r) : &sc.spareMain[0][0][0];
                    delta = live ? bandRow(s.bandDelta, r) : &sc.spareDelta[0][0][0];
                    sink =
                        live ? &sc.contribution[slotOf[d] + r][0][0] : &sc.spareContribution[0][0];
                }
            };
            bool live[groups];
            for (int d = 0; d < groups; ++d) {
                const int r = d * perGroup + p;
                live[d] = steady || (r >= passBegin[d] && r < passEnd[d]);
            }
            for (int q = 0; q < Registers; ++q) {
                for (int g = 0; g < perWide; ++g)
                    place(q * perWide + g, live[q * perWide + g], rows[q].main[g], rows[q].delta[g],
                          rows[q].sink[g]);
                if (steady) {
                    ran[q] = slotRan[p][q];
                    busy[q] = true;
                } else {
                    ran[q] = W::mask(live + q * perWide);
                    busy[q] = W::any(ran[q]);
                }
            }
            if constexpr (tail) {
                for (int g = 0; g < perTail; ++g)
                    place(Shape::wideGroups + g, live[Shape::wideGroups + g], tailRows.main[g],
                          tailRows.delta[g], tailRows.sink[g]);
                tailRanNow = steady ? tailRan[p] : T::mask(live + Shape::wideGroups);
                tailBusy = steady || T::any(tailRanNow);
            } else {
                tailRanNow = T::mask(live);
            }
            QuietCarry<Wide> w[Registers];
            for (int q = 0; q < Registers; ++q)
                w[q] = beginQuietPass(carryX[q], carryTotal[q], carryPhase[q], carrySpeed[q]);
            QuietCarry<TailV> wt = beginQuietPass(tailX, tailTotal, tailPhase, tailSpeed);
            // Every group busy: the steady loop, its nine stages unrolled (a loop counter
            // and branches were a twentieth of the pipeline's instructions at the default
            // five passes). Otherwise a register with no pass to run skips its stages
            // (its carries stay, its rows are spare).
            if (steady) {
#pragma GCC unroll 9
                for (int k = 0; k < bandStages; ++k) {
                    const Wide o = W::repeat(s.windowOld[k]);
                    const Wide m = W::repeat(s.windowMid[k]);
                    const Wide n = W::repeat(s.windowNew[k]);
                    for (int q = 0; q < Registers; ++q)
                        groupStage<Paired, Bounded>(k, rows[q], cw, o, m, n, w[q]);
                    if constexpr (tail)
                        groupStage<Paired, Bounded>(k, tailRows, ct, lowGroups(o, TailV{}),
                                                    lowGroups(m, TailV{}), lowGroups(n, TailV{}),
                                                    wt);
                }
            } else {
                for (int k = 0; k < bandStages; ++k) {
                    const Wide o = W::repeat(s.windowOld[k]);
                    const Wide m = W::repeat(s.windowMid[k]);
                    const Wide n = W::repeat(s.windowNew[k]);
                    for (int q = 0; q < Registers; ++q)
                        if (busy[q]) groupStage<false, Bounded>(k, rows[q], cw, o, m, n, w[q]);
                    if (tail && tailBusy)
                        groupStage<false, Bounded>(k, tailRows, ct, lowGroups(o, TailV{}),
                                                   lowGroups(m, TailV{}), lowGroups(n, TailV{}),
                                                   wt);
                }
            }
            for (int q = 0; q < Registers; ++q) {
                carryX[q] = W::blend(ran[q], passOutput(cw, w[q].in, w[q].acc), carryX[q]);
                carryTotal[q] = W::blend(ran[q], w[q].total, carryTotal[q]);
                carryPhase[q] = W::blend(ran[q], w[q].phase, carryPhase[q]);
            }
            if constexpr (tail) {
                if (tailBusy) {
                    tailX = T::blend(tailRanNow, passOutput(ct, wt.in, wt.acc), tailX);
                    tailTotal = T::blend(tailRanNow, wt.total, tailTotal);
                    tailPhase = T::blend(tailRanNow, wt.phase, tailPhase);
                }
            }
        }

        // The frame leaving the last group is done: its output, then its window
        // contributions |acc'| × speed in pass order.
        const int done = frameOf[groups - 1];
        if (done < 0) continue;
        storeLanes(run.x[done], tail ? T::last(tailX) : W::last(carryX[Registers - 1]));
        if (done == frames - 1)
            edges.total = tail ? T::last(tailTotal) : W::last(carryTotal[Registers - 1]);
        addContributions<Wide>(&s.windowSum[0][0], &sc.contribution[slotOf[groups - 1]][0][0],
                               edges.begin(done), edges.end(done, frames, passes), run.speed[done]);
    }
}

// The register that holds the groups a shape of Wide leaves over: none, a pair, or (next
// to octs) a quad.
template <class Wide, int Rest>
struct TailOf {
    using Type = void;
    static constexpr bool valid = Rest == 0;
};
template <class Wide>
struct TailOf<Wide, 1> {
    using Type = Pair;
    static constexpr bool valid = !std::is_same_v<Wide, Pair>;
};
#if defined(__AVX512F__)
template <>
struct TailOf<Oct, 2> {
    using Type = Quad;
    static constexpr bool valid = true;
};
#endif

// How a run of this many passes is pipelined in registers of Wide: the group count and
// the passes per group.
struct PipelinePlan {
    int groups = 0;
    int perGroup = 0;
};

// The most groups a pipeline of Wide takes.
template <class Wide>
constexpr int maxPipelineGroups = 4;  // pairs: one register each
#if defined(__AVX2__)
template <>
constexpr int maxPipelineGroups<Quad> = 5;  // two quads and a pair
#endif
#if defined(__AVX512F__)
template <>
constexpr int maxPipelineGroups<Oct> = 10;  // two octs and a quad
#endif

// The plan with the fewest pass slots (groups × passes per group) whose contributions
// fit; among equals whole registers first, then the most groups: more groups hide more
// of a pass chain's latency (measured: with quads, 5 groups at the default 5 passes, 4
// at 20). Pairs keep at most four groups, the passes shared among them evenly.
template <class Wide>
constexpr PipelinePlan pipelinePlan(int passes) {
    if constexpr (std::is_same_v<Wide, Pair>) {
        const int perGroup = (passes + 3) / 4;
        return {(passes + perGroup - 1) / perGroup, perGroup};
    } else {
        constexpr int per = Groups<Wide>::count;
        PipelinePlan best;
        int bestSlots = 0;
        for (int groups = per; groups <= maxPipelineGroups<Wide>; ++groups) {
            const int rest = groups % per;
            if (!(rest == 0 || rest == 1 || (rest == 2 && per == 4))) continue;
            const int perGroup = (passes + groups - 1) / groups;
            const int slots = groups * perGroup;
            if (groups * slots > contributionRows) continue;
            const bool whole = rest == 0;
            if (best.groups == 0 || slots < bestSlots || (slots == bestSlots && whole)) {
                best = {groups, perGroup};
                bestSlots = slots;
            }
        }
        return best;
    }
}

// Every plan names a shape that is built, covers its passes and fits the contributions.
template <class Wide>
constexpr bool plansAreShapes() {
    constexpr int per = Groups<Wide>::count;
    for (int passes = 2; passes <= bandRows; ++passes) {
        const PipelinePlan plan = pipelinePlan<Wide>(passes);
        const int rest = plan.groups % per;
        if (plan.groups < per || plan.groups > maxPipelineGroups<Wide> ||
            !(rest == 0 || (rest == 1 && per > 1) || (rest == 2 && per == 4)) ||
            plan.groups * plan.perGroup < passes ||
            plan.groups * plan.groups * plan.perGroup > contributionRows)
            return false;
    }
    return true;
}

template <class Wide, bool Bounded, int G>
void pipelineOfGroups(const Run& run, int perGroup) {
    constexpr int per = Groups<Wide>::count;
    using Tail = TailOf<Wide, G % per>;
    static_assert(Tail::valid, "a shape the plans choose");
    // One pass per group and no idle pass slot: every register's rows lie side by side.
    if (perGroup == 1 && G == run.passes)
        compressPipelined<Wide, G / per, typename Tail::Type, true, Bounded>(run, 1);
    else
        compressPipelined<Wide, G / per, typename Tail::Type, false, Bounded>(run, perGroup);
}

template <class Wide, bool Bounded, int G>
QUILLON_ALWAYS_INLINE void pipelineIfPlanned(const Run& run, PipelinePlan plan) {
    constexpr int per = Groups<Wide>::count;
    if constexpr (G >= per && TailOf<Wide, G % per>::valid)
        if (plan.groups == G) pipelineOfGroups<Wide, Bounded, G>(run, plan.perGroup);
}

template <class Wide, bool Bounded, int... G>
QUILLON_ALWAYS_INLINE void pipelineOfPlan(const Run& run, PipelinePlan plan,
                                          std::integer_sequence<int, G...>) {
    (pipelineIfPlanned<Wide, Bounded, G + 1>(run, plan), ...);
}

// Runs the pipeline in its plan for the run's passes.
template <class Wide, bool Bounded>
void compressLongRun(const Run& run) {
    static_assert(plansAreShapes<Wide>(), "every run of two passes or more has its pipeline");
    pipelineOfPlan<Wide, Bounded>(run, pipelinePlan<Wide>(run.passes),
                                  std::make_integer_sequence<int, maxPipelineGroups<Wide>>{});
}

}  // namespace quillon::QUILLON_ISA
