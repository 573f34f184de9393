// Construction, identity and capabilities.
#include "formats/vst2/plugin.h"

#include <new>

#include "description/description.h"
#include "description/text.h"

namespace {

constexpr const char* defaultProgramName = "Default";
constexpr const char* capabilities[] = {"plugAsChannelInsert", "plugAsSend", "x2in2out"};

}  // namespace

Quillon::Quillon(audioMasterCallback hostCallback)
    : AudioEffectX(hostCallback, 0, static_cast<VstInt32>(quillon::paramCount)) {
    // The engine has taken its defaults and drawn its noise seeds by now.
    for (const char* capability : capabilities) canDoSet.insert(capability);
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(quillon::vst2UniqueId);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    programsAreChunks(true);
    quillon::copyText(programName, defaultProgramName, kVstMaxProgNameLen);
}

Quillon::~Quillon() = default;

void Quillon::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    engine.processReplacing(inputs, outputs, sampleFrames, getSampleRate());
}

void Quillon::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
    engine.processDoubleReplacing(inputs, outputs, sampleFrames, getSampleRate());
}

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

VstInt32 Quillon::canDo(char* text) { return canDoSet.find(text) != canDoSet.end() ? 1 : -1; }

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) noexcept {
    try {
        return new (std::nothrow) Quillon(audioMaster);
    } catch (...) {
        // Construction threw after the storage was obtained: it has been released.
        return nullptr;
    }
}
