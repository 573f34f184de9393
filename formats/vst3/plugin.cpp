// The VST3 translation: reference counting, buses, processing, parameters and state.
#include "formats/vst3/plugin.h"

#include <cstring>

#include "description/text.h"

namespace quillon::vst3 {

namespace {

constexpr int32 channels = static_cast<int32>(stereoChannels);
constexpr std::size_t textUnits = 128;  // a String128's code units, its zero included

bool isMainAudioBus(MediaType type, BusDirection dir, int32 index) noexcept {
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}

// The host's stream as readExactly and writeExactly take it: a failed call moves nothing.
auto readerOf(IBStream* stream) noexcept {
    return [stream](unsigned char* at, std::size_t wanted) -> int64 {
        int32 got = 0;
        if (stream->read(at, static_cast<int32>(wanted), &got) != kResultOk) return -1;
        return got;
    };
}

auto writerOf(IBStream* stream) noexcept {
    return [stream](const unsigned char* at, std::size_t count) -> int64 {
        int32 put = 0;
        if (stream->write(const_cast<unsigned char*>(at), static_cast<int32>(count), &put) !=
            kResultOk)
            return -1;
        return put;
    };
}

// The channels of the first bus in the block's sample type when it has two or more; null
// otherwise (the instance refuses missing outputs and takes missing inputs as silence).
template <class Sample>
Sample* const* busChannels(const AudioBusBuffers* buses, int32 count) noexcept {
    if (buses == nullptr || count < 1 || buses[0].numChannels < channels) return nullptr;
    if constexpr (sizeof(Sample) == sizeof(Sample32))
        return buses[0].channelBuffers32;
    else
        return buses[0].channelBuffers64;
}

// Reads a zero-terminated UTF-16 text of at most units - 1 characters into dest (which
// holds units bytes). False for a null text, a character outside ASCII or no terminator
// within units code units.
bool copyFromUtf16(char* dest, const char16* source, std::size_t units) noexcept {
    if (source == nullptr) return false;
    for (std::size_t i = 0; i < units; ++i) {
        if (source[i] == 0) {
            dest[i] = '\0';
            return true;
        }
        if (source[i] > 0x7F) return false;
        dest[i] = static_cast<char>(source[i]);
    }
    return false;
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
    copyText(bus.name, dir == kInput ? inputName : outputName, textUnits - 1);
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
    if (state == nullptr || !instance.loadStateFrom(readerOf(state))) return kResultFalse;
    // The same object is the controller: it shows what it now processes.
    for (std::size_t i = 0; i < paramCount; ++i) shown[i].store(instance.value(i));
    return kResultOk;
}

tresult Effect::getComponentSideState(IBStream* state) {
    return state != nullptr && instance.saveStateTo(writerOf(state)) ? kResultOk : kResultFalse;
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
    instance.setSampleRate(setup.sampleRate);
    return kResultOk;
}

tresult Effect::setProcessing(TBool) { return kResultOk; }

// One process() call is one VST 2.4 block. Every change in the block's queues is applied
// first (each queue's last point, queues in order): applying them at their offsets would
// split the block and change its once-per-block ramps. A block of zero frames (a host's
// parameter flush) still applies them; the instance's rules decide the rest (a block
// without a usable output bus is refused and changes nothing).
tresult Effect::process(ProcessData& data) {
    if (data.numSamples < 0) return kInvalidArgument;
    if (data.symbolicSampleSize == kSample64) return processBlock<Sample64>(data);
    if (data.symbolicSampleSize == kSample32) return processBlock<Sample32>(data);
    return kInvalidArgument;
}

template <class Sample>
tresult Effect::processBlock(ProcessData& data) noexcept {
    const int32 frames = data.numSamples;
    Sample* const* out = busChannels<Sample>(data.outputs, data.numOutputs);
    if (!Instance::canProcess(out, frames)) return kInvalidArgument;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr) continue;
            const int32 points = queue->getPointCount();
            int32 offset = 0;
            ParamValue value = 0.0;
            if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultOk)
                instance.setValue(queue->getParameterId(), value);
        }
    }
    instance.process<Sample>(busChannels<Sample>(data.inputs, data.numInputs), out, frames);
    if (frames > 0) data.outputs[0].silenceFlags = silentChannels(out, frames);
    return kResultOk;
}

// ---- IEditController ----

tresult Effect::setComponentState(IBStream* state) {
    unsigned char bytes[stateSize];
    if (state == nullptr || !readExactly(readerOf(state), bytes, stateSize)) return kResultFalse;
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
    copyText(info.title, paramName(index), textUnits - 1);
    copyText(info.shortTitle, paramName(index), textUnits - 1);
    copyText(info.units, paramLabel(index), textUnits - 1);
    info.stepCount = 0;
    info.defaultNormalizedValue = paramDefault(index);
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kCanAutomate;
    return kResultOk;
}

tresult Effect::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    if (id >= paramCount || string == nullptr) return kInvalidArgument;
    char text[textUnits];
    displayWithLabel(id, valueNormalized, text, sizeof text - 1);
    copyText(string, text, textUnits - 1);
    return kResultOk;
}

tresult Effect::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    if (id >= paramCount) return kInvalidArgument;
    char text[textUnits];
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
