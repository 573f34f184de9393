// The filter section every compressor stage and speaker section is built from, over any
// lane type (double itself, a pair, a quad, an oct): written once, so each form differs
// from the others only in which values it holds in a register together.
#pragma once

#include "engine/isa.h"

namespace quillon::QUILLON_ISA {

// Keep the three updates in this order: it fixes the rounding, and both later steps must
// see the new delta. rest is 1 - a, formed once by the caller. Settles (gain 1) for
// coefficients between 0 and the golden ratio; above that its memories grow without
// bound. a = 0 returns main untouched, a = 1 returns x exactly.
template <class V>
inline V section(V a, V rest, V x, V& main, V& delta) {
    delta = rest * delta + a * (x - main);
    const V restAhead = rest * (main + a * delta);
    const V y = a * x + restAhead;
    main = a * y + restAhead;
    return y;
}

}  // namespace quillon::QUILLON_ISA
