// The VST 2.4 plug-in object: one Quillon is one instance, the AudioEffectX requests
// translated into calls of the instance layer and the description.
#pragma once

#include "description/description.h"
#include "formats/common/instance.h"
#include "formats/vst2/abi/audioeffect.h"

class Quillon : public AudioEffectX {
public:
    // Ready for any request, processing included, when it returns. The engine takes its
    // defaults and draws its noise seeds here.
    Quillon() noexcept;

    // [audio thread] One block at the rate the host last set; safe in place. Missing
    // outputs: nothing happens; missing inputs: silence.
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;

    // [any thread] Stored exactly as given, no clamping; the next block reads it.
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;

    void setProgramName(char* name) override;  // cut to kVstMaxProgNameLen characters
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* text) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;

    // The chunk lives in this object and is rewritten by every call; returns 40.
    VstInt32 getChunk(void** data, bool isPreset) override;
    // Loads the first 40 bytes, each value clamped into 0..1; a shorter chunk is rejected
    // and changes nothing. Returns 0. isPreset makes no difference.
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    void setSampleRate(float newSampleRate) override;

    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return quillon::vendorVersion; }
    // [any thread] 1 for one of the texts in the capability table (byte for byte, whole
    // text), -1 otherwise.
    VstInt32 canDo(char* text) override;
    VstInt32 getPlugCategory() override { return kPlugCategEffect; }

private:
    char programName[kVstMaxProgNameLen + 1] = {};
    quillon::Instance instance;
    unsigned char chunk[quillon::stateSize] = {};
};
