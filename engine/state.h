// Everything the tone engine carries from sample to sample: filter memories, level
// windows, band gains, the window-speed ramp and the noise states. Fixed size; no
// member is ever reset after construction except by the non-finite recovery.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

constexpr int bandRows = 22;         // compressor passes the memories can hold
constexpr int bandColumns = 12;      // stage columns per row (stages use 0..8)
constexpr int bandStages = 9;        // sections per compressor pass
constexpr int bandCount = 10;        // nine split bands and the remainder below them
constexpr int bandGainSlots = 12;
constexpr int windowColumns = 12;    // one level window per stage column (0..8 used)
constexpr int speakerSections = 37;  // sections a speaker chain's memories hold

struct EngineState {
    double bandMainL[bandRows][bandColumns]{};
    double bandDeltaL[bandRows][bandColumns]{};
    double speakerHighMainL[speakerSections]{};
    double speakerHighDeltaL[speakerSections]{};
    double speakerLowMainL[speakerSections]{};
    double speakerLowDeltaL[speakerSections]{};
    double bandMainR[bandRows][bandColumns]{};
    double bandDeltaR[bandRows][bandColumns]{};
    double speakerHighMainR[speakerSections]{};
    double speakerHighDeltaR[speakerSections]{};
    double speakerLowMainR[speakerSections]{};
    double speakerLowDeltaR[speakerSections]{};
    double bandGain[bandGainSlots]{};
    double windowNewL[windowColumns]{};
    double windowMidL[windowColumns]{};
    double windowOldL[windowColumns]{};
    double windowSumL[windowColumns]{};
    double windowPhaseL[windowColumns]{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    double windowNewR[windowColumns]{};
    double windowMidR[windowColumns]{};
    double windowOldR[windowColumns]{};
    double windowSumR[windowColumns]{};
    double windowPhaseR[windowColumns]{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    double speedPrev = 0.0002;
    double speedTarget = 0.0002;
    std::uint32_t noiseL = 0;
    std::uint32_t noiseR = 0;
};

// One channel's memories, bound by reference. Filled in exactly two places below, so
// a swapped suffix shows in two lines.
struct ChannelMemories {
    double (&bandMain)[bandRows][bandColumns];
    double (&bandDelta)[bandRows][bandColumns];
    double (&speakerHighMain)[speakerSections];
    double (&speakerHighDelta)[speakerSections];
    double (&speakerLowMain)[speakerSections];
    double (&speakerLowDelta)[speakerSections];
    double (&windowNew)[windowColumns];
    double (&windowMid)[windowColumns];
    double (&windowOld)[windowColumns];
    double (&windowSum)[windowColumns];
    double (&windowPhase)[windowColumns];
    std::uint32_t& noise;
};

inline ChannelMemories leftChannel(EngineState& s) {
    return {s.bandMainL,  s.bandDeltaL, s.speakerHighMainL, s.speakerHighDeltaL,
            s.speakerLowMainL, s.speakerLowDeltaL, s.windowNewL, s.windowMidL,
            s.windowOldL, s.windowSumL, s.windowPhaseL, s.noiseL};
}

inline ChannelMemories rightChannel(EngineState& s) {
    return {s.bandMainR,  s.bandDeltaR, s.speakerHighMainR, s.speakerHighDeltaR,
            s.speakerLowMainR, s.speakerLowDeltaR, s.windowNewR, s.windowMidR,
            s.windowOldR, s.windowSumR, s.windowPhaseR, s.noiseR};
}

}  // namespace quillon
