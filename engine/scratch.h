// The working space of one stretch of a block: what the block driver hands the kernels
// (the frames and their speeds) and what the kernels keep between their steps. Plain
// arrays of left/right pairs, the same for every instruction set; the audio path
// allocates nothing, and long blocks are processed stretch by stretch.
#pragma once

#include <cstdint>

#include "engine/state.h"

namespace quillon {

constexpr int chunkFrames = 256;  // frames processed per stretch of a block
constexpr int maxChains = 5;      // frames of a short run whose pass chains run side by side
// Rows of window contributions kept for the frames in flight (a row per pass of each):
// enough for every pipeline shape the compressor chooses.
constexpr int contributionRows = 4 * 24;

struct alignas(16) CompressorScratch {
    // |acc'| of each stage of the frames in flight (a frame's slot of rows, then the
    // pass), waiting to be weighted by the frame's speed and added to the window sums
    // in pass order.
    double contribution[contributionRows][bandStages][channelCount]{};
    // Rows (strided as the state's) and a contribution sink for the group slots that
    // have no pass to run.
    double spareMain[bandStages][2][channelCount]{};
    double spareDelta[bandStages][2][channelCount]{};
    double spareContribution[bandStages][channelCount]{};
    // Window phase before each frame of the current run.
    double phaseIn[chunkFrames][channelCount]{};
};

struct alignas(16) VoicingScratch {
    // lowIn[i] / lowResult[i]: section input and running low-cut result waiting for low
    // section i; highIn[h]: the input waiting for high section h.
    double lowIn[speakerSections + 1][channelCount]{};
    double lowResult[speakerSections + 1][channelCount]{};
    double highIn[speakerSections + 1][channelCount]{};
};

struct alignas(16) StretchScratch {
    double sample[chunkFrames][channelCount]{};  // the frames' working samples, left/right
    double speed[chunkFrames]{};                 // sampleSpeed of each frame
    std::uint32_t noiseL[chunkFrames]{};         // each frame's noise after its step
    std::uint32_t noiseR[chunkFrames]{};
    CompressorScratch compressor;
    VoicingScratch voicing;
};

}  // namespace quillon
