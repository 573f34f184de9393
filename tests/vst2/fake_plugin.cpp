// A deliberately broken plug-in for the host library's checks. What its entry point
// returns depends on the host's answer to audioMasterVersion:
//   1: a record with a wrong magic   2: one input, two outputs   3: no processReplacing
//   anything else: null
#include "formats/vst2/abi/aeffect.h"

namespace {

VstIntPtr VSTCALLBACK fakeDispatcher(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                     float) {
    if (opcode == effClose && effect != nullptr) effect->user = effect;  // seen by the test
    return opcode == effClose ? 1 : 0;
}

void VSTCALLBACK fakeProcess(AEffect*, float**, float**, VstInt32) {}

AEffect fakeRecord{};

}  // namespace

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

FAKE_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) {
    const VstIntPtr kind = audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    fakeRecord = AEffect{};
    fakeRecord.magic = kEffectMagic;
    fakeRecord.dispatcher = fakeDispatcher;
    fakeRecord.numInputs = 2;
    fakeRecord.numOutputs = 2;
    fakeRecord.processReplacing = fakeProcess;
    switch (kind) {
    case 1: fakeRecord.magic = 0x12345678; break;
    case 2: fakeRecord.numInputs = 1; break;
    case 3: fakeRecord.processReplacing = nullptr; break;
    default: return nullptr;
    }
    return &fakeRecord;
}
