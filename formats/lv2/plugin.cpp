// One LV2 instance: the instance layer at the rate given to instantiate, and the ports the
// host connected. Each run stores the ten control values as the VST plug-in's setParameter
// would (as sent, no clamping) and then processes one block of the float path.
#include "formats/lv2/plugin.h"

#include <cstdint>

#include "description/identity.h"
#include "engine/params.h"
#include "formats/common/boundary.h"
#include "formats/common/instance.h"
#include "formats/lv2/ports.h"

namespace quillon::lv2 {

namespace {

struct Plugin {
    explicit Plugin(double rate) noexcept { instance.setSampleRate(rate); }

    Instance instance;  // defaults and noise seeds, drawn from rand(), left first
    const float* inputs[stereoChannels] = {};
    float* outputs[stereoChannels] = {};
    const float* controls[paramCount] = {};
};

// The rate a host hands over as a double is kept as the VST host's single-precision one.
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    return createGuarded<Plugin>(rate);
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    auto* self = static_cast<Plugin*>(handle);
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
// plug-in's parameters. A control port the host left unconnected keeps the value it had; a
// block the instance refuses (an output port unconnected, a count beyond its blocks) reads
// none.
void run(LV2_Handle handle, std::uint32_t frames) {
    auto* self = static_cast<Plugin*>(handle);
    if (frames > maxBlockFrames) return;
    const auto count = static_cast<std::int32_t>(frames);
    if (!Instance::canProcess(self->outputs, count)) return;
    for (std::size_t i = 0; i < paramCount; ++i)
        if (self->controls[i] != nullptr) self->instance.setValue(i, *self->controls[i]);
    self->instance.process<float>(self->inputs, self->outputs, count);
}

void cleanup(LV2_Handle handle) { delete static_cast<Plugin*>(handle); }

const void* extensionData(const char*) { return nullptr; }

}  // namespace

// No activate or deactivate: like effMainsChanged, they change nothing in the engine.
const LV2_Descriptor descriptor = {lv2PluginUri, instantiate, connectPort, nullptr,
                                   run,          nullptr,     cleanup,     extensionData};

}  // namespace quillon::lv2
