// The block prologue: everything derived once per processing call from the sample
// rate and the ten parameters, with every count capped so the frame loop needs no checks.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/params.h"
#include "engine/state.h"

namespace quillon {

// Below about 24.5 kHz the first compressor section's coefficient 0.9 / overallScale
// would pass the golden ratio, where a section grows without bound. It is held here,
// which leaves every rate from about 26.5 kHz up untouched.
constexpr double maxStageCoeff = 1.5;
constexpr double stageCoeffRatio = 0.618033988749894;
// The rate the parameters' timings are defined at: overallScale is the rate over it,
// taken as a product with its inverse (the double nearest 1/44100).
constexpr double referenceRate = 44100.0;
constexpr double perReferenceRate = 1.0 / referenceRate;
static_assert(perReferenceRate == 2.2675736961451248e-05, "the double nearest 1/44100");

struct BlockValues {
    double overallScale = 1.0;
    std::int32_t stageCount = 0;  // compressor passes, 0..bandRows
    double highCutCoeff = 0.0;
    double lowCutCoeff = 0.0;
    double highCutLength = 0.0;
    double lowCutLength = 0.0;
    double outputGain = 1.0;
    // Fixed consequences of the above, formed once.
    double stageCoeff[bandStages]{};  // stage k's coefficient, the same in every pass
    int highCutSections = 0;          // ceil(highCutLength), 0..speakerSections
    int lowCutSections = 0;           // ceil(lowCutLength), 0..speakerSections
    double lowCutWeight = 0.0;        // 1 / lowCutLength
};

// trunc(compression² × 20) with the square taken in float; NaN gives 0 and
// anything past the rows the memories hold is held at bandRows.
inline std::int32_t passCount(float compression) {
    const float square = compression * compression;
    const double passes = static_cast<double>(square) * 20.0;
    if (!(passes >= 1.0)) return 0;
    if (passes >= static_cast<double>(bandRows)) return bandRows;
    return static_cast<std::int32_t>(passes);
}

// A chain of positive length L runs ceil(L) sections; 0 or NaN runs none.
inline int sectionCount(double length) {
    if (!(length > 0.0)) return 0;
    if (length >= static_cast<double>(speakerSections)) return speakerSections;
    return static_cast<int>(std::ceil(length));
}

// Writes bandGain and moves the speed ramp (speedPrev takes the old target), then
// returns the block's values. Runs for every call, including calls of 0 frames.
inline BlockValues beginBlock(EngineState& s, const ParameterValues& p, float sampleRate) {
    BlockValues b;
    b.overallScale = static_cast<double>(sampleRate) * perReferenceRate;
    b.stageCount = passCount(p.compression);

    double* gain = s.bandGain;
    gain[0] = std::sqrt(static_cast<double>(p.presence) + static_cast<double>(p.presence));
    gain[2] = std::sqrt(static_cast<double>(p.high) + static_cast<double>(p.high));
    gain[4] = std::sqrt(static_cast<double>(p.mid) + static_cast<double>(p.mid));
    gain[6] = std::sqrt(static_cast<double>(p.low) + static_cast<double>(p.low));
    gain[8] = std::sqrt(static_cast<double>(p.sub) + static_cast<double>(p.sub));
    gain[1] = (gain[0] + gain[2]) * 0.5;
    gain[3] = (gain[2] + gain[4]) * 0.5;
    gain[5] = (gain[4] + gain[6]) * 0.5;
    gain[7] = (gain[6] + gain[8]) * 0.5;
    gain[9] = gain[8];

    b.highCutCoeff = std::pow(static_cast<double>(p.speakerHigh), b.overallScale);
    b.lowCutCoeff = std::pow(static_cast<double>(p.speakerLow), b.overallScale + 3.0);

    s.speedPrev = s.speedTarget;
    double target =
        (std::pow(static_cast<double>(p.speed), 4.0) * 0.5 + baseSpeed) / b.overallScale;
    if (target > 1.0) target = 1.0;
    s.speedTarget = target;

    b.outputGain = static_cast<double>(p.output);
    b.lowCutLength = b.lowCutCoeff * 32.0 + 3.0;
    b.highCutLength = b.highCutCoeff * 32.0 + 3.0;

    double a = 0.9 / b.overallScale;
    if (a > maxStageCoeff) a = maxStageCoeff;
    for (double& coeff : b.stageCoeff) {
        coeff = a;
        a = a * stageCoeffRatio;
    }
    b.highCutSections = sectionCount(b.highCutLength);
    b.lowCutSections = sectionCount(b.lowCutLength);
    b.lowCutWeight = 1.0 / b.lowCutLength;
    return b;
}

}  // namespace quillon
