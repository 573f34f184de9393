// Stand-in plug-in libraries for the renderer's tests, one per FIXTURE_KIND: a stereo
// pass-through with one gain parameter, and libraries that fail each load check.
#include <cstdio>
#include <cstring>

#include "formats/vst2/abi/aeffect.h"

// FIXTURE_KIND fixes at compile time what a host finds on loading: no VSTPluginMain, a null
// result, a zeroed record, or a filled-in effect. The filled-in effect lives in one heap block
// that VSTPluginMain allocates and the callbacks reach through effect->object. effClose deletes
// that block, so it has to be the host's last call.
#define FIXTURE_PASSTHROUGH 0
#define FIXTURE_NULL_INSTANCE 1
#define FIXTURE_WRONG_MAGIC 2
#define FIXTURE_MONO 3
#define FIXTURE_NO_ENTRY 4

namespace {

struct Passthrough {
    AEffect effect{};
    // The default gives a factor of 2 * 0.5 = 1, so samples pass unchanged until the parameter is
    // set.
    float gain = 0.5f;  // the output is the input times 2 * gain
};

Passthrough* self(AEffect* effect) { return static_cast<Passthrough*>(effect->object); }

VstIntPtr VSTCALLBACK dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr,
                               void* ptr, float) {
    switch (opcode) {
    // The AEffect is a member of the deleted block, so the host's own pointer dangles once this
    // returns.
    case effClose: delete self(effect); return 1;
    case effGetParamName:
        if (index == 0) std::strcpy(static_cast<char*>(ptr), "Gain");
        return 0;
    case effGetParamDisplay:
        // Shows the applied factor, not the stored value: 0.5 reads "1.000". The 9 bytes include
        // the terminator, so longer text is cut to 8 characters.
        if (index == 0) std::snprintf(static_cast<char*>(ptr), 9, "%.3f", 2.0 * self(effect)->gain);
        return 0;
    default: return 0;
    }
}

void VSTCALLBACK setParameter(AEffect* effect, VstInt32 index, float value) {
    if (index == 0) self(effect)->gain = value;
}
float VSTCALLBACK getParameter(AEffect* effect, VstInt32 index) {
    return index == 0 ? self(effect)->gain : 0.0f;
}

// The gain is read once per call, so a change made between calls applies from the next block.
template <class Sample>
void VSTCALLBACK copy(AEffect* effect, Sample** inputs, Sample** outputs, VstInt32 frames) {
    const Sample gain = static_cast<Sample>(2.0f * self(effect)->gain);
    for (int c = 0; c < 2; ++c)
        for (VstInt32 k = 0; k < frames; ++k) outputs[c][k] = inputs[c][k] * gain;
}

}  // namespace

#if FIXTURE_KIND == FIXTURE_NO_ENTRY
extern "C" __attribute__((visibility("default"))) int notAPlugin() { return 0; }
#else
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback) {
    if (FIXTURE_KIND == FIXTURE_NULL_INSTANCE) return nullptr;
    if (FIXTURE_KIND == FIXTURE_WRONG_MAGIC) {
        // A host must not call into this record, not even effClose: nothing to free.
        static AEffect wrongMagic{};
        return &wrongMagic;
    }
    auto* plugin = new Passthrough;
    AEffect& e = plugin->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatch;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numParams = 1;
    // The mono kind differs from the pass-through in these two counts alone.
    e.numInputs = FIXTURE_KIND == FIXTURE_MONO ? 1 : 2;
    e.numOutputs = FIXTURE_KIND == FIXTURE_MONO ? 1 : 2;
    e.flags = effFlagsCanReplacing | effFlagsCanDoubleReplacing;
    e.ioRatio = 1.0f;
    // self() casts this pointer back, so it must be set before the host gets the record.
    e.object = plugin;
    e.processReplacing = copy<float>;
    e.processDoubleReplacing = copy<double>;
    return &e;
}
#endif
