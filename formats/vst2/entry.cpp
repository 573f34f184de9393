// The library's one entry point, exported under its two names: VSTPluginMain and main.
// Nothing else leaves the library (the export list is in formats/vst2/CMakeLists.txt).
#include "formats/common/boundary.h"
#include "formats/vst2/plugin.h"

QUILLON_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster);

AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) {
    if (audioMaster == nullptr) return nullptr;
    // The only call to the host: a host without a VST version gets no instance.
    const bool versioned = quillon::guarded(false, [audioMaster] {
        return audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) != 0;
    });
    if (!versioned) return nullptr;
    Quillon* effect = quillon::createGuarded<Quillon>();
    return effect != nullptr ? effect->getAeffect() : nullptr;
}

#if !defined(_WIN32)
// Older hosts look for "main": the same function, at the same address, under that name.
// (A DLL gets it from its export list: on 32-bit Windows a symbol spelt "main" here would
// not carry the C prefix, and the list could bind to the C runtime's own.)
QUILLON_EXPORT AEffect* quillonMainAlias(audioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#else
// The DLL's load and unload notice: nothing to set up or tear down (instances own all
// their state), so it answers success and does nothing else.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
