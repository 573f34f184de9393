// The namespace every kernel lives in. Each instruction set's kernels are compiled in a
// translation unit of their own, with that set's flags (-mavx2, -mavx512f), and
// QUILLON_ISA names the namespace of that unit (avx2, avx512; baseline everywhere else).
// The names then differ per set, so the linker never takes one unit's copy of an inline
// function for another's: a baseline caller never lands in AVX-512 code.
#pragma once

#if !defined(QUILLON_ISA)
#define QUILLON_ISA baseline
#endif
