// One CLAP instance: the instance layer (engine, rate, values, blocks, state) and the
// lifecycle flags, behind the plug-in record and its four extensions. Every call first recovers the
// instance from plugin_data and answers neutrally (false, 0, null, CLAP_PROCESS_ERROR) for
// a null record or a call out of its order; nothing here throws. The host is called only on
// the main thread: for its params extension in init, to rescan values a state or preset load
// changed, and to say why a preset failed to load.
#include "formats/clap/plugin.h"

#include <atomic>
#include <cstring>

#include "description/description.h"
#include "description/presets.h"
#include "description/text.h"
#include "formats/common/boundary.h"
#include "formats/common/instance.h"

namespace quillon::clap {

namespace {

constexpr clap_id portId = 0;  // the one port of each direction

struct Plugin {
    explicit Plugin(const clap_host* h) noexcept;

    clap_plugin record;
    const clap_host* host;
    const clap_host_params* hostParams = nullptr;  // looked up in init; null if the host has none
    // The rate comes with activate, on the main thread, before any block.
    Instance instance;
    // Written on the main thread and read by process on the audio thread; the host orders
    // the two, the atomics keep a misbehaving host free of data races.
    std::atomic<bool> initialised{false};
    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
};

Plugin* pluginOf(const clap_plugin* plugin) noexcept {
    return plugin != nullptr ? static_cast<Plugin*>(plugin->plugin_data) : nullptr;
}

// Applies every parameter-value event of the core space in list order; other events,
// unknown ids and entries too short for their type are skipped.
void applyParameterEvents(Instance& instance, const clap_input_events* events) noexcept {
    if (events == nullptr || events->size == nullptr || events->get == nullptr) return;
    const std::uint32_t count = events->size(events);
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header* header = events->get(events, i);
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
            header->type != CLAP_EVENT_PARAM_VALUE || header->size < sizeof(clap_event_param_value))
            continue;
        const auto* event = reinterpret_cast<const clap_event_param_value*>(header);
        instance.setValue(event->param_id, event->value);
    }
}

// ---- The plug-in record ----

bool CLAP_ABI pluginInit(const clap_plugin* plugin) {
    Plugin* self = pluginOf(plugin);
    if (self == nullptr) return false;
    const clap_host* host = self->host;
    if (!self->initialised.load() && host->get_extension != nullptr) {
        const auto* found =
            static_cast<const clap_host_params*>(host->get_extension(host, CLAP_EXT_PARAMS));
        if (found != nullptr && found->rescan != nullptr) self->hostParams = found;
    }
    self->initialised.store(true);
    return true;
}

// [main thread] The values changed other than through the host's own events (a state was
// or a preset loaded): the host reads them again. Nothing to say to a host without params.
void valuesChangedFromTheMainThread(Plugin& self) noexcept {
    if (self.hostParams != nullptr) self.hostParams->rescan(self.host, CLAP_PARAM_RESCAN_VALUES);
}

void CLAP_ABI pluginDestroy(const clap_plugin* plugin) { delete pluginOf(plugin); }

// The engine keeps its memories across activations, as the VST module keeps them across
// a change of rate; the host calls reset when it wants them cleared.
bool CLAP_ABI pluginActivate(const clap_plugin* plugin, double sampleRate, std::uint32_t,
                             std::uint32_t) {
    Plugin* self = pluginOf(plugin);
    if (self == nullptr || !self->initialised.load() || self->active.load()) return false;
    self->instance.setSampleRate(sampleRate);
    self->active.store(true);
    return true;
}

void CLAP_ABI pluginDeactivate(const clap_plugin* plugin) {
    Plugin* self = pluginOf(plugin);
    if (self == nullptr) return;
    self->processing.store(false);
    self->active.store(false);
}

bool CLAP_ABI pluginStartProcessing(const clap_plugin* plugin) {
    Plugin* self = pluginOf(plugin);
    if (self == nullptr || !self->active.load()) return false;
    self->processing.store(true);
    return true;
}

void CLAP_ABI pluginStopProcessing(const clap_plugin* plugin) {
    Plugin* self = pluginOf(plugin);
    if (self != nullptr) self->processing.store(false);
}

void CLAP_ABI pluginReset(const clap_plugin* plugin) {
    Plugin* self = pluginOf(plugin);
    if (self != nullptr) self->instance.reset();
}

// The channels of the first port's buffer in the wanted sample type when it has two or
// more; null otherwise (the instance refuses missing outputs and takes missing inputs as
// silence).
template <class Sample>
Sample* const* portChannels(const clap_audio_buffer* buffers, std::uint32_t count) noexcept {
    if (buffers == nullptr || count < 1 || buffers[0].channel_count < stereoChannels)
        return nullptr;
    if constexpr (sizeof(Sample) == sizeof(float))
        return buffers[0].data32;
    else
        return buffers[0].data64;
}

