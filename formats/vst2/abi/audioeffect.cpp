// The trampolines every host call enters through, the request routing and the neutral
// defaults.
#include "formats/vst2/abi/audioeffect.h"

#include <limits>

#include "formats/common/boundary.h"

// Fills the AEffect record with static functions, so a C-style call from the host can reach a C++
// object. Each one except the empty accumulating entry finds the object through the record, stops
// on null, and runs the virtual call inside a guard so that no exception crosses into the host.
// Requests arrive at the most derived dispatcher, so AudioEffectX sees an opcode first and hands
// what it does not know to AudioEffect. The dispatchers check arguments before calling the
// virtuals, and effClose ends the object's life, after which the record must not be used.
AudioEffect::AudioEffect(VstInt32 numPrograms, VstInt32 numParams) {
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffect;
    cEffect.process = processEffect;
    cEffect.setParameter = setParameterEffect;
    cEffect.getParameter = getParameterEffect;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 2;
    cEffect.numOutputs = 2;
    // Only the 32-bit path is announced here. The 64-bit entry is installed below regardless, but
    // its flag stays clear until the plug-in calls canDoubleReplacing.
    cEffect.flags = effFlagsCanReplacing;
    cEffect.ioRatio = 1.0f;
    // Stored as an AudioEffect*, the exact type fromEffect casts back to; storing a derived
    // pointer instead could give a wrong address under multiple inheritance.
    cEffect.object = this;
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEffect;
    cEffect.processDoubleReplacing = processDoubleReplacingEffect;
}

AudioEffect::~AudioEffect() = default;

// ---- Trampolines: the only code a host calls directly ----

AudioEffect* AudioEffect::fromEffect(AEffect* effect) noexcept {
    return effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

VstIntPtr VSTCALLBACK AudioEffect::dispatchEffect(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                  VstIntPtr value, void* ptr, float opt) {
    AudioEffect* self = fromEffect(effect);
    if (self == nullptr) return 0;
    return quillon::guarded(VstIntPtr{0}, [&] {
        // For effClose this runs close() while the whole object still exists; deletion must come
        // after it, and nothing may touch self or the record from then on.
        const VstIntPtr answer = self->dispatcher(opcode, index, value, ptr, opt);
        if (opcode != effClose) return answer;
        delete self;  // the last request on this instance: the record goes with the object
        return VstIntPtr{1};
    });
}

void VSTCALLBACK AudioEffect::processEffect(AEffect*, float**, float**, VstInt32) {
    // The deprecated accumulating entry: hosts use processReplacing, which every plug-in
    // built on this class offers. Adds nothing.
}

void VSTCALLBACK AudioEffect::processReplacingEffect(AEffect* effect, float** inputs,
                                                     float** outputs, VstInt32 sampleFrames) {
    AudioEffect* self = fromEffect(effect);
    if (self != nullptr)
        quillon::guarded([&] { self->processReplacing(inputs, outputs, sampleFrames); });
}

void VSTCALLBACK AudioEffect::processDoubleReplacingEffect(AEffect* effect, double** inputs,
                                                           double** outputs,
                                                           VstInt32 sampleFrames) {
    AudioEffect* self = fromEffect(effect);
    if (self != nullptr)
        quillon::guarded([&] { self->processDoubleReplacing(inputs, outputs, sampleFrames); });
}

void VSTCALLBACK AudioEffect::setParameterEffect(AEffect* effect, VstInt32 index, float value) {
    AudioEffect* self = fromEffect(effect);
    // The unsigned comparison covers both ends: with ten parameters, index -1 becomes 4294967295
    // and is dropped just as 10 is.
    if (self != nullptr && self->isParameter(index))
        quillon::guarded([&] { self->setParameter(index, value); });
}

float VSTCALLBACK AudioEffect::getParameterEffect(AEffect* effect, VstInt32 index) {
    AudioEffect* self = fromEffect(effect);
    // A bad index answers 0.0, the same value the guard returns when getParameter throws.
    if (self == nullptr || !self->isParameter(index)) return 0.0f;
    return quillon::guarded(0.0f, [&] { return self->getParameter(index); });
}

// ---- Request routing ----

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
    char* const text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen: open(); return 0;
    case effClose: close(); return 1;
    case effSetProgram:
        // Tested at full pointer width before narrowing: on a 64-bit host 4294967296 would
        // otherwise shrink to 0 and select the first program.
        if (value >= 0 && value < cEffect.numPrograms) setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName:
        if (text != nullptr) setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text != nullptr) getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text != nullptr && isParameter(index)) getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text != nullptr && isParameter(index)) getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text != nullptr && isParameter(index)) getParameterName(index, text);
        return 0;
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize:
        // A block size beyond the 32-bit range cannot be meant: it is not passed on.
        if (value == static_cast<VstInt32>(value)) setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case effGetChunk:
        if (ptr == nullptr) return 0;
        // Index 1 asks for a single program and gives isPreset true; 0 asks for the whole bank.
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk: {
        // Refusing negative sizes here is what lets setChunk rely on byteSize >= 0.
        if (ptr == nullptr || value < 0) return 0;
        // Only the size matters to the loader, which reads no more than it is told.
        const VstInt32 byteSize = value == static_cast<VstInt32>(value)
                                      ? static_cast<VstInt32>(value)
                                      : std::numeric_limits<VstInt32>::max();
        // An oversized value arrives as the 32-bit maximum: 4294967306 becomes 2147483647, where
        // plain narrowing would have claimed 10 bytes.
        return setChunk(ptr, byteSize, index != 0);
    }
    default: return 0;
    }
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    char* const text = static_cast<char*>(ptr);
    switch (opcode) {
    // The index test comes first, so canParameterBeAutomated is not called for an index outside
    // the table.
    case effCanBeAutomated: return isParameter(index) && canParameterBeAutomated(index) ? 1 : 0;
    case effGetPlugCategory: return getPlugCategory();
    // Answers 1 only if the override reports that it wrote the text; the default returns false and
    // leaves the host's buffer untouched.
    case effGetEffectName: return text != nullptr && getEffectName(text) ? 1 : 0;
    case effGetVendorString: return text != nullptr && getVendorString(text) ? 1 : 0;
    case effGetProductString: return text != nullptr && getProductString(text) ? 1 : 0;
    case effGetVendorVersion: return getVendorVersion();
    case effCanDo:
        // A missing text names no capability.
        return text != nullptr ? canDo(text) : -1;
    case effGetVstVersion: return getVstVersion();
    // The qualified name bypasses virtual dispatch; an unqualified call would come straight back
    // here and recurse without end.
    default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// ---- Neutral defaults ----

void AudioEffect::processDoubleReplacing(double**, double**, VstInt32) {}
void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }
void AudioEffect::setProgramName(char*) {}
// The text defaults write nothing, not even a closing zero, so the host's buffer keeps its
// previous contents.
void AudioEffect::getProgramName(char*) {}
void AudioEffect::getParameterLabel(VstInt32, char*) {}
void AudioEffect::getParameterDisplay(VstInt32, char*) {}
void AudioEffect::getParameterName(VstInt32, char*) {}
// Size 0 tells the host there is no chunk; the data pointer is left unset.
VstInt32 AudioEffect::getChunk(void**, bool) { return 0; }
VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }
void AudioEffect::setSampleRate(float) {}
void AudioEffect::setBlockSize(VstInt32) {}
