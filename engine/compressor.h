// The band-split compressor: stageCount passes, each splitting its input into ten
// golden-ratio bands with nine sections, weighting them, and scaling the running sum
// after every stage by a level read from per-column windows.
#pragma once

#include <cmath>

#include "engine/block.h"
#include "engine/lowpass.h"
#include "engine/state.h"

namespace quillon {

// One stage column's window: add this update's contribution, close the window when the
// phase passes 1 (strictly), and return the B-spline level through the last three
// finished windows. Every pass of the channel updates the same column.
inline double windowLevel(ChannelMemories& ch, int k, double rectified, double speed) {
    ch.windowPhase[k] = ch.windowPhase[k] + speed;
    ch.windowSum[k] = rectified * speed + ch.windowSum[k];
    if (ch.windowPhase[k] > 1.0) {
        ch.windowPhase[k] = ch.windowPhase[k] - 1.0;
        ch.windowOld[k] = ch.windowMid[k];
        ch.windowMid[k] = ch.windowNew[k];
        ch.windowNew[k] = ch.windowSum[k];
        ch.windowSum[k] = 0.0;
    }
    const double phi = ch.windowPhase[k];
    const double o = ch.windowOld[k];
    const double m = ch.windowMid[k];
    const double n = ch.windowNew[k];
    return (((o * (1.0 - phi) + phi * m) * (1.0 - phi) + m) + (n * phi + (1.0 - phi) * m) * phi) *
           0.5;
}

// The level total grows over every stage of every pass of one call; the accumulator is
// scaled by 1 - T/100 after each stage (0 from T = 100 on, and for a NaN total).
inline double compressSample(ChannelMemories& ch, double x, const BlockValues& b,
                             const double* bandGain, double speed) {
    double total = 0.0;
    for (int r = 0; r < b.stageCount; ++r) {
        double acc = 0.0;
        double y = x;
        for (int k = 0; k < bandStages; ++k) {
            y = lowpassStep(b.stageCoeff[k], x, ch.bandMain[r][k], ch.bandDelta[r][k]);
            const double band = (x - y) * bandGain[k] + acc;
            total = windowLevel(ch, k, std::fabs(band), speed) + total;
            acc = (1.0 - std::fmin(total * 0.01, 1.0)) * band;
            x = y;
        }
        x = y * bandGain[bandCount - 1] + acc;
    }
    return x;
}

}  // namespace quillon
