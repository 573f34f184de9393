// One CLAP instance: the engine, the rate given at activation and the lifecycle flags,
// behind the plug-in record and its four extensions. Every call first recovers the
// instance from plugin_data and answers neutrally (false, 0, null, CLAP_PROCESS_ERROR) for
// a null record or a call out of its order; nothing here throws. The host is called only on
// the main thread: for its params extension in init, to rescan values a state or preset load
// changed, and to say why a preset failed to load.
#include "formats/clap/plugin.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "description/description.h"
#include "description/presets.h"
#include "description/text.h"
#include "engine/engine.h"

namespace quillon::clap {

namespace {

// The rate a VST host starts with; activate always replaces it before any block.
constexpr float initialSampleRate = 44100.0f;
constexpr std::uint32_t stereoChannels = 2;
constexpr clap_id portId = 0;  // the one port of each direction

struct Instance {
    explicit Instance(const clap_host* h);

    clap_plugin record;
    const clap_host* host;
    const clap_host_params* hostParams = nullptr;  // looked up in init; null if the host has none
    Engine engine;
    // Written on the main thread (activate) and read by process on the audio thread; the
    // host orders the two, the atomics keep a misbehaving host free of data races.
    std::atomic<float> sampleRate{initialSampleRate};
    std::atomic<bool> initialised{false};
    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
};

Instance* instanceOf(const clap_plugin* plugin) noexcept {
    return plugin != nullptr ? static_cast<Instance*>(plugin->plugin_data) : nullptr;
}

// Applies every parameter-value event of the core space in list order; other events,
// unknown ids and entries too short for their type are skipped.
void applyParameterEvents(Engine& engine, const clap_input_events* events) noexcept {
    if (events == nullptr || events->size == nullptr || events->get == nullptr) return;
    const std::uint32_t count = events->size(events);
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header* header = events->get(events, i);
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
            header->type != CLAP_EVENT_PARAM_VALUE || header->size < sizeof(clap_event_param_value))
            continue;
        const auto* event = reinterpret_cast<const clap_event_param_value*>(header);
        if (event->param_id < paramCount)
            engine.setParameter(event->param_id, toSingle(event->value));
    }
}

// ---- The plug-in record ----

