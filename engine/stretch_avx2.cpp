// The kernels in quads (AVX2): built with -mavx2, in namespace quillon::avx2, and called
// only where the processor reports AVX2.
#include "engine/stretch_kernels.h"

#if !defined(__AVX2__)
#error "build this unit with -mavx2"
#endif

namespace quillon::QUILLON_ISA {

__attribute__((flatten)) void processStretch(const Stretch& stretch) noexcept {
    shapeStretch<Quad>(stretch);
}

}  // namespace quillon::QUILLON_ISA
