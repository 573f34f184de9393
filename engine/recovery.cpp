// The non-finite recovery run at every block's start: a channel whose memories hold an
// infinity or NaN goes back to the memories of a new instance, each channel on its own.
#include <cmath>
#include <cstddef>

#include "engine/engine.h"
#include "engine/lanes.h"

namespace quillon {

using baseline::broadcastPair;
using baseline::leftLane;
using baseline::loadLanes;
using baseline::Pair;
using baseline::rightLane;

namespace {

// x - x is 0 for every finite x and NaN for an infinity or NaN; the probe of a lane
// stays 0 exactly while all of that channel's values are finite.
template <std::size_t N>
Pair finiteProbe(const double (&pairs)[N][channelCount]) {
    Pair probe = broadcastPair(0.0);
    for (const auto& pair : pairs) {
        const Pair v = loadLanes(pair);
        probe = probe + (v - v);
    }
    return probe;
}

template <std::size_t Rows, std::size_t N>
Pair finiteProbe(const double (&rows)[Rows][N][channelCount]) {
    Pair probe = broadcastPair(0.0);
    for (const auto& row : rows) probe = probe + finiteProbe(row);
    return probe;
}

template <std::size_t Pairs, std::size_t Rows, std::size_t N>
Pair finiteProbe(const double (&pairs)[Pairs][Rows][N][channelCount]) {
    Pair probe = broadcastPair(0.0);
    for (const auto& rows : pairs) probe = probe + finiteProbe(rows);
    return probe;
}

template <std::size_t N>
void fillLane(double (&pairs)[N][channelCount], int lane, double value) {
    for (auto& pair : pairs) pair[lane] = value;
}

template <std::size_t Rows, std::size_t N>
void fillLane(double (&rows)[Rows][N][channelCount], int lane, double value) {
    for (auto& row : rows) fillLane(row, lane, value);
}

template <std::size_t Pairs, std::size_t Rows, std::size_t N>
void fillLane(double (&pairs)[Pairs][Rows][N][channelCount], int lane, double value) {
    for (auto& rows : pairs) fillLane(rows, lane, value);
}

// Back to the initial values of EngineState for one channel: zeros, phases of 1.0.
void restoreChannel(EngineState& s, int lane) {
    fillLane(s.bandMain, lane, 0.0);
    fillLane(s.bandDelta, lane, 0.0);
    fillLane(s.speakerHighMain, lane, 0.0);
    fillLane(s.speakerHighDelta, lane, 0.0);
    fillLane(s.speakerLowMain, lane, 0.0);
    fillLane(s.speakerLowDelta, lane, 0.0);
    fillLane(s.windowNew, lane, 0.0);
    fillLane(s.windowMid, lane, 0.0);
    fillLane(s.windowOld, lane, 0.0);
    fillLane(s.windowSum, lane, 0.0);
    fillLane(s.windowPhase, lane, 1.0);
}

}  // namespace

int recoverNonFinite(EngineState& s) noexcept {
    const Pair probe =
        finiteProbe(s.bandMain) + finiteProbe(s.bandDelta) + finiteProbe(s.speakerHighMain) +
        finiteProbe(s.speakerHighDelta) + finiteProbe(s.speakerLowMain) +
        finiteProbe(s.speakerLowDelta) + finiteProbe(s.windowNew) + finiteProbe(s.windowMid) +
        finiteProbe(s.windowOld) + finiteProbe(s.windowSum) + finiteProbe(s.windowPhase);
    int restored = 0;
    if (!(leftLane(probe) == 0.0)) {
        restoreChannel(s, channelLeft);
        restored |= 1;
    }
    if (!(rightLane(probe) == 0.0)) {
        restoreChannel(s, channelRight);
        restored |= 2;
    }
    // A NaN speed or sample rate leaves a NaN target, which this block's prologue would
    // carry into its ramp as speedPrev and poison the restored windows again.
    if (!std::isfinite(s.speedTarget)) s.speedTarget = baseSpeed;  // its initial value
    return restored;
}

}  // namespace quillon