// One call, one block of the VST path: the events first, then the whole block at once
// (splitting it at event times would change the engine's once-per-block ramps).
template <class Sample>
clap_process_status processBlock(Plugin& self, const clap_process& process) noexcept {
    const auto frames = static_cast<std::int32_t>(process.frames_count);
    Sample* const* out = portChannels<Sample>(process.audio_outputs, process.audio_outputs_count);
    if (!Instance::canProcess(out, frames)) return CLAP_PROCESS_ERROR;
    applyParameterEvents(self.instance, process.in_events);
    self.instance.process<Sample>(
        portChannels<Sample>(process.audio_inputs, process.audio_inputs_count), out, frames);
    if (process.audio_outputs != nullptr && process.audio_outputs_count > 0)
        process.audio_outputs[0].constant_mask = 0;
    return CLAP_PROCESS_CONTINUE;
}

// Whether a port's buffer holds both channels in the sample type.
template <class Sample>
bool holds(const clap_audio_buffer* buffers, std::uint32_t count) noexcept {
    return Instance::bothChannels(portChannels<Sample>(buffers, count));
}

// The ports require one sample type for both (CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE):
// the one the host filled in for the output, or, where it filled in both, the input's. An
// input held only in the other type breaks that and is refused; a missing input is silence.
clap_process_status CLAP_ABI pluginProcess(const clap_plugin* plugin, const clap_process* process) {
    Plugin* self = pluginOf(plugin);
    if (self == nullptr || process == nullptr || !self->active.load() ||
        process->frames_count > maxBlockFrames)
        return CLAP_PROCESS_ERROR;
    // An empty block touches no sample: it needs no buffers, of either type.
    if (process->frames_count == 0) return processBlock<float>(*self, *process);
    const clap_audio_buffer* in = process->audio_inputs;
    const clap_audio_buffer* out = process->audio_outputs;
    const bool in32 = holds<float>(in, process->audio_inputs_count);
    const bool in64 = holds<double>(in, process->audio_inputs_count);
    const bool out32 = holds<float>(out, process->audio_outputs_count);
    const bool out64 = holds<double>(out, process->audio_outputs_count);
    if (out32 == out64 && in32 == in64) return CLAP_PROCESS_ERROR;
    const bool doubles = out32 != out64 ? out64 : in64;
    if (doubles ? (in32 && !in64) : (in64 && !in32)) return CLAP_PROCESS_ERROR;
    return doubles ? processBlock<double>(*self, *process) : processBlock<float>(*self, *process);
}

void CLAP_ABI pluginOnMainThread(const clap_plugin*) {}

const void* CLAP_ABI pluginGetExtension(const clap_plugin* plugin, const char* id);

// ---- audio-ports: one stereo input and one stereo output, in place allowed ----

std::uint32_t CLAP_ABI portsCount(const clap_plugin* plugin, bool) {
    return pluginOf(plugin) != nullptr ? 1 : 0;
}

bool CLAP_ABI portsGet(const clap_plugin* plugin, std::uint32_t index, bool isInput,
                       clap_audio_port_info* info) {
    if (pluginOf(plugin) == nullptr || index != 0 || info == nullptr) return false;
    info->id = portId;
    copyText(info->name, isInput ? inputName : outputName, CLAP_NAME_SIZE - 1);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS |
                  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
    info->channel_count = stereoChannels;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = portId;
    return true;
}

const clap_plugin_audio_ports audioPorts = {portsCount, portsGet};

// ---- params: ids 0..9 are the VST indices ----

std::uint32_t CLAP_ABI paramsCount(const clap_plugin* plugin) {
    return pluginOf(plugin) != nullptr ? static_cast<std::uint32_t>(paramCount) : 0;
}

bool CLAP_ABI paramsGetInfo(const clap_plugin* plugin, std::uint32_t index, clap_param_info* info) {
    if (pluginOf(plugin) == nullptr || index >= paramCount || info == nullptr) return false;
    info->id = index;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    info->cookie = nullptr;
    copyText(info->name, paramName(index), CLAP_NAME_SIZE - 1);
    copyText(info->module, "", CLAP_PATH_SIZE - 1);
    info->min_value = paramMinimum;
    info->max_value = paramMaximum;
    info->default_value = paramDefault(index);
    return true;
}

bool CLAP_ABI paramsGetValue(const clap_plugin* plugin, clap_id id, double* value) {
    Plugin* self = pluginOf(plugin);
    if (self == nullptr || id >= paramCount || value == nullptr) return false;
    *value = self->instance.value(id);
    return true;
}

bool CLAP_ABI paramsValueToText(const clap_plugin* plugin, clap_id id, double value, char* text,
                                std::uint32_t capacity) {
    if (pluginOf(plugin) == nullptr || id >= paramCount || text == nullptr || capacity == 0)
        return false;
    displayWithLabel(id, value, text, capacity - 1);
    return true;
}

