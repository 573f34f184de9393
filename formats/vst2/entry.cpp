// The library's one entry point, exported under its two names: VSTPluginMain and main.
// Nothing else leaves the library (the export list is in formats/vst2/CMakeLists.txt).
#include "formats/vst2/plugin.h"

#if defined(_WIN32)
// The DLL's export table comes from the list alone (a .def file), "main" included.
#define QUILLON_EXPORT extern "C"
#else
#define QUILLON_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QUILLON_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster);

AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) {
    if (audioMaster == nullptr) return nullptr;
    try {
        // The only call to the host: a host without a VST version gets no instance.
        if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    } catch (...) {
        return nullptr;
    }
    AudioEffect* effect = createEffectInstance(audioMaster);
    return effect != nullptr ? effect->getAeffect() : nullptr;
}

#if !defined(_WIN32)
// Older hosts look for "main": the same function, at the same address, under that name.
// (A DLL gets it from its export list: on 32-bit Windows a symbol spelt "main" here would
// not carry the C prefix, and the list could bind to the C runtime's own.)
QUILLON_EXPORT AEffect* quillonMainAlias(audioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif
