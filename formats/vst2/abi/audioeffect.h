// The plug-in side of the VST 2.4 interface: AudioEffect owns the AEffect record, turns
// every host call into a virtual call on the plug-in object, and answers neutrally for
// whatever a plug-in does not override. AudioEffectX adds the 2.x requests.
//
// Every host entry goes through a static trampoline that recovers the object from
// effect->object, answers 0 for a null record, and catches everything. The dispatcher
// tests parameter indices as unsigned against numParams and checks text and buffer
// pointers for null, so the virtuals below receive valid indices and non-null pointers.
// The block entries pass the host's buffers on as they come: the plug-in decides what a
// missing buffer means.
#pragma once

#include <cstdint>

#include "formats/vst2/abi/aeffect.h"

class AudioEffect {
public:
    // Prepares the record: magic, entries, counts, object, ioRatio 1, version 1,
    // effFlagsCanReplacing; two inputs and two outputs until told otherwise.
    AudioEffect(VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // The record the host talks through; it lives exactly as long as this object.
    AEffect* getAeffect() noexcept { return &cEffect; }

    // Record setup, for the plug-in's constructor.
    void setNumInputs(VstInt32 inputs) noexcept { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) noexcept { cEffect.numOutputs = outputs; }
    void setUniqueID(VstInt32 id) noexcept { cEffect.uniqueID = id; }
    void setVersion(VstInt32 version) noexcept { cEffect.version = version; }
    void canProcessReplacing(bool state = true) noexcept { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state = true) noexcept {
        setFlag(effFlagsCanDoubleReplacing, state);
    }
    void programsAreChunks(bool state = true) noexcept { setFlag(effFlagsProgramChunks, state); }

    // ---- Requests from the host; the defaults change nothing and answer 0. ----

    // [any thread] Routes one host request; answers what the host receives.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);

    // [audio thread] One block; inputs and outputs may be the same buffers, or null.
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    // [audio thread] The 64-bit block; by default leaves the outputs as they are.
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames);

    // [any thread] index is in 0..numParams-1.
    virtual void setParameter(VstInt32 index, float value);
    virtual float getParameter(VstInt32 index);

    // [dispatcher] effOpen and effClose (the object is destroyed after close()).
    virtual void open() {}
    virtual void close() {}
    // [dispatcher] effSetProgram (only numbers below numPrograms arrive), effGetProgram.
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual VstInt32 getProgram() { return curProgram; }
    // [dispatcher] name: a zero-terminated text / a buffer of kVstMaxProgNameLen + 1 bytes.
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    // [dispatcher] text: a buffer of kVstMaxParamStrLen + 1 bytes.
    virtual void getParameterLabel(VstInt32 index, char* text);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);
    // [dispatcher] data receives a pointer to the chunk, valid until the next call;
    // returns its size in bytes.
    virtual VstInt32 getChunk(void** data, bool isPreset);
    // [dispatcher] data holds byteSize bytes (byteSize >= 0).
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset);
    // [dispatcher] The rate as the host sent it, unchecked.
    virtual void setSampleRate(float newSampleRate);
    // [dispatcher] Only sizes in the 32-bit range arrive.
    virtual void setBlockSize(VstInt32 newBlockSize);
    // [dispatcher] effMainsChanged with 0 and with anything else.
    virtual void suspend() {}
    virtual void resume() {}

protected:
    void setFlag(VstInt32 flag, bool state) noexcept {
        cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
    }
    // True when index, taken as unsigned, names a parameter.
    bool isParameter(VstInt32 index) const noexcept {
        return static_cast<std::uint32_t>(index) < static_cast<std::uint32_t>(cEffect.numParams);
    }

    AEffect cEffect{};
    VstInt32 curProgram = 0;

private:
    static AudioEffect* fromEffect(AEffect* effect) noexcept;
    static VstIntPtr VSTCALLBACK dispatchEffect(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                VstIntPtr value, void* ptr, float opt);
    static void VSTCALLBACK processEffect(AEffect* effect, float** inputs, float** outputs,
                                          VstInt32 sampleFrames);
    static void VSTCALLBACK processReplacingEffect(AEffect* effect, float** inputs, float** outputs,
                                                   VstInt32 sampleFrames);
    static void VSTCALLBACK processDoubleReplacingEffect(AEffect* effect, double** inputs,
                                                         double** outputs, VstInt32 sampleFrames);
    static void VSTCALLBACK setParameterEffect(AEffect* effect, VstInt32 index, float value);
    static float VSTCALLBACK getParameterEffect(AEffect* effect, VstInt32 index);
};

class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    // [any thread] The 1.0 requests go to AudioEffect::dispatcher.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;

    // [dispatcher] text: a buffer of kVstMaxEffectNameLen + 1 / kVstMaxVendorStrLen + 1 /
    // kVstMaxProductStrLen + 1 bytes; return true when written.
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    // [any thread] text: zero-terminated; 1 yes, -1 no, 0 undecided.
    virtual VstInt32 canDo(char* /*text*/) { return 0; }
    virtual VstInt32 getPlugCategory() { return kPlugCategUnknown; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    // [dispatcher] index is in 0..numParams-1.
    virtual bool canParameterBeAutomated(VstInt32 /*index*/) { return true; }
};