bool CLAP_ABI paramsTextToValue(const clap_plugin* plugin, clap_id id, const char* text,
                                double* value) {
    if (pluginOf(plugin) == nullptr || value == nullptr) return false;
    return parseDisplayText(id, text, *value);
}

void CLAP_ABI paramsFlush(const clap_plugin* plugin, const clap_input_events* in,
                          const clap_output_events*) {
    Plugin* self = pluginOf(plugin);
    if (self != nullptr) applyParameterEvents(self->instance, in);
}

const clap_plugin_params params = {paramsCount,       paramsGetInfo,     paramsGetValue,
                                   paramsValueToText, paramsTextToValue, paramsFlush};

// ---- state: the 40 bytes of the VST chunk ----

// The host hears of values that changed other than through its own events: a state or a
// preset was loaded.
bool tellIfChanged(Plugin& self, bool loaded, bool changed) noexcept {
    if (loaded && changed) valuesChangedFromTheMainThread(self);
    return loaded;
}

bool CLAP_ABI stateSave(const clap_plugin* plugin, const clap_ostream* stream) {
    Plugin* self = pluginOf(plugin);
    if (self == nullptr || stream == nullptr || stream->write == nullptr) return false;
    return self->instance.saveStateTo([stream](const unsigned char* at, std::size_t count) {
        return stream->write(stream, at, count);
    });
}

// Reads the first 40 bytes whatever pieces the stream hands them in; a stream that ends
// or fails before them changes nothing. The bytes after them are not read.
bool CLAP_ABI stateLoad(const clap_plugin* plugin, const clap_istream* stream) {
    Plugin* self = pluginOf(plugin);
    if (self == nullptr || stream == nullptr || stream->read == nullptr) return false;
    bool changed = false;
    const bool loaded = self->instance.loadStateFrom(
        [stream](unsigned char* at, std::size_t wanted) {
            return stream->read(stream, at, wanted);
        },
        &changed);
    return tellIfChanged(*self, loaded, changed);
}

const clap_plugin_state state = {stateSave, stateLoad};

// ---- preset-load: the bank's presets, by name, from the plug-in's own file ----

// Tells the host's preset-load why a load failed, when the host has that extension.
void reportPresetError(const Plugin& self, std::uint32_t kind, const char* location,
                       const char* key, const char* message) noexcept {
    const clap_host* host = self.host;
    if (host == nullptr || host->get_extension == nullptr) return;
    const auto* presetLoad =
        static_cast<const clap_host_preset_load*>(host->get_extension(host, CLAP_EXT_PRESET_LOAD));
    if (presetLoad == nullptr)
        presetLoad = static_cast<const clap_host_preset_load*>(
            host->get_extension(host, CLAP_EXT_PRESET_LOAD_COMPAT));
    if (presetLoad != nullptr && presetLoad->on_error != nullptr)
        presetLoad->on_error(host, kind, location, key, 0, message);
}

// The preset's values are loaded as a state load loads the state: the same 40 bytes and
// the same path, so the host hears of the change the same way. Anything but a preset of the
// bank inside the plug-in is refused and changes nothing.
bool CLAP_ABI presetLoadFromLocation(const clap_plugin* plugin, std::uint32_t kind,
                                     const char* location, const char* key) {
    Plugin* self = pluginOf(plugin);
    if (self == nullptr) return false;
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr) {
        reportPresetError(*self, kind, location, key,
                          "Quillon's presets are inside the plug-in; it loads no preset files");
        return false;
    }
    const Preset* found = preset(findPreset(key));
    if (found == nullptr) {
        reportPresetError(*self, kind, location, key, "no preset of Quillon's bank has this name");
        return false;
    }
    unsigned char bytes[stateSize];
    writeStateValues(found->values, bytes);
    bool changed = false;
    const bool loaded = self->instance.loadState(bytes, stateSize, &changed);
    return tellIfChanged(*self, loaded, changed);
}

const clap_plugin_preset_load presetLoad = {presetLoadFromLocation};

const void* CLAP_ABI pluginGetExtension(const clap_plugin* plugin, const char* id) {
    if (pluginOf(plugin) == nullptr || id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &audioPorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
    if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0 ||
        std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT) == 0)
        return &presetLoad;
    return nullptr;
}

Plugin::Plugin(const clap_host* h) noexcept
    : record{&descriptor,
             this,
             pluginInit,
             pluginDestroy,
             pluginActivate,
             pluginDeactivate,
             pluginStartProcessing,
             pluginStopProcessing,
             pluginReset,
             pluginProcess,
             pluginGetExtension,
             pluginOnMainThread},
      host(h) {}

}  // namespace

const clap_plugin* createPlugin(const clap_host* host) noexcept {
    if (host == nullptr || !clap_version_is_compatible(host->clap_version)) return nullptr;
    // The engine draws its noise seeds here, as the VST module's construction does.
    Plugin* self = createGuarded<Plugin>(host);
    return self != nullptr ? &self->record : nullptr;
}

}  // namespace quillon::clap
