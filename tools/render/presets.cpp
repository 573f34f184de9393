// The factory bank, read from the same table every plug-in format reads.
#include "tools/render/presets.h"

#include "description/description.h"
#include "description/presets.h"
#include "tools/render/error.h"
#include "tools/render/report.h"

namespace quillon::render {

std::vector<unsigned char> presetState(const std::string& name) {
    const Preset* found = preset(choosePreset(name.c_str()));
    if (found == nullptr) {
        std::string names;
        for (std::size_t i = 0; i < presetCount(); ++i)
            names += (i == 0 ? "" : ", ") + std::to_string(i + 1) + " " + preset(i)->name;
        usageError("--preset: no preset is called or numbered \"" + name +
                   "\" (there are: " + names + ")");
    }
    std::vector<unsigned char> state(stateSize);
    writeStateValues(found->values, state.data());
    return state;
}

void printPresets(std::FILE* out, bool json) {
    if (!json) {
        for (std::size_t i = 0; i < presetCount(); ++i)
            std::fprintf(out, "%3zu  %-24s  %s\n", i + 1, preset(i)->name, preset(i)->purpose);
        std::fprintf(out, "Voiced at %d Hz: at other rates the speaker chains sound otherwise.\n",
                     presetVoicingRate);
        return;
    }
    std::string text = "[";
    for (std::size_t i = 0; i < presetCount(); ++i) {
        const Preset& p = *preset(i);
        text += i == 0 ? "\n  " : ",\n  ";
        text += "{\"name\": ";
        appendJsonString(text, p.name);
        text += ", \"purpose\": ";
        appendJsonString(text, p.purpose);
        text += ", \"voicedAtHz\": " + std::to_string(presetVoicingRate);
        text += ", \"values\": {";
        for (std::size_t index = 0; index < paramCount; ++index) {
            text += index == 0 ? "" : ", ";
            appendJsonString(text, paramName(index));
            text += ": " + shortestFloat(p.values[index]);
        }
        text += "}}";
    }
    text += "\n]\n";
    std::fputs(text.c_str(), out);
}

}  // namespace quillon::render
