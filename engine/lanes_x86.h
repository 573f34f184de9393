// The wider x86 registers, in the translation units built for them: a quad (AVX2, four
// doubles) holds two groups, an oct (AVX-512F, eight doubles) four, each group a pair as
// lanes.h lays it out (left, right), group 0 lowest. Only the AVX-512 Foundation
// instructions are used, so every processor with AVX-512 runs the octs; the arithmetic
// is that of the pairs, lane by lane, bit for bit.
#pragma once

#include "engine/lanes.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace quillon::QUILLON_ISA {

#if defined(__AVX2__)

using Quad = double __attribute__((vector_size(32)));  // __m256d, as Pair is __m128d

// As minpd: the second operand where either is NaN, so fmin(a, b) for a non-NaN b.
inline Quad minimum(Quad a, Quad b) { return _mm256_min_pd(a, b); }
inline Quad absolute(Quad a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }

template <>
struct Groups<Quad> {
    static constexpr int count = 2;
    using Mask = Quad;  // all ones in the lanes of the groups that ran
    static Quad broadcast(double v) { return _mm256_set1_pd(v); }
    static Quad combine(Pair low, Pair high) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
    }
    static Pair low(Quad v) { return _mm256_castpd256_pd128(v); }
    static Pair high(Quad v) { return _mm256_extractf128_pd(v, 1); }
    static Quad gather(const double* const* pairs, int offset) {
        return combine(_mm_load_pd(pairs[0] + offset), _mm_load_pd(pairs[1] + offset));
    }
    static void scatter(double* const* pairs, int offset, Quad v) {
        _mm_store_pd(pairs[0] + offset, low(v));
        _mm_store_pd(pairs[1] + offset, high(v));
    }
    static Quad load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, Quad v) { _mm256_storeu_pd(p, v); }
    static Quad gatherPaired(const double* const* pairs, int offset) {
        return load(pairs[0] + offset);
    }
    static void scatterPaired(double* const* pairs, int offset, Quad v) {
        store(pairs[0] + offset, v);
    }
    static Quad repeat(const double* p) {
        return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p));
    }
    static Pair last(Quad v) { return high(v); }
    static Quad enter(Quad v, Pair entering) { return combine(entering, low(v)); }
    static Quad shift(Quad v, Quad below) { return _mm256_permute2f128_pd(below, v, 0x21); }
    static Mask mask(const bool* ran) {
        const long long l = ran[0] ? -1 : 0, h = ran[1] ? -1 : 0;
        return _mm256_castsi256_pd(_mm256_set_epi64x(h, h, l, l));
    }
    static bool any(Mask ran) { return _mm256_movemask_pd(ran) != 0; }
    static Quad blend(Mask ran, Quad ifRan, Quad otherwise) {
        return _mm256_blendv_pd(otherwise, ifRan, ran);
    }
};

#endif

#if defined(__AVX512F__)

using Oct = double __attribute__((vector_size(64)));  // __m512d, as Pair is __m128d

// vminpd as minpd: the second operand where either is NaN.
inline Oct minimum(Oct a, Oct b) { return _mm512_min_pd(a, b); }
// Clears the sign bit (an and with a mask, as the pairs' andnot).
inline Oct absolute(Oct a) { return _mm512_abs_pd(a); }

template <>
struct Groups<Oct> {
    static constexpr int count = 4;
    using Mask = __mmask8;  // the two lane bits of each group that ran
    static Oct broadcast(double v) { return _mm512_set1_pd(v); }
    static Oct combine(Quad low, Quad high) {
        return _mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1);
    }
    static Quad low(Oct v) { return _mm512_castpd512_pd256(v); }
    static Quad high(Oct v) { return _mm512_extractf64x4_pd(v, 1); }
    static Oct gather(const double* const* pairs, int offset) {
        return combine(Groups<Quad>::gather(pairs, offset),
                       Groups<Quad>::gather(pairs + 2, offset));
    }
    static void scatter(double* const* pairs, int offset, Oct v) {
        Groups<Quad>::scatter(pairs, offset, low(v));
        Groups<Quad>::scatter(pairs + 2, offset, high(v));
    }
    static Oct gatherPaired(const double* const* pairs, int offset) {
        return combine(_mm256_loadu_pd(pairs[0] + offset), _mm256_loadu_pd(pairs[2] + offset));
    }
    static void scatterPaired(double* const* pairs, int offset, Oct v) {
        _mm256_storeu_pd(pairs[0] + offset, low(v));
        _mm256_storeu_pd(pairs[2] + offset, high(v));
    }
    static Oct load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, Oct v) { _mm512_storeu_pd(p, v); }
    static Oct repeat(const double* p) {
        return _mm512_castps_pd(_mm512_broadcast_f32x4(_mm_castpd_ps(_mm_load_pd(p))));
    }
    static Pair last(Oct v) {
        return _mm_castps_pd(_mm512_extractf32x4_ps(_mm512_castpd_ps(v), 3));
    }
    static Oct enter(Oct v, Pair entering) {
        const __m512i up = _mm512_set_epi64(5, 4, 3, 2, 1, 0, 9, 8);  // 8, 9: entering
        return _mm512_permutex2var_pd(v, up, _mm512_castpd128_pd512(entering));
    }
    static Oct shift(Oct v, Oct below) {
        return _mm512_castsi512_pd(
            _mm512_alignr_epi64(_mm512_castpd_si512(v), _mm512_castpd_si512(below), 6));
    }
    static Mask mask(const bool* ran) {
        return static_cast<Mask>((ran[0] ? 0x03 : 0) | (ran[1] ? 0x0c : 0) | (ran[2] ? 0x30 : 0) |
                                 (ran[3] ? 0xc0 : 0));
    }
    static bool any(Mask ran) { return ran != 0; }
    static Oct blend(Mask ran, Oct ifRan, Oct otherwise) {
        return _mm512_mask_blend_pd(ran, otherwise, ifRan);
    }
};

#endif

// The next narrower register: what holds the groups a wider one leaves over.
template <class V>
struct Narrower {
    using Type = void;
};
#if defined(__AVX2__)
template <>
struct Narrower<Quad> {
    using Type = Pair;
};
#endif
#if defined(__AVX512F__)
template <>
struct Narrower<Oct> {
    using Type = Quad;
};
#endif

}  // namespace quillon::QUILLON_ISA
