// Two doubles that move together: the left channel in lane 0, the right in lane 1.
// Every operation acts on each lane exactly as the scalar operation would, so a voice
// computed in lanes is bit for bit the voice computed one channel at a time.
//
// Three encodings, chosen here and nowhere else: SSE2 pairs on x86-64, NEON pairs on
// 64-bit ARM, and plain structs of two doubles everywhere else (or when
// QUILLON_PLAIN_LANES is defined, so the tests can compare a machine's pairs with the
// plain form on the same machine). Add, subtract and multiply are IEEE 754 binary64
// with round-to-nearest in all three; the 64-bit ARM vector unit honours the same
// rounding and keeps subnormals (FPCR's flush-to-zero is off on Linux), which 32-bit
// ARM's NEON does not, so that one takes the plain lanes. No multiply-add may be fused
// (the engine builds with -ffp-contract=off; gcc fuses a * b + c on ARM otherwise).
#pragma once

#if defined(QUILLON_PLAIN_LANES)
#define QUILLON_LANES_PLAIN 1
// The AVX2 forms are built on the SSE2 pairs, so plain lanes go without them.
#if !defined(QUILLON_BASELINE_ONLY)
#define QUILLON_BASELINE_ONLY 1
#endif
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

namespace quillon {

#if defined(QUILLON_LANES_SSE2)

constexpr char lanePath[] = "sse2";
using Lanes = __m128d;

inline Lanes broadcast(double v) { return _mm_set1_pd(v); }
inline Lanes lanes(double left, double right) { return _mm_set_pd(right, left); }
inline Lanes loadLanes(const double* p) { return _mm_load_pd(p); }  // 16-byte aligned pair
inline void storeLanes(double* p, Lanes v) { _mm_store_pd(p, v); }
inline double leftLane(Lanes v) { return _mm_cvtsd_f64(v); }
inline double rightLane(Lanes v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
// +, - and * are the compilers' element-wise vector operators (addpd, subpd, mulpd).
// fmin(a, b) for every a when b is not NaN: minpd returns its second operand when
// either is NaN, so a NaN a gives b, as fmin does.
inline Lanes minimum(Lanes a, Lanes b) { return _mm_min_pd(a, b); }
inline Lanes absolute(Lanes a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
// All ones in each lane where a > b (false for NaN), else zero.
inline Lanes greater(Lanes a, Lanes b) { return _mm_cmpgt_pd(a, b); }
inline Lanes select(Lanes mask, Lanes ifSet, Lanes ifClear) {
    return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, ifClear));
}
inline bool anyLane(Lanes mask) { return _mm_movemask_pd(mask) != 0; }
inline bool allLanes(Lanes mask) { return _mm_movemask_pd(mask) == 3; }

#elif defined(QUILLON_LANES_NEON)

constexpr char lanePath[] = "neon";
using Lanes = float64x2_t;

inline Lanes broadcast(double v) { return vdupq_n_f64(v); }
inline Lanes lanes(double left, double right) {
    return vcombine_f64(vdup_n_f64(left), vdup_n_f64(right));
}
inline Lanes loadLanes(const double* p) { return vld1q_f64(p); }
inline void storeLanes(double* p, Lanes v) { vst1q_f64(p, v); }
inline double leftLane(Lanes v) { return vgetq_lane_f64(v, 0); }
inline double rightLane(Lanes v) { return vgetq_lane_f64(v, 1); }
// +, - and * are the compilers' element-wise vector operators (fadd, fsub, fmul .2d).
// fmin(a, b) for every a when b is not NaN, as minpd gives it on x86-64: fminnm is
// IEEE minNum, which returns the number when one operand is a quiet NaN, so a NaN a
// gives b, as fmin does (gcc compiles the plain lanes' fmin to the same instruction
// here). vminq_f64 (the fmin instruction, not the C function) would return the NaN.
// No signalling NaN reaches it: the engine's operands are results of arithmetic, which
// quiets them, and its b is 1, so zeros of opposite sign never meet here either.
inline Lanes minimum(Lanes a, Lanes b) { return vminnmq_f64(a, b); }
inline Lanes absolute(Lanes a) { return vabsq_f64(a); }  // clears the sign bit, as fabs
// All ones in each lane where a > b (false for NaN), else zero.
inline Lanes greater(Lanes a, Lanes b) { return vreinterpretq_f64_u64(vcgtq_f64(a, b)); }
inline Lanes select(Lanes mask, Lanes ifSet, Lanes ifClear) {
    return vbslq_f64(vreinterpretq_u64_f64(mask), ifSet, ifClear);
}
inline bool anyLane(Lanes mask) { return vmaxvq_u32(vreinterpretq_u32_f64(mask)) != 0; }
inline bool allLanes(Lanes mask) { return vminvq_u32(vreinterpretq_u32_f64(mask)) != 0; }

#else

constexpr char lanePath[] = "plain";
struct Lanes {
    double l, r;
};

inline Lanes broadcast(double v) { return {v, v}; }
inline Lanes lanes(double left, double right) { return {left, right}; }
inline Lanes loadLanes(const double* p) { return {p[0], p[1]}; }
inline void storeLanes(double* p, Lanes v) { p[0] = v.l, p[1] = v.r; }
inline double leftLane(Lanes v) { return v.l; }
inline double rightLane(Lanes v) { return v.r; }
inline Lanes operator+(Lanes a, Lanes b) { return {a.l + b.l, a.r + b.r}; }
inline Lanes operator-(Lanes a, Lanes b) { return {a.l - b.l, a.r - b.r}; }
inline Lanes operator*(Lanes a, Lanes b) { return {a.l * b.l, a.r * b.r}; }
inline Lanes minimum(Lanes a, Lanes b) { return {std::fmin(a.l, b.l), std::fmin(a.r, b.r)}; }
inline Lanes absolute(Lanes a) { return {std::fabs(a.l), std::fabs(a.r)}; }
// Masks are 1.0 / 0.0 here; select only ever tests them.
inline Lanes greater(Lanes a, Lanes b) { return {a.l > b.l ? 1.0 : 0.0, a.r > b.r ? 1.0 : 0.0}; }
inline Lanes select(Lanes mask, Lanes ifSet, Lanes ifClear) {
    return {mask.l != 0.0 ? ifSet.l : ifClear.l, mask.r != 0.0 ? ifSet.r : ifClear.r};
}
inline bool anyLane(Lanes mask) { return mask.l != 0.0 || mask.r != 0.0; }
inline bool allLanes(Lanes mask) { return mask.l != 0.0 && mask.r != 0.0; }

#endif

// The shared filter section in lanes; rest = 1 - a, formed once by the caller.
// Same three updates in the same order as the scalar lowpassStep.
inline Lanes lowpassStep(Lanes a, Lanes rest, Lanes x, Lanes& main, Lanes& delta) {
    delta = rest * delta + a * (x - main);
    const Lanes restAhead = rest * (main + a * delta);
    const Lanes y = a * x + restAhead;
    main = a * y + restAhead;
    return y;
}

}  // namespace quillon
