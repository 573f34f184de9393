// Processing and state loading of one instance.
#include "formats/common/instance.h"

#include <cstring>

namespace quillon {

namespace {

// The two overloads let process be one template: the sample type picks the engine's single or
// double precision call.
void runEngine(Engine& engine, const float* const* in, float* const* out, std::int32_t frames,
               float rate) noexcept {
    engine.processReplacing(in, out, frames, rate);
}

void runEngine(Engine& engine, const double* const* in, double* const* out, std::int32_t frames,
               float rate) noexcept {
    engine.processDoubleReplacing(in, out, frames, rate);
}

}  // namespace

template <class Sample>
bool Instance::process(const Sample* const* inputs, Sample* const* outputs,
                       std::int32_t frames) noexcept {
    // Read once, so a rate set from another thread during the block waits for the next one.
    const float rate = sampleRate();
    // A negative count reaches the engine as 0. This comes before the output check because such a
    // block needs no buffers.
    if (frames <= 0) {
        Sample* const none[stereoChannels] = {nullptr, nullptr};
        runEngine(engine_, none, none, 0, rate);
        return true;
    }
    if (!canProcess(outputs, frames)) return false;
    // One missing channel silences both: with left given and right null, left is not heard either.
    // The outputs were checked above, so they can serve as the zeroed input.
    if (!bothChannels(inputs)) {
        for (std::size_t c = 0; c < stereoChannels; ++c)
            std::memset(outputs[c], 0, static_cast<std::size_t>(frames) * sizeof(Sample));
        inputs = outputs;  // the engine reads every input of a stretch before writing it
    }
    runEngine(engine_, inputs, outputs, frames, rate);
    return true;
}

template bool Instance::process<float>(const float* const*, float* const*, std::int32_t) noexcept;
template bool Instance::process<double>(const double* const*, double* const*,
                                        std::int32_t) noexcept;

bool Instance::loadState(const unsigned char* data, std::size_t size, bool* changed) noexcept {
    unsigned char before[stateSize];
    saveState(before);
    // The qualified name reaches the free function; plain loadState would find this member.
    if (!quillon::loadState(engine_, data, size)) return false;
    if (changed != nullptr) {
        unsigned char after[stateSize];
        saveState(after);
        *changed = std::memcmp(before, after, stateSize) != 0;
    }
    return true;
}

}  // namespace quillon
