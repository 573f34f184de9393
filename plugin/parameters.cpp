// Parameter values and their texts. The dispatcher has already checked every index
// against 0..9 (as unsigned) and every buffer against null.
#include "plugin/quillon.h"

#include "vst/text.h"

void Quillon::setParameter(VstInt32 index, float value) {
    engine.setParameter(static_cast<std::size_t>(index), value);
}

float Quillon::getParameter(VstInt32 index) {
    return engine.getParameter(static_cast<std::size_t>(index));
}

void Quillon::getParameterName(VstInt32 index, char* text) {
    vst::copyText(text, quillon::paramTable[index].name, kVstMaxParamStrLen);
}

void Quillon::getParameterLabel(VstInt32, char* text) {
    vst::copyText(text, "", kVstMaxParamStrLen);
}

void Quillon::getParameterDisplay(VstInt32 index, char* text) {
    float2string(getParameter(index), text, kVstMaxParamStrLen);
}
