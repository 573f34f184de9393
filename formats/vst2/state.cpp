// The state chunk (the ten values, 40 bytes little-endian, clamped when loaded) and the
// program name, which is not part of it.
#include "formats/vst2/plugin.h"

#include "description/description.h"
#include "description/text.h"

VstInt32 Quillon::getChunk(void** data, bool) {
    quillon::saveState(engine, chunk);
    *data = chunk;
    return static_cast<VstInt32>(stateChunkSize);
}

VstInt32 Quillon::setChunk(void* data, VstInt32 byteSize, bool) {
    if (byteSize < 0) return 0;
    quillon::loadState(engine, static_cast<const unsigned char*>(data),
                       static_cast<std::size_t>(byteSize));
    return 0;
}

void Quillon::setProgramName(char* name) {
    quillon::copyText(programName, name, kVstMaxProgNameLen);
}

void Quillon::getProgramName(char* name) {
    quillon::copyText(name, programName, kVstMaxProgNameLen);
}
