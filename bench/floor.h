// What the compressor's chain of dependent operations allows: a floor under the time
// per frame, the time the chain alone would take however many operations ran beside it.
//
// The model computes one channel's compressor as the literal engine does and stamps
// every value with the time it is ready: an operation starts when its operands are
// ready and takes its measured latency, plus the measured delay of handing a result
// between the adder and the multiplier (a chain that alternates the two runs slower
// than the sum of their latencies). What depends only on the speeds (the window phases,
// where the windows close, and so the levels and factors between two closes) is ready
// from the start, since the engine computes it ahead; the window sums take their
// contributions in the plain order. The forms are the fastest exact ones the engine
// uses: a closing pass carries its total doubled and takes its factor on a branch, so
// the minimum stays off the chain. The saturator and the speaker chains take frames as
// the compressor finishes them and hold nothing the compressor waits for, so they add
// only their own latency at the end of a run, which is left out.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bench/workload.h"
#include "engine/block.h"
#include "engine/params.h"
#include "engine/state.h"

namespace quillon::bench {

// Latencies of one dependent operation, in ns; crossing: the extra delay when an
// addition takes a product or a multiplication a sum.
struct Latency {
    double add = 0.0, multiply = 0.0, absolute = 0.0, crossing = 0.0;
};

namespace floor_detail {

template <class Step>
double chainNs(Step step) {
    constexpr int length = 1 << 22;
    double best = 1e9;
    for (int attempt = 0; attempt < 5; ++attempt) {
        volatile double seed = 0.25;
        double x = seed;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < length; ++i) x = step(x);
        const auto end = std::chrono::steady_clock::now();
        volatile double sink = x;
        (void)sink;
        best =
            std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / length);
    }
    return best;
}

}  // namespace floor_detail

// Times long chains of dependent additions, multiplications, both in turn, and absolute
// values (each the fastest of five); the loop's own work overlaps the chain.
inline Latency measureLatency() {
    volatile double addend = 1e-9, factor = 1.0000001, offset = -0.5;
    const double a = addend, f = factor, o = offset;
    Latency l;
    l.add = floor_detail::chainNs([a](double x) { return x + a; });
    l.multiply = floor_detail::chainNs([f](double x) { return x * f; });
    // Each turn of (x + a) * f crosses twice.
    const double turn = floor_detail::chainNs([a, f](double x) { return (x + a) * f; });
    l.crossing = std::max(0.0, (turn - l.add - l.multiply) * 0.5);
    // |x| + o against x + o: the difference is the absolute value's.
    l.absolute =
        std::max(0.0, floor_detail::chainNs([o](double x) { return std::fabs(x) + o; }) - l.add);
    return l;
}

// One channel's compressor with ready times, run over the bench's input.
class ChainModel {
public:
    ChainModel(const reference::Parameters& p, Latency l) : latency_(l) {
        values_.compression = p.compression;
        values_.presence = p.presence;
        values_.high = p.high;
        values_.mid = p.mid;
        values_.low = p.low;
        values_.sub = p.sub;
        values_.speakerHigh = p.speakerHigh;
        values_.speakerLow = p.speakerLow;
        values_.speed = p.speed;
        values_.output = p.output;
        for (double& phase : phase_) phase = 1.0;
    }

    // Runs one block; returns the time at which everything it computed is ready.
    double run(const std::vector<double>& input, float rate) {
        const BlockValues b = beginBlock(state_, values_, rate);
        const int frames = static_cast<int>(input.size());
        for (int f = 0; f < frames; ++f) {
            const double w = static_cast<double>(frames - 1 - f) / static_cast<double>(frames);
            const double speed = (1.0 - w) * state_.speedTarget + w * state_.speedPrev;
            frame(b, input[f], speed);
        }
        return horizon_;
    }

private:
    // What made a value: known ahead, the adder, the multiplier, or a sign operation
    // (whose measured latency includes its hand-overs).
    enum class Unit { none, adder, multiplier, sign };
    struct Timed {
        double v, t;
        Unit unit;
    };
    Timed ready(double v) const { return {v, 0.0, Unit::none}; }
    // When an operand reaches a unit: later by the crossing if the other unit made it.
    double arrives(Timed a, Unit to) const {
        const bool crosses = (a.unit == Unit::adder && to == Unit::multiplier) ||
                             (a.unit == Unit::multiplier && to == Unit::adder);
        return a.t + (crosses ? latency_.crossing : 0.0);
    }
    Timed op(double v, Timed a, Timed b, Unit unit, double latency) {
        const Timed r{v, std::max(arrives(a, unit), arrives(b, unit)) + latency, unit};
        horizon_ = std::max(horizon_, r.t);
        return r;
    }
    Timed add(Timed a, Timed b) { return op(a.v + b.v, a, b, Unit::adder, latency_.add); }
    Timed sub(Timed a, Timed b) { return op(a.v - b.v, a, b, Unit::adder, latency_.add); }
    Timed mul(Timed a, Timed b) { return op(a.v * b.v, a, b, Unit::multiplier, latency_.multiply); }
    Timed magnitude(Timed a) { return op(std::fabs(a.v), a, a, Unit::sign, latency_.absolute); }

