// The block driver shared by both sample types. A block runs in stretches of up to
// chunkFrames frames; each stretch takes its inputs through the silence guard, then the
// compressor over all its frames, then the saturator and speaker chains over all its
// frames, then the output gain and the output stage. The two channels travel together
// in the lanes of a pair, each with its own operations in their own order.
#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

#include "engine/compressor_wide.h"
#include "engine/noise.h"

namespace quillon {

static_assert(std::atomic<float>::is_always_lock_free, "parameters must be plain 32-bit stores");
static_assert(sizeof(EngineState) <= 32 * 1024, "the memories stay within 32 KiB");
// With a stretch's working space, one instance stays within what the second-level cache
// holds many times over; a stretch of 256 frames measured faster than one of 96.
static_assert(sizeof(Engine) <= 40 * 1024, "one instance stays within 40 KiB");

Engine::Engine() {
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

bool compressQuietRunWider(EngineState& s, CompressorScratch& sc, Lanes* x, const double* speed,
                           const double (*phaseIn)[channelCount], int frames, int passes,
                           RunEdges& edges, const CompressorLanes& c, bool bounded) {
#if defined(QUILLON_HAVE_WIDE)
    return compressQuietRunWide(s, sc, x, speed, phaseIn, frames, passes, edges, c, bounded);
#else
    (void)s, (void)sc, (void)x, (void)speed, (void)phaseIn, (void)frames, (void)passes, (void)edges,
        (void)c, (void)bounded;
    return false;
#endif
}

namespace {

// Whether the processor runs AVX2, settled once when the library loads.
#if defined(QUILLON_HAVE_WIDE)
const bool haveWide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#endif

// x - x is 0 for every finite x and NaN for an infinity or NaN; the probe of a lane
// stays 0 exactly while all of that channel's values are finite.
template <std::size_t N>
Lanes finiteProbe(const double (&pairs)[N][channelCount]) {
    Lanes probe = broadcast(0.0);
    for (const auto& pair : pairs) {
        const Lanes v = loadLanes(pair);
        probe = probe + (v - v);
    }
    return probe;
}

template <std::size_t Rows, std::size_t N>
Lanes finiteProbe(const double (&rows)[Rows][N][channelCount]) {
    Lanes probe = broadcast(0.0);
    for (const auto& row : rows) probe = probe + finiteProbe(row);
    return probe;
}

template <std::size_t Pairs, std::size_t Rows, std::size_t N>
Lanes finiteProbe(const double (&pairs)[Pairs][Rows][N][channelCount]) {
    Lanes probe = broadcast(0.0);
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

// The voicing steps of a stretch, run up to each frame the compressor has finished:
// between two closes the compressor is one chain of dependent operations, and the
// voicing of finished frames fills the processor meanwhile.
struct VoicingAlong {
    EngineState& s;
    VoicingScratch& v;
    Lanes* x;
    int frames;
    const VoicingLanes& c;
    int step = 0;
    void operator()(int final) {
        if (final > step) voiceSteps(s, v, x, frames, step, final, c);
    }
};

// The compressor and the voicing of one stretch, on the x86-64 baseline.
void voiceStretch(EngineState& s, CompressorScratch& cs, VoicingScratch& vs, Lanes* x,
                  const double* speed, int frames, int passes, const CompressorLanes& compressor,
                  const VoicingLanes& voicing) {
    VoicingAlong along{s, vs, x, frames, voicing};
    compressFrames(s, cs, x, speed, frames, passes, compressor, false, along);
    along(voicingSteps(frames, voicing));
}

#if defined(QUILLON_HAVE_WIDE)
struct VoicingAlongWide {
    EngineState& s;
    VoicingScratch& v;
    Lanes* x;
    int frames;
    const VoicingLanes& c;
    int step = 0;
    QUILLON_WIDE void operator()(int final) {
        if (final > step) voiceStepsWide(s, v, x, frames, step, final, c);
    }
};

// The same for processors with AVX2: the pipelined runs and the speaker chains in their
// quad forms, everything else the same operations in three-operand encodings.
QUILLON_WIDE __attribute__((flatten)) void voiceStretchWide(
    EngineState& s, CompressorScratch& cs, VoicingScratch& vs, Lanes* x, const double* speed,
    int frames, int passes, const CompressorLanes& compressor, const VoicingLanes& voicing) {
    VoicingAlongWide along{s, vs, x, frames, voicing};
    compressFrames(s, cs, x, speed, frames, passes, compressor, true, along);
    along(voicingSteps(frames, voicing));
}
#endif

}  // namespace

int recoverNonFinite(EngineState& s) noexcept {
    const Lanes probe =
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
    if (!std::isfinite(s.speedTarget)) s.speedTarget = 0.0002;  // its initial value
    return restored;
}

template <class Sample>
void Engine::process(const Sample* const* inputs, Sample* const* outputs, std::int32_t sampleFrames,
                     float sampleRate) noexcept {
    recoverNonFinite(state_);
    const BlockValues b = beginBlock(state_, parameters(), sampleRate);
    if (sampleFrames < 1) return;

    const CompressorLanes compressor = compressorLanes(b, state_.bandGain);
    const VoicingLanes voicing = voicingLanes(b);
    const Lanes outputGain = broadcast(b.outputGain);
    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    const double speedPrev = state_.speedPrev;
    const double speedTarget = state_.speedTarget;
    const double frames = static_cast<double>(sampleFrames);
    std::uint32_t noiseL = state_.noiseL;
    std::uint32_t noiseR = state_.noiseR;
    Scratch& sc = scratch_;
    Lanes* x = sc.sample;

    for (std::int32_t start = 0; start < sampleFrames; start += chunkFrames) {
        const int count =
            static_cast<int>(std::min<std::int32_t>(chunkFrames, sampleFrames - start));
        // Every input of the stretch is read before any of its outputs is written:
        // buffers may be shared, even crossed. Each frame's guard sees the noise before
        // that frame's step; the dither later uses the value after it.
        for (int f = 0; f < count; ++f) {
            const std::int32_t k = start + f;
            const double xL = silenceGuard(static_cast<double>(inL[k]), noiseL);
            const double xR = silenceGuard(static_cast<double>(inR[k]), noiseR);
            sc.noiseL[f] = noiseStep(noiseL);
            sc.noiseR[f] = noiseStep(noiseR);
            x[f] = lanes(xL, xR);
            const double w = static_cast<double>(sampleFrames - 1 - k) / frames;
            sc.speed[f] = (1.0 - w) * speedTarget + w * speedPrev;
        }

#if defined(QUILLON_HAVE_WIDE)
        if (haveWide) {
            voiceStretchWide(state_, sc.compressor, sc.voicing, x, sc.speed, count, b.stageCount,
                             compressor, voicing);
        } else
#endif
        {
            voiceStretch(state_, sc.compressor, sc.voicing, x, sc.speed, count, b.stageCount,
                         compressor, voicing);
        }

        for (int f = 0; f < count; ++f) {
            const Lanes y = x[f] * outputGain;
            if constexpr (std::is_same_v<Sample, float>) {
                outL[start + f] = flushSubnormal(ditheredFloat(leftLane(y), sc.noiseL[f]));
                outR[start + f] = flushSubnormal(ditheredFloat(rightLane(y), sc.noiseR[f]));
            } else {
                outL[start + f] = flushSubnormal(leftLane(y));
                outR[start + f] = flushSubnormal(rightLane(y));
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
