// The tone engine: ten parameters and all processing state of one stereo instance.
// Needs nothing of the host but the sample rate, given with every block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/block.h"
#include "engine/lane_sets.h"
#include "engine/params.h"
#include "engine/scratch.h"
#include "engine/state.h"
#include "engine/stretch.h"

#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "the engine's double arithmetic needs SSE2 math on 32-bit x86 (-msse2 -mfpmath=sse)"
#endif
#if defined(_WIN32) && defined(__i386__)
// msvcrt's malloc aligns to 8 bytes; new must ask for an Engine's real alignment.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ <= 8, "32-bit Windows: build with -faligned-new=8");
#endif

namespace quillon {

class Engine {
public:
    // Defaults for the parameters, initial values for the state, and the two noise
    // seeds drawn from rand() (left first). Computes in the widest lane set the
    // processor runs.
    Engine();
    // For tests and benchmarks: the same, in the widest lane set the processor runs that
    // is not wider than widest (the build's own pairs at the least). The output is the
    // same in every set, to the bit.
    explicit Engine(LaneSet widest);

    // [any thread] Stores the value exactly as given (no clamping); the next block
    // reads it. Indices outside 0..9 are ignored.
    void setParameter(std::size_t index, float value) noexcept;
    // [any thread] The value as stored; 0 outside 0..9.
    float getParameter(std::size_t index) const noexcept;
    // [any thread] Reads every parameter once, as a block's prologue does: a value that
    // is NaN or infinite is read as that parameter's default (the stored value stays).
    ParameterValues parameters() const noexcept;

    // [audio thread, between blocks] Every memory back to the value a fresh instance
    // starts with; the noise states and the parameter values are kept.
    void reset() noexcept;

    // [audio thread] One block of stereo audio: inputs[0..1] and outputs[0..1] hold
    // sampleFrames samples each and may be the same buffers, even crossed. A block of
    // 0 frames (or fewer) moves the speed ramp and touches no sample.
    void processReplacing(const float* const* inputs, float* const* outputs,
                          std::int32_t sampleFrames, float sampleRate) noexcept;
    void processDoubleReplacing(const double* const* inputs, double* const* outputs,
                                std::int32_t sampleFrames, float sampleRate) noexcept;

    // For tests and tools: the memories as the last block left them.
    const EngineState& state() const noexcept { return state_; }
    EngineState& state() noexcept { return state_; }
    // The lane set this engine computes in.
    LaneSet lanes() const noexcept { return lanes_; }

private:
    template <class Sample>
    void process(const Sample* const* inputs, Sample* const* outputs, std::int32_t sampleFrames,
                 float sampleRate) noexcept;
    float blockParameter(std::size_t index) const noexcept;

    std::atomic<float> parameters_[paramCount];
    LaneSet lanes_;
    StretchKernel processStretch_;  // the kernels of lanes_
    EngineState state_;
    StretchScratch scratch_;
};

// A channel whose memories hold an infinity or NaN (after a non-finite input or a
// parameter far outside 0..1) is restored to its initial state, so one bad sample
// cannot silence the track for good; a speed target that is not finite (NaN speed or
// sample rate) restarts from its initial value. Finite memories are left exactly as
// they are. Returns a bit per channel restored (1 left, 2 right).
int recoverNonFinite(EngineState& s) noexcept;

}  // namespace quillon
