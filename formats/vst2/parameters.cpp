// Parameter values and their texts. The dispatcher has already checked every index
// against 0..9 (as unsigned) and every buffer against null.
#include "formats/vst2/plugin.h"

#include "description/description.h"
#include "description/text.h"

void Quillon::setParameter(VstInt32 index, float value) {
    engine.setParameter(static_cast<std::size_t>(index), value);
}

float Quillon::getParameter(VstInt32 index) {
    return engine.getParameter(static_cast<std::size_t>(index));
}

void Quillon::getParameterName(VstInt32 index, char* text) {
    quillon::copyText(text, quillon::paramName(static_cast<std::size_t>(index)),
                      kVstMaxParamStrLen);
}

void Quillon::getParameterLabel(VstInt32 index, char* text) {
    quillon::copyText(text, quillon::paramLabel(static_cast<std::size_t>(index)),
                      kVstMaxParamStrLen);
}

void Quillon::getParameterDisplay(VstInt32 index, char* text) {
    float2string(getParameter(index), text, kVstMaxParamStrLen);
}
