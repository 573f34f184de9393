// Everything the tone engine carries from sample to sample: filter memories, level
// windows, band gains, the window-speed ramp and the noise states. Fixed size; no
// member is ever reset after construction except by the non-finite recovery and by
// Engine::reset, which builds the whole struct afresh (keeping the noise states).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

// The memories have the sizes of the engine's defined state, wider than the arithmetic
// needs in two places. Rows: "Compres" 0..1 runs at most 20 passes, but values above 1
// are stored as given and run up to 22 (the pass count is capped there, at the rows the
// memories hold). Columns: a pass has nine stages, and columns 9..11 of every row, of
// the gains and of the windows are never written; they stay so that the state keeps its
// defined shape (the literal engine's, which the equality tests compare memory by memory).
constexpr int bandRows = 22;     // compressor passes the memories can hold
constexpr int bandColumns = 12;  // stage columns per row (stages use 0..8)
constexpr int bandStages = 9;    // sections per compressor pass
constexpr int bandCount = 10;    // nine split bands and the remainder below them
constexpr int bandGainSlots = 12;
constexpr int windowColumns = 12;    // one level window per stage column (0..8 used)
constexpr int speakerSections = 37;  // sections a speaker chain's memories hold

// The window speed at "Speed" 0 and 44.1 kHz, and the value the speed ramp starts from.
constexpr double baseSpeed = 0.0002;

// The two channels are computed together, one in each lane of a pair, so every
// per-channel memory is stored as a left/right pair: the last index is the channel.
// bandMain[r][k][channelLeft] is the left channel's main memory of pass r, stage k
// (bandMainL[r][k] in the engine's description); the names drop the L/R suffix.
enum Channel : int { channelLeft = 0, channelRight = 1, channelCount = 2 };

// The compressor's memories pair passes as well: passes 2i and 2i+1 lie side by side,
// stage by stage, so that one wide load fetches two neighbouring passes of a stage.
// bandMain[r / 2][k][r % 2][channelLeft] is the left main memory of pass r, stage k;
// bandRow gives a pass's first stage, and stage k lies bandStride doubles further.
constexpr int bandPairs = bandRows / 2;
constexpr int bandStride = 2 * channelCount;
static_assert(bandRows % 2 == 0, "passes pair up");

struct alignas(16) EngineState {
    double bandMain[bandPairs][bandColumns][2][channelCount]{};
    double bandDelta[bandPairs][bandColumns][2][channelCount]{};
    double speakerHighMain[speakerSections][channelCount]{};
    double speakerHighDelta[speakerSections][channelCount]{};
    double speakerLowMain[speakerSections][channelCount]{};
    double speakerLowDelta[speakerSections][channelCount]{};
    double bandGain[bandGainSlots]{};
    double windowNew[windowColumns][channelCount]{};
    double windowMid[windowColumns][channelCount]{};
    double windowOld[windowColumns][channelCount]{};
    double windowSum[windowColumns][channelCount]{};
    double windowPhase[windowColumns][channelCount]{{1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0},
                                                    {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0},
                                                    {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}};
    double speedPrev = baseSpeed;
    double speedTarget = baseSpeed;
    std::uint32_t noiseL = 0;
    std::uint32_t noiseR = 0;
};

using BandMemories = double[bandPairs][bandColumns][2][channelCount];

static_assert(sizeof(EngineState) < 32 * 1024, "the state stays small enough for the L1 cache");

}  // namespace quillon
