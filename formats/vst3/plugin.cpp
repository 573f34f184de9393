// The effect object: reference counting, buses, processing, parameters and state.
#include "formats/vst3/plugin.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "formats/vst3/strings.h"

namespace quillon::vst3 {

namespace {

constexpr int32 stateBytes = static_cast<int32>(stateSize);
constexpr int32 channels = 2;

// Reads exactly size bytes, however many calls the stream needs; false when it ends or
// fails first. Never reads past size: the stream may hold more after the state.
bool readExactly(IBStream* stream, unsigned char* buffer, int32 size) {
    if (stream == nullptr) return false;
    int32 done = 0;
    while (done < size) {
        int32 got = 0;
        if (stream->read(buffer + done, size - done, &got) != kResultOk) return false;
        if (got <= 0 || got > size - done) return false;
        done += got;
    }
    return true;
}

bool writeExactly(IBStream* stream, unsigned char* buffer, int32 size) {
    if (stream == nullptr) return false;
    int32 done = 0;
    while (done < size) {
        int32 put = 0;
        if (stream->write(buffer + done, size - done, &put) != kResultOk) return false;
        if (put <= 0 || put > size - done) return false;
        done += put;
    }
    return true;
}

bool isMainAudioBus(MediaType type, BusDirection dir, int32 index) noexcept {
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}

// Channel pointers of the first bus when it has two usable channels of the block's size.
template <class Sample>
Sample* const* stereoChannels(const AudioBusBuffers* buses, int32 count) noexcept;

template <>
float* const* stereoChannels<float>(const AudioBusBuffers* buses, int32 count) noexcept {
    if (buses == nullptr || count < 1 || buses[0].numChannels < channels) return nullptr;
    float* const* c = buses[0].channelBuffers32;
    return (c != nullptr && c[0] != nullptr && c[1] != nullptr) ? c : nullptr;
}

template <>
double* const* stereoChannels<double>(const AudioBusBuffers* buses, int32 count) noexcept {
    if (buses == nullptr || count < 1 || buses[0].numChannels < channels) return nullptr;
    double* const* c = buses[0].channelBuffers64;
    return (c != nullptr && c[0] != nullptr && c[1] != nullptr) ? c : nullptr;
}

// A bit per output channel whose block is all zeros (either sign), for the host to skip
// what follows. Read after the engine wrote the block; it stops at the first sound.
template <class Sample>
uint64 silentChannels(const Sample* const* out, int32 frames) noexcept {
    uint64 flags = 0;
    for (int c = 0; c < channels; ++c) {
        int32 k = 0;
        while (k < frames && out[c][k] == Sample(0)) ++k;
        if (k == frames) flags |= uint64{1} << c;
    }
    return flags;
}

void runEngine(Engine& engine, const float* const* in, float* const* out, int32 frames,
               float rate) noexcept {
    engine.processReplacing(in, out, frames, rate);
}

void runEngine(Engine& engine, const double* const* in, double* const* out, int32 frames,
               float rate) noexcept {
    engine.processDoubleReplacing(in, out, frames, rate);
}

}  // namespace

Effect::Effect() noexcept {
    for (std::size_t i = 0; i < paramCount; ++i) shown[i].store(paramDefault(i));
}

// ---- FUnknown ----

tresult Effect::queryInterface(const TUID id, void** object) {
    if (object == nullptr) return kInvalidArgument;
    IComponent* component = this;
    void* found = nullptr;
    if (sameUid(id, FUnknown::iid) || sameUid(id, IPluginBase::iid) || sameUid(id, IComponent::iid))
        found = component;  // one identity for FUnknown: the component's
    else if (sameUid(id, IAudioProcessor::iid))
        found = static_cast<IAudioProcessor*>(this);
    else if (sameUid(id, IProcessContextRequirements::iid))
        found = static_cast<IProcessContextRequirements*>(this);
    else if (sameUid(id, IEditController::iid))
        found = static_cast<IEditController*>(this);
    *object = found;
    if (found == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 Effect::addRef() { return references.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Effect::release() {
    const uint32 left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

tresult Effect::initialize(FUnknown*) { return kResultOk; }

tresult Effect::terminate() { return kResultOk; }

// ---- IComponent ----

tresult Effect::getControllerClassId(TUID) {
    return kNotImplemented;  // the component is its own controller
}

tresult Effect::setIoMode(IoMode) { return kNotImplemented; }

int32 Effect::getBusCount(MediaType type, BusDirection dir) {
    return (type == kAudio && (dir == kInput || dir == kOutput)) ? 1 : 0;
}

tresult Effect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    if (!isMainAudioBus(type, dir, index)) return kInvalidArgument;
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = channels;
    copyToUtf16(bus.name, dir == kInput ? "Input" : "Output", 128);
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult Effect::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult Effect::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
    return isMainAudioBus(type, dir, index) ? kResultOk : kInvalidArgument;
}

tresult Effect::setActive(TBool) { return kResultOk; }

tresult Effect::setComponentSideState(IBStream* state) {
    unsigned char bytes[stateSize];
    if (!readExactly(state, bytes, stateBytes)) return kResultFalse;  // nothing changed
    float values[paramCount];
    readState(bytes, stateSize, values);
    loadState(engine, bytes, stateSize);
    // The same object is the controller: it shows what it now processes.
    for (std::size_t i = 0; i < paramCount; ++i) shown[i].store(values[i]);
    return kResultOk;
}

tresult Effect::getComponentSideState(IBStream* state) {
    unsigned char bytes[stateSize];
    saveState(engine, bytes);
    return writeExactly(state, bytes, stateBytes) ? kResultOk : kResultFalse;
}

// ---- IAudioProcessor ----

tresult Effect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                   SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr) return kResultFalse;
    return (inputs[0] == SpeakerArr::kStereo && outputs[0] == SpeakerArr::kStereo) ? kResultOk
                                                                                   : kResultFalse;
}

tresult Effect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (!isMainAudioBus(kAudio, dir, index)) return kInvalidArgument;
    arr = SpeakerArr::kStereo;
    return kResultOk;
}

tresult Effect::canProcessSampleSize(int32 symbolicSampleSize) {
    return (symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64) ? kResultOk
                                                                                : kResultFalse;
}

tresult Effect::setupProcessing(ProcessSetup& setup) {
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultOk) return kResultFalse;
    sampleRate.store(toSingle(setup.sampleRate), std::memory_order_relaxed);
    return kResultOk;
}