bool CLAP_ABI pluginInit(const clap_plugin* plugin) {
    Instance* self = instanceOf(plugin);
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
void valuesChangedFromTheMainThread(Instance& self) noexcept {
    if (self.hostParams != nullptr) self.hostParams->rescan(self.host, CLAP_PARAM_RESCAN_VALUES);
}

void CLAP_ABI pluginDestroy(const clap_plugin* plugin) { delete instanceOf(plugin); }

// The engine keeps its memories across activations, as the VST module keeps them across
// a change of rate; the host calls reset when it wants them cleared.
bool CLAP_ABI pluginActivate(const clap_plugin* plugin, double sampleRate, std::uint32_t,
                             std::uint32_t) {
    Instance* self = instanceOf(plugin);
    if (self == nullptr || !self->initialised.load() || self->active.load()) return false;
    self->sampleRate.store(toSingle(sampleRate));
    self->active.store(true);
    return true;
}

void CLAP_ABI pluginDeactivate(const clap_plugin* plugin) {
    Instance* self = instanceOf(plugin);
    if (self == nullptr) return;
    self->processing.store(false);
    self->active.store(false);
}

bool CLAP_ABI pluginStartProcessing(const clap_plugin* plugin) {
    Instance* self = instanceOf(plugin);
    if (self == nullptr || !self->active.load()) return false;
    self->processing.store(true);
    return true;
}

void CLAP_ABI pluginStopProcessing(const clap_plugin* plugin) {
    Instance* self = instanceOf(plugin);
    if (self != nullptr) self->processing.store(false);
}

void CLAP_ABI pluginReset(const clap_plugin* plugin) {
    Instance* self = instanceOf(plugin);
    if (self != nullptr) self->engine.reset();
}

// The two channel pointers of a port's buffer in the wanted sample type, or null when the
// buffer is missing, has fewer than two channels or holds the other type.
template <class Sample>
Sample* const* channelsOf(const clap_audio_buffer* buffer, std::uint32_t count) noexcept {
    if (buffer == nullptr || count < 1 || buffer->channel_count < stereoChannels) return nullptr;
    Sample* const* channels = nullptr;
    if constexpr (sizeof(Sample) == sizeof(float))
        channels = buffer->data32;
    else
        channels = buffer->data64;
    if (channels == nullptr || channels[0] == nullptr || channels[1] == nullptr) return nullptr;
    return channels;
}

// One call, one block of the VST path: the events first, then the whole block at once
// (splitting it at event times would change the engine's once-per-block ramps).
clap_process_status CLAP_ABI pluginProcess(const clap_plugin* plugin, const clap_process* process) {
    Instance* self = instanceOf(plugin);
    if (self == nullptr || process == nullptr || !self->active.load()) return CLAP_PROCESS_ERROR;
    if (process->frames_count >
        static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return CLAP_PROCESS_ERROR;
    const auto frames = static_cast<std::int32_t>(process->frames_count);
    const clap_audio_buffer* in = process->audio_inputs;
    clap_audio_buffer* out = process->audio_outputs;
    const std::uint32_t inCount = process->audio_inputs_count;
    const std::uint32_t outCount = process->audio_outputs_count;

    const float sampleRate = self->sampleRate.load(std::memory_order_relaxed);
    if (frames == 0) {
        // An empty block touches no sample, so it needs no buffers; like the VST path's
        // empty block it still moves the window-speed ramp.
        applyParameterEvents(self->engine, process->in_events);
        float* const none[stereoChannels] = {nullptr, nullptr};
        self->engine.processReplacing(none, none, 0, sampleRate);
        if (out != nullptr && outCount > 0) out->constant_mask = 0;
        return CLAP_PROCESS_CONTINUE;
    }

    float* const* in32 = channelsOf<float>(in, inCount);
    float* const* out32 = channelsOf<float>(out, outCount);
    double* const* in64 = channelsOf<double>(in, inCount);
    double* const* out64 = channelsOf<double>(out, outCount);
    const bool single = in32 != nullptr && out32 != nullptr;
    const bool twice = in64 != nullptr && out64 != nullptr;
    if (single == twice) return CLAP_PROCESS_ERROR;  // no stereo pair, or both types at once

    applyParameterEvents(self->engine, process->in_events);
    if (single)
        self->engine.processReplacing(in32, out32, frames, sampleRate);
    else
        self->engine.processDoubleReplacing(in64, out64, frames, sampleRate);
    out->constant_mask = 0;
    return CLAP_PROCESS_CONTINUE;
}

void CLAP_ABI pluginOnMainThread(const clap_plugin*) {}

const void* CLAP_ABI pluginGetExtension(const clap_plugin* plugin, const char* id);

// ---- audio-ports: one stereo input and one stereo output, in place allowed ----

std::uint32_t CLAP_ABI portsCount(const clap_plugin* plugin, bool) {
    return instanceOf(plugin) != nullptr ? 1 : 0;
}

bool CLAP_ABI portsGet(const clap_plugin* plugin, std::uint32_t index, bool isInput,
                       clap_audio_port_info* info) {
    if (instanceOf(plugin) == nullptr || index != 0 || info == nullptr) return false;
    info->id = portId;
    copyText(info->name, isInput ? "Input" : "Output", CLAP_NAME_SIZE - 1);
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
    return instanceOf(plugin) != nullptr ? static_cast<std::uint32_t>(paramCount) : 0;
}

bool CLAP_ABI paramsGetInfo(const clap_plugin* plugin, std::uint32_t index, clap_param_info* info) {
    if (instanceOf(plugin) == nullptr || index >= paramCount || info == nullptr) return false;
    info->id = index;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    info->cookie = nullptr;
    copyText(info->name, paramName(index), CLAP_NAME_SIZE - 1);
    copyText(info->module, "", CLAP_PATH_SIZE - 1);
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = paramDefault(index);
    return true;
}

bool CLAP_ABI paramsGetValue(const clap_plugin* plugin, clap_id id, double* value) {
    Instance* self = instanceOf(plugin);
    if (self == nullptr || id >= paramCount || value == nullptr) return false;
    *value = self->engine.getParameter(id);
    return true;
}

bool CLAP_ABI paramsValueToText(const clap_plugin* plugin, clap_id id, double value, char* text,
                                std::uint32_t capacity) {
    if (instanceOf(plugin) == nullptr || id >= paramCount || text == nullptr || capacity == 0)
        return false;
    displayWithLabel(id, toSingle(value), text, capacity - 1);
    return true;
}

bool CLAP_ABI paramsTextToValue(const clap_plugin* plugin, clap_id id, const char* text,
                                double* value) {
    if (instanceOf(plugin) == nullptr || value == nullptr) return false;
    return parseDisplayText(id, text, *value);
}

void CLAP_ABI paramsFlush(const clap_plugin* plugin, const clap_input_events* in,
                          const clap_output_events*) {
    Instance* self = instanceOf(plugin);
    if (self != nullptr) applyParameterEvents(self->engine, in);
}

const clap_plugin_params params = {paramsCount,       paramsGetInfo,     paramsGetValue,
                                   paramsValueToText, paramsTextToValue, paramsFlush};

// ---- state: the 40 bytes of the VST chunk ----

// The one way values arrive from outside the parameter events: the 40 state bytes loaded
// as the state loads them; the host is told when any value changed.
bool loadValues(Instance& self, const unsigned char* bytes) noexcept {
    float before[paramCount];
    for (std::size_t i = 0; i < paramCount; ++i) before[i] = self.engine.getParameter(i);
    if (!loadState(self.engine, bytes, stateSize)) return false;
    bool changed = false;
    for (std::size_t i = 0; i < paramCount; ++i) {
        const float after = self.engine.getParameter(i);
        changed = changed || std::memcmp(&before[i], &after, sizeof after) != 0;
    }
    if (changed) valuesChangedFromTheMainThread(self);
    return true;
}

bool CLAP_ABI stateSave(const clap_plugin* plugin, const clap_ostream* stream) {
    Instance* self = instanceOf(plugin);
    if (self == nullptr || stream == nullptr || stream->write == nullptr) return false;
    unsigned char bytes[stateSize];
    saveState(self->engine, bytes);
    std::size_t done = 0;
    while (done < stateSize) {
        const std::uint64_t left = stateSize - done;
        const std::int64_t written = stream->write(stream, bytes + done, left);
        // 0 would repeat forever; more than asked is a broken stream.
        if (written <= 0 || static_cast<std::uint64_t>(written) > left) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Reads the first 40 bytes whatever pieces the stream hands them in; a stream that ends
// or fails before them changes nothing. The bytes after them are not read.
bool CLAP_ABI stateLoad(const clap_plugin* plugin, const clap_istream* stream) {
    Instance* self = instanceOf(plugin);
    if (self == nullptr || stream == nullptr || stream->read == nullptr) return false;
    unsigned char bytes[stateSize];
    std::size_t done = 0;
    while (done < stateSize) {
        const std::uint64_t left = stateSize - done;
        const std::int64_t read = stream->read(stream, bytes + done, left);
        if (read <= 0 || static_cast<std::uint64_t>(read) > left) return false;
        done += static_cast<std::size_t>(read);
    }
    return loadValues(*self, bytes);
}

const clap_plugin_state state = {stateSave, stateLoad};

// ---- preset-load: the bank's presets, by name, from the plug-in's own file ----

// Tells the host's preset-load why a load failed, when the host has that extension.
void reportPresetError(const Instance& self, std::uint32_t kind, const char* location,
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
    Instance* self = instanceOf(plugin);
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
    return loadValues(*self, bytes);
}

const clap_plugin_preset_load presetLoad = {presetLoadFromLocation};

const void* CLAP_ABI pluginGetExtension(const clap_plugin* plugin, const char* id) {
    if (instanceOf(plugin) == nullptr || id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &audioPorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
    if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0 ||
        std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT) == 0)
        return &presetLoad;
    return nullptr;
}

Instance::Instance(const clap_host* h)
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
    try {
        // The engine draws its noise seeds here, as the VST module's construction does.
        Instance* self = new (std::nothrow) Instance(host);
        return self != nullptr ? &self->record : nullptr;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace quillon::clap