    void frame(const BlockValues& b, double sample, double speed) {
        if (b.stageCount <= 0) return;
        const Timed sp = ready(speed);
        const Timed one = ready(1.0);
        Timed x = ready(sample);
        Timed total = ready(0.0);  // kept doubled: its halving is exact and off the chain
        for (int r = 0; r < b.stageCount && r < bandRows; ++r) {
            Timed acc = ready(0.0), y = x;
            for (int k = 0; k < bandStages; ++k) {
                const Timed coeff = ready(b.stageCoeff[k]), rest = ready(1.0 - b.stageCoeff[k]);
                Timed& main = main_[r][k];
                Timed& delta = delta_[r][k];
                delta = add(mul(rest, delta), mul(coeff, sub(x, main)));
                const Timed restAhead = mul(rest, add(main, mul(coeff, delta)));
                y = add(mul(coeff, x), restAhead);
                main = add(mul(coeff, y), restAhead);
                const Timed band = add(mul(sub(x, y), ready(state_.bandGain[k])), acc);
                const Timed contribution = mul(magnitude(band), sp);

                phase_[k] = phase_[k] + speed;
                const bool closes = phase_[k] > 1.0;
                if (closes) {
                    phase_[k] = phase_[k] - 1.0;
                    old_[k] = mid_[k];
                    mid_[k] = new_[k];
                    new_[k] = add(contribution, sum_[k]);
                    sum_[k] = ready(0.0);
                } else {
                    sum_[k] = add(contribution, sum_[k]);
                }
                // Twice the level; the phase and its rest are known ahead.
                const Timed phi = ready(phase_[k]), restPhi = ready(1.0 - phase_[k]);
                const Timed& o = old_[k];
                const Timed& m = mid_[k];
                const Timed& n = new_[k];
                const Timed twice = add(add(mul(add(mul(o, restPhi), mul(phi, m)), restPhi), m),
                                        mul(add(mul(n, phi), mul(restPhi, m)), phi));
                total = add(twice, total);
                const Timed share = mul(total, ready(0.01 * 0.5));
                // Below 1 the factor is 1 - share; at 1 or more it is 0, and the band's
                // product with it waits for the band alone.
                acc = share.v < 1.0 ? mul(sub(one, share), band) : mul(ready(0.0), band);
                x = y;
            }
            x = add(mul(y, ready(state_.bandGain[bandCount - 1])), acc);
        }
    }

    Latency latency_;
    ParameterValues values_;
    EngineState state_{};  // the speed ramp and the band gains
    Timed main_[bandRows][bandStages]{}, delta_[bandRows][bandStages]{};
    Timed old_[bandStages]{}, mid_[bandStages]{}, new_[bandStages]{}, sum_[bandStages]{};
    double phase_[bandStages]{};
    double horizon_ = 0.0;
};

// The chain's time per frame at a setting: the bench's loud input at 44.1 kHz, timed
// over 40 blocks after 20 to settle.
inline double chainFloorNs(const reference::Parameters& p, Latency l, float rate = 44100.0f) {
    std::vector<double> left(blockFrames), right(blockFrames);
    fillSignal(left, right, 1.0);
    ChainModel model(p, l);
    constexpr int settle = 20, measured = 40;
    double start = 0.0;
    for (int i = 0; i < settle; ++i) start = model.run(left, rate);
    double end = start;
    for (int i = 0; i < measured; ++i) end = model.run(left, rate);
    return (end - start) / (measured * blockFrames);
}

}  // namespace quillon::bench
