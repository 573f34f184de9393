// The lane types the kernels are written over. A pair holds one frame's two channels,
// left in lane 0 and right in lane 1; a wider register (lanes_x86.h) holds several pairs
// side by side, each a group of its own (a frame in flight, a speaker section). Every
// operation acts on each lane exactly as the scalar operation would, so a voice computed
// in lanes is bit for bit the voice computed one channel at a time.
//
// The pair has three encodings, chosen here and nowhere else: SSE2 on x86 (64-bit, and
// 32-bit built with SSE2 math), NEON on 64-bit ARM, and plain structs of two doubles
// everywhere else (or when QUILLON_PLAIN_LANES is defined, so the tests can compare a
// machine's pairs with the plain form on the same machine). Add, subtract and multiply
// are IEEE 754 binary64 with round-to-nearest in all three; the 64-bit ARM vector unit
// honours the same rounding and keeps subnormals (FPCR's flush-to-zero is off on Linux),
// which 32-bit ARM's NEON does not, so that one takes the plain lanes. No multiply-add
// may be fused (the engine builds with -ffp-contract=off; gcc fuses a * b + c on ARM
// otherwise).
#pragma once

#include "engine/isa.h"

#if defined(QUILLON_PLAIN_LANES)
#define QUILLON_LANES_PLAIN 1
#elif defined(__SSE2__)
#define QUILLON_LANES_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define QUILLON_LANES_NEON 1
#else
#define QUILLON_LANES_PLAIN 1
#endif

#if defined(QUILLON_LANES_SSE2)
#include <emmintrin.h>
#elif defined(QUILLON_LANES_NEON)
#include <arm_neon.h>
#else
#include <cmath>
#endif