tresult Effect::setProcessing(TBool) { return kResultOk; }

// One process() call is one VST 2.4 block. Every change in the block's queues is applied
// first (each queue's last point, queues in order): applying them at their offsets would
// split the block and change its once-per-block ramps. A block of zero frames (a host's
// parameter flush) still applies them and is a zero-frame engine block, as a zero-frame
// processReplacing is. A block without a usable input bus (deactivated by the host) is
// processed from silence; one without a usable output bus is refused and changes nothing.
tresult Effect::process(ProcessData& data) {
    const int32 frames = data.numSamples;
    if (frames < 0) return kInvalidArgument;
    const bool doubles = data.symbolicSampleSize == kSample64;
    if (!doubles && data.symbolicSampleSize != kSample32) return kInvalidArgument;
    if (frames > 0) {
        const bool outputs = doubles
                                 ? stereoChannels<double>(data.outputs, data.numOutputs) != nullptr
                                 : stereoChannels<float>(data.outputs, data.numOutputs) != nullptr;
        if (!outputs) return kInvalidArgument;
    }

    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr) continue;
            const ParamID id = queue->getParameterId();
            const int32 points = queue->getPointCount();
            if (id >= paramCount || points < 1) continue;
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(points - 1, offset, value) == kResultOk)
                engine.setParameter(id, toSingle(value));
        }
    }

    const float rate = sampleRate.load(std::memory_order_relaxed);
    if (doubles)
        processBlock<double>(data, rate);
    else
        processBlock<float>(data, rate);
    return kResultOk;
}

template <class Sample>
void Effect::processBlock(ProcessData& data, float rate) noexcept {
    const int32 frames = data.numSamples;
    if (frames == 0) {
        Sample* none[channels] = {};
        runEngine(engine, none, none, 0, rate);
        return;
    }
    Sample* const* out = stereoChannels<Sample>(data.outputs, data.numOutputs);
    const Sample* const* in = stereoChannels<Sample>(data.inputs, data.numInputs);
    if (in == nullptr) {
        for (int c = 0; c < channels; ++c)
            std::memset(out[c], 0, static_cast<std::size_t>(frames) * sizeof(Sample));
        in = out;  // the engine reads every input of a stretch before writing it
    }
    runEngine(engine, in, out, frames, rate);
    data.outputs[0].silenceFlags = silentChannels(out, frames);
}

// ---- IEditController ----

tresult Effect::setComponentState(IBStream* state) {
    unsigned char bytes[stateSize];
    if (!readExactly(state, bytes, stateBytes)) return kResultFalse;
    float values[paramCount];
    readState(bytes, stateSize, values);
    for (std::size_t i = 0; i < paramCount; ++i) shown[i].store(values[i]);
    return kResultOk;
}

tresult Effect::setControllerSideState(IBStream*) { return kResultOk; }

tresult Effect::getControllerSideState(IBStream*) { return kResultOk; }

int32 Effect::getParameterCount() { return static_cast<int32>(paramCount); }

tresult Effect::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex < 0 || static_cast<std::size_t>(paramIndex) >= paramCount)
        return kInvalidArgument;
    const auto index = static_cast<std::size_t>(paramIndex);
    info.id = static_cast<ParamID>(index);
    copyToUtf16(info.title, paramName(index), 128);
    copyToUtf16(info.shortTitle, paramName(index), 128);
    copyToUtf16(info.units, paramLabel(index), 128);
    info.stepCount = 0;
    info.defaultNormalizedValue = paramDefault(index);
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kCanAutomate;
    return kResultOk;
}

tresult Effect::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    if (id >= paramCount || string == nullptr) return kInvalidArgument;
    char text[128];
    displayWithLabel(id, toSingle(valueNormalized), text, sizeof text - 1);
    copyToUtf16(string, text, 128);
    return kResultOk;
}

tresult Effect::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    if (id >= paramCount) return kInvalidArgument;
    char text[128];
    if (!copyFromUtf16(text, string, sizeof text)) return kResultFalse;
    return parseDisplayText(id, text, valueNormalized) ? kResultOk : kResultFalse;
}

ParamValue Effect::normalizedParamToPlain(ParamID, ParamValue valueNormalized) {
    return valueNormalized;
}

ParamValue Effect::plainParamToNormalized(ParamID, ParamValue plainValue) { return plainValue; }

ParamValue Effect::getParamNormalized(ParamID id) {
    return id < paramCount ? shown[id].load() : 0.0;
}

tresult Effect::setParamNormalized(ParamID id, ParamValue value) {
    if (id >= paramCount) return kInvalidArgument;
    shown[id].store(value);
    return kResultOk;
}

tresult Effect::setComponentHandler(IComponentHandler*) {
    return kResultOk;  // never called back: the plug-in edits nothing itself
}

IPlugView* Effect::createView(FIDString) { return nullptr; }

}  // namespace quillon::vst3
