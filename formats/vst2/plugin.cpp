// The VST 2.4 translation: construction and identity, processing, parameters and their
// texts, the state chunk and the program name (which is not part of it), capabilities.
#include "formats/vst2/plugin.h"

#include <cstddef>
#include <cstring>

#include "description/identity.h"
#include "description/text.h"

namespace {

constexpr const char* defaultProgramName = "Default";
// What canDo answers 1 for; every other text is answered -1.
constexpr const char* capabilities[] = {"plugAsChannelInsert", "plugAsSend", "x2in2out"};

// A negative index would wrap to a huge std::size_t here, so the conversion relies on the range
// check made before these methods are called.
std::size_t indexOf(VstInt32 index) noexcept { return static_cast<std::size_t>(index); }

}  // namespace

// The base is told of zero programs, so the single program name is kept in programName. The
// members are already built when the body runs; the body only declares to the host what the effect
// offers.
Quillon::Quillon() noexcept : AudioEffectX(0, static_cast<VstInt32>(quillon::paramCount)) {
    setNumInputs(static_cast<VstInt32>(quillon::stereoChannels));
    setNumOutputs(static_cast<VstInt32>(quillon::stereoChannels));
    // Hosts find the plug-in again in saved projects by this id, so changing it would orphan them.
    setUniqueID(quillon::vst2UniqueId);
    setVersion(quillon::vst2EffectVersion);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    // Makes the host save and restore through getChunk and setChunk instead of storing each
    // parameter value itself.
    programsAreChunks(true);
    quillon::copyText(programName, defaultProgramName, kVstMaxProgNameLen);
}

// ---- Processing ----

void Quillon::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    instance.process<float>(inputs, outputs, sampleFrames);
}

void Quillon::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
    instance.process<double>(inputs, outputs, sampleFrames);
}

void Quillon::setSampleRate(float newSampleRate) { instance.setSampleRate(newSampleRate); }

// ---- Parameters and their texts (the dispatcher has checked each index and buffer) ----

void Quillon::setParameter(VstInt32 index, float value) {
    instance.setValue(indexOf(index), value);
}

float Quillon::getParameter(VstInt32 index) { return instance.value(indexOf(index)); }

void Quillon::getParameterName(VstInt32 index, char* text) {
    quillon::copyText(text, quillon::paramName(indexOf(index)), kVstMaxParamStrLen);
}

void Quillon::getParameterLabel(VstInt32 index, char* text) {
    quillon::copyText(text, quillon::paramLabel(indexOf(index)), kVstMaxParamStrLen);
}

void Quillon::getParameterDisplay(VstInt32 index, char* text) {
    quillon::formatValue(instance.value(indexOf(index)), text, kVstMaxParamStrLen);
}

// ---- The chunk and the program name ----

VstInt32 Quillon::getChunk(void** data, bool) {
    // The host reads the bytes through *data after this call returns, so they are written to a
    // member; a local buffer would be gone by then.
    instance.saveState(chunk);
    *data = chunk;
    return static_cast<VstInt32>(quillon::stateSize);
}

VstInt32 Quillon::setChunk(void* data, VstInt32 byteSize, bool) {
    // The sign is tested before the cast: -1 would become the largest std::size_t and pass for a
    // chunk that is long enough.
    if (byteSize >= 0)
        instance.loadState(static_cast<const unsigned char*>(data),
                           static_cast<std::size_t>(byteSize));
    return 0;
}

void Quillon::setProgramName(char* name) {
    quillon::copyText(programName, name, kVstMaxProgNameLen);
}

void Quillon::getProgramName(char* name) {
    quillon::copyText(name, programName, kVstMaxProgNameLen);
}

// ---- Identity and capabilities ----

bool Quillon::getEffectName(char* name) {
    quillon::copyText(name, quillon::effectName, kVstMaxEffectNameLen);
    return true;
}

bool Quillon::getVendorString(char* text) {
    quillon::copyText(text, quillon::vendorName, kVstMaxVendorStrLen);
    return true;
}

bool Quillon::getProductString(char* text) {
    quillon::copyText(text, quillon::productName, kVstMaxProductStrLen);
    return true;
}

// Compares the text with each table entry in turn, case included: "plugAsSend" matches the second
// and gives 1, "plugassend" matches none and gives -1. In VST 2, -1 is a definite no, whereas 0
// would mean "don't know".
VstInt32 Quillon::canDo(char* text) {
    for (const char* capability : capabilities)
        if (std::strcmp(text, capability) == 0) return 1;
    return -1;
}
