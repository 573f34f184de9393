// After the compressor: the sine saturator and the two speaker chains, a low cut that
// subtracts its sections' weighted outputs and a high cut that returns its last section.
#pragma once

#include <cmath>

#include "engine/block.h"
#include "engine/lowpass.h"
#include "engine/state.h"

namespace quillon {

inline double saturate(double x) { return std::sin(x); }

// Each section feeds the next; the result loses each section's output times
// 1 / lowCutLength, one at a time in section order.
inline double lowCutChain(ChannelMemories& ch, double s, const BlockValues& b) {
    double result = s;
    double v = s;
    for (int i = 0; i < b.lowCutSections; ++i) {
        v = lowpassStep(b.lowCutCoeff, v, ch.speakerLowMain[i], ch.speakerLowDelta[i]);
        result = result - b.lowCutWeight * v;
    }
    return result;
}

inline double highCutChain(ChannelMemories& ch, double u, const BlockValues& b) {
    double v = u;
    for (int i = 0; i < b.highCutSections; ++i)
        v = lowpassStep(b.highCutCoeff, v, ch.speakerHighMain[i], ch.speakerHighDelta[i]);
    return v;
}

}  // namespace quillon
