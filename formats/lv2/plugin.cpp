// The LV2 shell: one Engine per instance, driven exactly as the VST plug-in drives it.
// Construction draws the noise seeds from rand() as the VST constructor does; each run
// stores the ten control values as setParameter would (as sent, no clamping) and then
// processes one block of the float path at the rate given to instantiate.
#include <cstdint>
#include <new>

#include <lv2/core/lv2.h>

#include "description/identity.h"
#include "engine/engine.h"
#include "engine/params.h"
#include "formats/lv2/ports.h"

namespace {

struct Instance {
    explicit Instance(float rate) noexcept : sampleRate(rate) {}

    quillon::Engine engine;  // defaults and noise seeds, drawn from rand(), left first
    const float sampleRate;
    const float* inputs[2] = {};
    float* outputs[2] = {};
    const float* controls[quillon::paramCount] = {};
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    try {
        // The VST host hands its rate over as a single-precision value; so does this.
        return new (std::nothrow) Instance(static_cast<float>(rate));
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    auto* self = static_cast<Instance*>(handle);
    using namespace quillon::lv2;
    switch (port) {
    case portInL: self->inputs[0] = static_cast<const float*>(data); break;
    case portInR: self->inputs[1] = static_cast<const float*>(data); break;
    case portOutL: self->outputs[0] = static_cast<float*>(data); break;
    case portOutR: self->outputs[1] = static_cast<float*>(data); break;
    default:
        if (port >= portFirstControl && port < portCount)
            self->controls[port - portFirstControl] = static_cast<const float*>(data);
        break;
    }
}

// [audio thread] Control values are read once, at the start of the block, like the VST
// plug-in's parameters. A port the host left unconnected keeps the value it had.
void run(LV2_Handle handle, std::uint32_t frames) {
    auto* self = static_cast<Instance*>(handle);
    for (std::size_t i = 0; i < quillon::paramCount; ++i)
        if (self->controls[i] != nullptr) self->engine.setParameter(i, *self->controls[i]);
    if (frames > 0 && (self->inputs[0] == nullptr || self->inputs[1] == nullptr ||
                       self->outputs[0] == nullptr || self->outputs[1] == nullptr))
        return;
    // A block this long is beyond any host; the engine takes it as a block of nothing.
    const auto count = frames > INT32_MAX ? std::int32_t{0} : static_cast<std::int32_t>(frames);
    self->engine.processReplacing(self->inputs, self->outputs, count, self->sampleRate);
}

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* extensionData(const char*) { return nullptr; }

// No activate or deactivate: like effMainsChanged, they change nothing in the engine.
constexpr LV2_Descriptor descriptor = {
    quillon::lv2PluginUri, instantiate, connectPort, nullptr, run, nullptr, cleanup, extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}
