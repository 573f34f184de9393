// The plug-in object: one Quillon is one instance. It binds the tone engine to the host
// through AudioEffectX and owns everything: engine, texts, capability set, chunk buffer.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>

#include "description/description.h"
#include "engine/engine.h"
#include "engine/params.h"
#include "formats/vst2/abi/audioeffect.h"

// Ten little-endian single-precision values in parameter order, nothing else.
constexpr std::size_t stateChunkSize = quillon::stateSize;

class Quillon : public AudioEffectX {
public:
    // Ready for any request, processing included, when it returns. Throws only if the
    // capability set cannot be built (the entry point catches it).
    explicit Quillon(audioMasterCallback hostCallback);
    ~Quillon() override;

    // [audio thread] One block at the rate the host last set; safe in place.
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

    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return quillon::vendorVersion; }
    // [any thread] 1 for a text in canDoSet (byte for byte, whole text), -1 otherwise.
    VstInt32 canDo(char* text) override;
    VstInt32 getPlugCategory() override { return kPlugCategEffect; }

private:
    char programName[kVstMaxProgNameLen + 1] = {};
    // Filled once in the constructor and only read afterwards, so any thread may look up.
    // Transparent comparison: a lookup compares the host's text in place, allocating nothing.
    std::set<std::string, std::less<>> canDoSet;
    quillon::Engine engine;
    unsigned char chunk[stateChunkSize] = {};
};

// Creates one instance, or null when storage or construction fails. Throws nothing.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster) noexcept;