namespace quillon::QUILLON_ISA {

// What the kernels need of a lane type beyond + - *, specialised per type: the pair
// below, the wider registers in lanes_x86.h.
template <class V>
struct Groups;

#if defined(QUILLON_LANES_SSE2)

constexpr char lanePath[] = "sse2";
// The intrinsics' own __m128d, without its may_alias attribute (which a template argument
// would drop): the kernels never reach memory through a pointer to a register type.
using Pair = double __attribute__((vector_size(16)));

inline Pair broadcastPair(double v) { return _mm_set1_pd(v); }
inline Pair lanes(double left, double right) { return _mm_set_pd(right, left); }
inline Pair loadLanes(const double* p) { return _mm_load_pd(p); }  // 16-byte aligned pair
inline void storeLanes(double* p, Pair v) { _mm_store_pd(p, v); }
inline double leftLane(Pair v) { return _mm_cvtsd_f64(v); }
inline double rightLane(Pair v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
// +, - and * are the compilers' element-wise vector operators (addpd, subpd, mulpd).
// fmin(a, b) for every a when b is not NaN: minpd returns its second operand when
// either is NaN, so a NaN a gives b, as fmin does.
inline Pair minimum(Pair a, Pair b) { return _mm_min_pd(a, b); }
inline Pair absolute(Pair a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
// All ones in each lane where a > b (false for NaN), else zero.
inline Pair greater(Pair a, Pair b) { return _mm_cmpgt_pd(a, b); }
inline Pair select(Pair mask, Pair ifSet, Pair ifClear) {
    return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, ifClear));
}
inline bool anyLane(Pair mask) { return _mm_movemask_pd(mask) != 0; }
inline bool allLanes(Pair mask) { return _mm_movemask_pd(mask) == 3; }

#elif defined(QUILLON_LANES_NEON)

constexpr char lanePath[] = "neon";
using Pair = float64x2_t;

inline Pair broadcastPair(double v) { return vdupq_n_f64(v); }
inline Pair lanes(double left, double right) {
    return vcombine_f64(vdup_n_f64(left), vdup_n_f64(right));
}
inline Pair loadLanes(const double* p) { return vld1q_f64(p); }
inline void storeLanes(double* p, Pair v) { vst1q_f64(p, v); }
inline double leftLane(Pair v) { return vgetq_lane_f64(v, 0); }
inline double rightLane(Pair v) { return vgetq_lane_f64(v, 1); }
// +, - and * are the compilers' element-wise vector operators (fadd, fsub, fmul .2d).
// fmin(a, b) for every a when b is not NaN, as minpd gives it on x86-64: fminnm is
// IEEE minNum, which returns the number when one operand is a quiet NaN, so a NaN a
// gives b, as fmin does (gcc compiles the plain lanes' fmin to the same instruction
// here). vminq_f64 (the fmin instruction, not the C function) would return the NaN.
// No signalling NaN reaches it: the engine's operands are results of arithmetic, which
// quiets them, and its b is 1, so zeros of opposite sign never meet here either.
inline Pair minimum(Pair a, Pair b) { return vminnmq_f64(a, b); }
inline Pair absolute(Pair a) { return vabsq_f64(a); }  // clears the sign bit, as fabs
// All ones in each lane where a > b (false for NaN), else zero.
inline Pair greater(Pair a, Pair b) { return vreinterpretq_f64_u64(vcgtq_f64(a, b)); }
inline Pair select(Pair mask, Pair ifSet, Pair ifClear) {
    return vbslq_f64(vreinterpretq_u64_f64(mask), ifSet, ifClear);
}
inline bool anyLane(Pair mask) { return vmaxvq_u32(vreinterpretq_u32_f64(mask)) != 0; }
inline bool allLanes(Pair mask) { return vminvq_u32(vreinterpretq_u32_f64(mask)) != 0; }

#else

constexpr char lanePath[] = "plain";
struct Pair {
    double l, r;
};

inline Pair broadcastPair(double v) { return {v, v}; }
inline Pair lanes(double left, double right) { return {left, right}; }
inline Pair loadLanes(const double* p) { return {p[0], p[1]}; }
inline void storeLanes(double* p, Pair v) { p[0] = v.l, p[1] = v.r; }
inline double leftLane(Pair v) { return v.l; }
inline double rightLane(Pair v) { return v.r; }
inline Pair operator+(Pair a, Pair b) { return {a.l + b.l, a.r + b.r}; }
inline Pair operator-(Pair a, Pair b) { return {a.l - b.l, a.r - b.r}; }
inline Pair operator*(Pair a, Pair b) { return {a.l * b.l, a.r * b.r}; }
inline Pair minimum(Pair a, Pair b) { return {std::fmin(a.l, b.l), std::fmin(a.r, b.r)}; }
inline Pair absolute(Pair a) { return {std::fabs(a.l), std::fabs(a.r)}; }
// Masks are 1.0 / 0.0 here; select only ever tests them.
inline Pair greater(Pair a, Pair b) { return {a.l > b.l ? 1.0 : 0.0, a.r > b.r ? 1.0 : 0.0}; }
inline Pair select(Pair mask, Pair ifSet, Pair ifClear) {
    return {mask.l != 0.0 ? ifSet.l : ifClear.l, mask.r != 0.0 ? ifSet.r : ifClear.r};
}
inline bool anyLane(Pair mask) { return mask.l != 0.0 || mask.r != 0.0; }
inline bool allLanes(Pair mask) { return mask.l != 0.0 && mask.r != 0.0; }

#endif

// The pair as a register of one group. A register's groups are frames in flight or
// neighbouring speaker sections; each group's pair may lie anywhere in memory (gather,
// scatter) or the groups side by side (load, store, unaligned).
template <>
struct Groups<Pair> {
    static constexpr int count = 1;
    using Mask = bool;  // one flag per group: whether it ran
    static Pair broadcast(double v) { return broadcastPair(v); }
    static Pair gather(const double* const* pairs, int offset) {
        return loadLanes(pairs[0] + offset);
    }
    static void scatter(double* const* pairs, int offset, Pair v) {
        storeLanes(pairs[0] + offset, v);
    }
    static Pair load(const double* p) { return loadLanes(p); }
    static void store(double* p, Pair v) { storeLanes(p, v); }
    // Groups 2i and 2i+1 side by side at pairs[2i] (as the band memories pair passes).
    static Pair gatherPaired(const double* const* pairs, int offset) {
        return gather(pairs, offset);
    }
    static void scatterPaired(double* const* pairs, int offset, Pair v) {
        scatter(pairs, offset, v);
    }
    // The pair at p in every group.
    static Pair repeat(const double* p) { return loadLanes(p); }
    static Pair last(Pair v) { return v; }
    // The groups moved up by one, the entering pair (or below's last group) in group 0.
    static Pair enter(Pair, Pair entering) { return entering; }
    static Pair shift(Pair, Pair below) { return below; }
    static Mask mask(const bool* ran) { return ran[0]; }
    static bool any(Mask ran) { return ran; }
    static Pair blend(Mask ran, Pair ifRan, Pair otherwise) { return ran ? ifRan : otherwise; }
};

// The value v in every lane of a V.
template <class V>
inline V broadcast(double v) {
    return Groups<V>::broadcast(v);
}

}  // namespace quillon::QUILLON_ISA
