// The block driver shared by both sample types: prologue, then per frame the silence
// guard, the speed ramp, each channel's voice, and the output stage.
#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>

#include "engine/compressor.h"
#include "engine/noise.h"
#include "engine/voicing.h"

namespace quillon {

static_assert(std::atomic<float>::is_always_lock_free, "parameters must be plain 32-bit stores");

Engine::Engine() {
    for (std::size_t i = 0; i < paramCount; ++i)
        parameters_[i].store(paramTable[i].defaultValue, std::memory_order_relaxed);
    state_.noiseL = seedNoise();
    state_.noiseR = seedNoise();
}

void Engine::setParameter(std::size_t index, float value) noexcept {
    if (index < paramCount) parameters_[index].store(value, std::memory_order_relaxed);
}

float Engine::getParameter(std::size_t index) const noexcept {
    return index < paramCount ? parameters_[index].load(std::memory_order_relaxed) : 0.0f;
}

ParameterValues Engine::parameters() const noexcept {
    ParameterValues p;
    p.compression = getParameter(paramCompression);
    p.presence = getParameter(paramPresence);
    p.high = getParameter(paramHigh);
    p.mid = getParameter(paramMid);
    p.low = getParameter(paramLow);
    p.sub = getParameter(paramSub);
    p.speakerHigh = getParameter(paramSpeakerHigh);
    p.speakerLow = getParameter(paramSpeakerLow);
    p.speed = getParameter(paramSpeed);
    p.output = getParameter(paramOutput);
    return p;
}

namespace {

// Compressor, saturator, low cut, high cut, output gain: one channel's sample.
inline double voice(ChannelMemories& ch, double x, const BlockValues& b, const double* bandGain,
                    double speed) {
    x = compressSample(ch, x, b, bandGain, speed);
    x = saturate(x);
    x = lowCutChain(ch, x, b);
    x = highCutChain(ch, x, b);
    return x * b.outputGain;
}

// x - x is 0 for every finite x and NaN for an infinity or NaN.
template <std::size_t N>
inline double finiteProbe(const double (&values)[N]) {
    double probe = 0.0;
    for (double v : values) probe += v - v;
    return probe;
}

template <std::size_t Rows, std::size_t N>
inline double finiteProbe(const double (&values)[Rows][N]) {
    double probe = 0.0;
    for (const auto& row : values) probe += finiteProbe(row);
    return probe;
}

bool channelFinite(const ChannelMemories& ch) {
    const double probe = finiteProbe(ch.bandMain) + finiteProbe(ch.bandDelta) +
                         finiteProbe(ch.speakerHighMain) + finiteProbe(ch.speakerHighDelta) +
                         finiteProbe(ch.speakerLowMain) + finiteProbe(ch.speakerLowDelta) +
                         finiteProbe(ch.windowNew) + finiteProbe(ch.windowMid) +
                         finiteProbe(ch.windowOld) + finiteProbe(ch.windowSum) +
                         finiteProbe(ch.windowPhase);
    return probe == 0.0;
}

// Back to the initial values of EngineState: zeros, and window phases of 1.0.
void restoreChannel(ChannelMemories& ch) {
    auto zero = [](auto& values) { std::fill(std::begin(values), std::end(values), 0.0); };
    for (auto& row : ch.bandMain) zero(row);
    for (auto& row : ch.bandDelta) zero(row);
    zero(ch.speakerHighMain);
    zero(ch.speakerHighDelta);
    zero(ch.speakerLowMain);
    zero(ch.speakerLowDelta);
    zero(ch.windowNew);
    zero(ch.windowMid);
    zero(ch.windowOld);
    zero(ch.windowSum);
    std::fill(std::begin(ch.windowPhase), std::end(ch.windowPhase), 1.0);
}

}  // namespace

int recoverNonFinite(EngineState& s) noexcept {
    int restored = 0;
    ChannelMemories left = leftChannel(s);
    ChannelMemories right = rightChannel(s);
    if (!channelFinite(left)) {
        restoreChannel(left);
        restored |= 1;
    }
    if (!channelFinite(right)) {
        restoreChannel(right);
        restored |= 2;
    }
    // A NaN speed or sample rate leaves a NaN target, which this block's prologue would
    // carry into its ramp as speedPrev and poison the restored windows again.
    if (!std::isfinite(s.speedTarget)) s.speedTarget = 0.0002;  // its initial value
    return restored;
}

template <class Sample>
void Engine::process(const Sample* const* inputs, Sample* const* outputs,
                     std::int32_t sampleFrames, float sampleRate) noexcept {
    recoverNonFinite(state_);
    const BlockValues b = beginBlock(state_, parameters(), sampleRate);
    if (sampleFrames < 1) return;

    ChannelMemories left = leftChannel(state_);
    ChannelMemories right = rightChannel(state_);
    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    const double* bandGain = state_.bandGain;
    const double speedPrev = state_.speedPrev;
    const double speedTarget = state_.speedTarget;
    const double frames = static_cast<double>(sampleFrames);

    for (std::int32_t k = 0; k < sampleFrames; ++k) {
        // Both inputs are read before either output is written: buffers may be shared.
        const double xL = silenceGuard(static_cast<double>(inL[k]), state_.noiseL);
        const double xR = silenceGuard(static_cast<double>(inR[k]), state_.noiseR);
        const double w = static_cast<double>(sampleFrames - 1 - k) / frames;
        const double speed = (1.0 - w) * speedTarget + w * speedPrev;

        const double yL = voice(left, xL, b, bandGain, speed);
        const double yR = voice(right, xR, b, bandGain, speed);

        if constexpr (std::is_same_v<Sample, float>) {
            const float oL = ditherToFloat(yL, state_.noiseL);
            const float oR = ditherToFloat(yR, state_.noiseR);
            outL[k] = oL;
            outR[k] = oR;
        } else {
            noiseStep(state_.noiseL);
            noiseStep(state_.noiseR);
            outL[k] = yL;
            outR[k] = yR;
        }
    }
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
