// The kernels on the build's own pairs (SSE2 on x86, NEON on aarch64, plain elsewhere):
// every processor of the target runs them.
#include "engine/stretch_kernels.h"

namespace quillon::QUILLON_ISA {

void processStretch(const Stretch& stretch) noexcept { shapeStretch<Pair>(stretch); }

}  // namespace quillon::QUILLON_ISA
