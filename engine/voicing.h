// After the compressor: the sine saturator and the two speaker chains, a low cut that
// subtracts its sections' weighted outputs and a high cut that returns its last section.
//
// Scheduling. Section i at frame n needs only section i-1 at frame n and its own
// memories from frame n-1, so the two chains, low cut then high cut, run as one
// pipeline over a stretch of frames: in step j, section i works on frame j-i. The
// sections of one step are independent of each other; each hands its output (and, in
// the low cut, the running result) to the next section through a carry slot.
#pragma once

#include <algorithm>
#include <cmath>

#include "engine/block.h"
#include "engine/lanes.h"
#include "engine/lowpass.h"
#include "engine/state.h"

namespace quillon {

inline double saturate(double x) { return std::sin(x); }

struct VoicingLanes {
    Lanes lowCoeff, lowRest, lowWeight, highCoeff, highRest;
    int lowSections, highSections;
};

inline VoicingLanes voicingLanes(const BlockValues& b) {
    return {broadcast(b.lowCutCoeff),  broadcast(1.0 - b.lowCutCoeff),  broadcast(b.lowCutWeight),
            broadcast(b.highCutCoeff), broadcast(1.0 - b.highCutCoeff), b.lowCutSections,
            b.highCutSections};
}

struct alignas(16) VoicingScratch {
    // lowIn[i] / lowResult[i]: section input and running low-cut result waiting for low
    // section i; highIn[h]: the input waiting for high section h.
    double lowIn[speakerSections + 1][channelCount]{};
    double lowResult[speakerSections + 1][channelCount]{};
    double highIn[speakerSections + 1][channelCount]{};
};

// High-cut section h on both lanes, on the frame the pipeline gives it this step: updates
// its memories and leaves its output in the carry of section h + 1.
inline void highCutSection(EngineState& s, VoicingScratch& v, const VoicingLanes& c, int h) {
    Lanes main = loadLanes(s.speakerHighMain[h]);
    Lanes delta = loadLanes(s.speakerHighDelta[h]);
    const Lanes y = lowpassStep(c.highCoeff, c.highRest, loadLanes(v.highIn[h]), main, delta);
    storeLanes(s.speakerHighMain[h], main);
    storeLanes(s.speakerHighDelta[h], delta);
    storeLanes(v.highIn[h + 1], y);
}

// Low-cut section i likewise; it also takes its weighted output off the running result.
inline void lowCutSection(EngineState& s, VoicingScratch& v, const VoicingLanes& c, int i) {
    Lanes main = loadLanes(s.speakerLowMain[i]);
    Lanes delta = loadLanes(s.speakerLowDelta[i]);
    const Lanes y = lowpassStep(c.lowCoeff, c.lowRest, loadLanes(v.lowIn[i]), main, delta);
    storeLanes(s.speakerLowMain[i], main);
    storeLanes(s.speakerLowDelta[i], delta);
    storeLanes(v.lowIn[i + 1], y);
    storeLanes(v.lowResult[i + 1], loadLanes(v.lowResult[i]) - c.lowWeight * y);
}

// Steps of a stretch's pipeline: step j takes frame j in and finishes frame j - depth + 1
// (without sections, step j only saturates frame j).
inline int voicingSteps(int frames, const VoicingLanes& c) {
    const int depth = c.lowSections + c.highSections;
    return depth == 0 ? frames : frames + depth - 1;
}

// Steps [step, until) of the saturator, low cut and high cut over frames x[0..frames),
// in place; step is left at until. Step j reads only frames up to j, so the steps can
// run while the compressor is still on later frames: every frame below until (and
// below frames) must be final when they do.
inline void voiceSteps(EngineState& s, VoicingScratch& v, Lanes* x, int frames, int& step,
                       int until, const VoicingLanes& c) {
    const int low = c.lowSections;
    const int high = c.highSections;
    const int depth = low + high;
    for (; step < until; ++step) {
        if (step < frames) {
            x[step] = lanes(saturate(leftLane(x[step])), saturate(rightLane(x[step])));
            if (depth == 0) continue;
            storeLanes(v.lowIn[0], x[step]);
            storeLanes(v.lowResult[0], x[step]);
        }
        // The high cut's first section takes the low-cut result that its last
        // section left in the previous step (or, without a low cut, this frame).
        storeLanes(v.highIn[0], loadLanes(v.lowResult[low]));
        // Last sections first, so each reads the carry its predecessor left in the
        // previous step.
        const int highTop = std::min(high - 1, step - low);
        const int highBottom = std::max(0, step - low - frames + 1);
        for (int h = highTop; h >= highBottom; --h) highCutSection(s, v, c, h);
        const int lowTop = std::min(low - 1, step);
        const int lowBottom = std::max(0, step - frames + 1);
        for (int i = lowTop; i >= lowBottom; --i) lowCutSection(s, v, c, i);
        const int done = step - depth + 1;
        if (done >= 0) x[done] = loadLanes(high > 0 ? v.highIn[high] : v.lowResult[low]);
    }
}

}  // namespace quillon
