// The kernels in octs (AVX-512 Foundation): built with -mavx512f, in namespace
// quillon::avx512, and called only where the processor reports AVX-512F.
#include "engine/stretch_kernels.h"

#if !defined(__AVX512F__)
#error "build this unit with -mavx512f"
#endif

namespace quillon::QUILLON_ISA {

__attribute__((flatten)) void processStretch(const Stretch& stretch) noexcept {
    shapeStretch<Oct>(stretch);
}

}  // namespace quillon::QUILLON_ISA
