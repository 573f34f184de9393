// The built-in test signal rendered when no input file is given: a few bars of a
// drum-like pulse, an off-beat tick, a chord progression and a slow sweep, so a new
// user hears what the effect does to transients, sustained tones and the spectrum.
#pragma once

#include <cstdint>

namespace quillon::render {

constexpr int demoSampleRate = 44100;
constexpr int demoSeconds = 8;
constexpr std::int64_t demoFrames = std::int64_t{demoSampleRate} * demoSeconds;

// Frame `n` of the signal (0 <= n < demoFrames), a pure function of n, so any block
// split gives the same audio. Peaks stay below full scale.
void demoFrame(std::int64_t n, double& left, double& right) noexcept;

}  // namespace quillon::render
