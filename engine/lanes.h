// Two doubles that move together: the left channel in lane 0, the right in lane 1.
// Every operation acts on each lane exactly as the scalar operation would, so a voice
// computed in lanes is bit for bit the voice computed one channel at a time.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cmath>
#endif

namespace quillon {

#if defined(__SSE2__)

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

#else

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
