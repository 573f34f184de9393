// The block driver shared by both sample types. A block runs in stretches of up to
// chunkFrames frames; each stretch takes its inputs through the silence guard, then the
// kernels of the engine's lane set run the compressor, the saturator and the speaker
// chains over all its frames (stretch.h), then the output gain and the output stage.
#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

#include "engine/noise.h"

namespace quillon {

static_assert(std::atomic<float>::is_always_lock_free, "parameters must be plain 32-bit stores");
static_assert(sizeof(EngineState) <= 32 * 1024, "the memories stay within 32 KiB");
// With a stretch's working space, one instance stays within what the second-level cache
// holds many times over; a stretch of 256 frames measured faster than one of 96.
static_assert(sizeof(Engine) <= 40 * 1024, "one instance stays within 40 KiB");

Engine::Engine() : Engine(LaneSet::avx512) {}

Engine::Engine(LaneSet widest)
    : lanes_(chooseLaneSet(widest)), processStretch_(stretchKernel(lanes_)) {
    for (std::size_t i = 0; i < paramCount; ++i)
        parameters_[i].store(paramTable[i].defaultValue, std::memory_order_relaxed);
    state_.noiseL = seedNoise();
    state_.noiseR = seedNoise();
}

void Engine::reset() noexcept {
    // The state as the constructor builds it, then the noise it had.
    const std::uint32_t noiseL = state_.noiseL;
    const std::uint32_t noiseR = state_.noiseR;
    state_.~EngineState();
    new (&state_) EngineState{};
    state_.noiseL = noiseL;
    state_.noiseR = noiseR;
}

void Engine::setParameter(std::size_t index, float value) noexcept {
    if (index < paramCount) parameters_[index].store(value, std::memory_order_relaxed);
}

float Engine::getParameter(std::size_t index) const noexcept {
    return index < paramCount ? parameters_[index].load(std::memory_order_relaxed) : 0.0f;
}

float Engine::blockParameter(std::size_t index) const noexcept {
    const float value = getParameter(index);
    return std::isfinite(value) ? value : paramTable[index].defaultValue;
}

ParameterValues Engine::parameters() const noexcept {
    ParameterValues p;
    p.compression = blockParameter(paramCompression);
    p.presence = blockParameter(paramPresence);
    p.high = blockParameter(paramHigh);
    p.mid = blockParameter(paramMid);
    p.low = blockParameter(paramLow);
    p.sub = blockParameter(paramSub);
    p.speakerHigh = blockParameter(paramSpeakerHigh);
    p.speakerLow = blockParameter(paramSpeakerLow);
    p.speed = blockParameter(paramSpeed);
    p.output = blockParameter(paramOutput);
    return p;
}

template <class Sample>
void Engine::process(const Sample* const* inputs, Sample* const* outputs, std::int32_t sampleFrames,
                     float sampleRate) noexcept {
    recoverNonFinite(state_);
    const BlockValues b = beginBlock(state_, parameters(), sampleRate);
    if (sampleFrames < 1) return;

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    const double speedPrev = state_.speedPrev;
    const double speedTarget = state_.speedTarget;
    const double frames = static_cast<double>(sampleFrames);
    std::uint32_t noiseL = state_.noiseL;
    std::uint32_t noiseR = state_.noiseR;
    StretchScratch& sc = scratch_;

    for (std::int32_t start = 0; start < sampleFrames; start += chunkFrames) {
        const int count =
            static_cast<int>(std::min<std::int32_t>(chunkFrames, sampleFrames - start));
        // Every input of the stretch is read before any of its outputs is written:
        // buffers may be shared, even crossed. Each frame's guard sees the noise before
        // that frame's step; the dither later uses the value after it.
        for (int f = 0; f < count; ++f) {
            const std::int32_t k = start + f;
            sc.sample[f][channelLeft] = silenceGuard(static_cast<double>(inL[k]), noiseL);
            sc.sample[f][channelRight] = silenceGuard(static_cast<double>(inR[k]), noiseR);
            sc.noiseL[f] = noiseStep(noiseL);
            sc.noiseR[f] = noiseStep(noiseR);
            const double w = static_cast<double>(sampleFrames - 1 - k) / frames;
            sc.speed[f] = (1.0 - w) * speedTarget + w * speedPrev;
        }

        processStretch_(Stretch{state_, sc, b, count});

        for (int f = 0; f < count; ++f) {
            const double yL = sc.sample[f][channelLeft] * b.outputGain;
            const double yR = sc.sample[f][channelRight] * b.outputGain;
            if constexpr (std::is_same_v<Sample, float>) {
                outL[start + f] = flushSubnormal(ditheredFloat(yL, sc.noiseL[f]));
                outR[start + f] = flushSubnormal(ditheredFloat(yR, sc.noiseR[f]));
            } else {
                outL[start + f] = flushSubnormal(yL);
                outR[start + f] = flushSubnormal(yR);
            }
        }
    }
    state_.noiseL = noiseL;
    state_.noiseR = noiseR;
}

void Engine::processReplacing(const float* const* inputs, float* const* outputs,
                              std::int32_t sampleFrames, float sampleRate) noexcept {
    process(inputs, outputs, sampleFrames, sampleRate);
}

void Engine::processDoubleReplacing(const double* const* inputs, double* const* outputs,
                                    std::int32_t sampleFrames, float sampleRate) noexcept {
    process(inputs, outputs, sampleFrames, sampleRate);
}

}  // namespace quillon
