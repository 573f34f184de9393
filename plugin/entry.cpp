// The library's one entry point, exported under its two names: VSTPluginMain and main.
// Nothing else leaves the library (the export list is in plugin/CMakeLists.txt).
#include "plugin/quillon.h"

#define QUILLON_EXPORT extern "C" __attribute__((visibility("default")))

QUILLON_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster);

AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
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

// Older hosts look for "main": the same function, at the same address, under that name.
QUILLON_EXPORT AEffect* quillonMainAlias(audioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
