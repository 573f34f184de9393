// The factory bank, read from the same table every plug-in format reads.
#include "tools/render/presets.h"

#include "description/command_line.h"
#include "description/description.h"
#include "description/presets.h"
#include "tools/render/error.h"

namespace quillon::render {

std::vector<unsigned char> presetState(const std::string& name) {
    // choosePreset turns the text into an index, and a null from preset() is the sign that nothing
    // matched.
    const Preset* found = preset(choosePreset(name.c_str()));
    if (found == nullptr) {
        std::string names;
        // Indexes start at 0 but the numbers shown start at 1, so the message reads like "1 First,
        // 2 Second".
        for (std::size_t i = 0; i < presetCount(); ++i)
            names += (i == 0 ? "" : ", ") + std::to_string(i + 1) + " " + preset(i)->name;
        usageError("--preset: no preset is called or numbered \"" + name +
                   "\" (there are: " + names + ")");
    }
    std::vector<unsigned char> state(stateSize);
    writeStateValues(found->values, state.data());
    return state;
}

// The listing is a temporary that lives until fputs returns; fputs adds no line break of its own.
void printPresets(std::FILE* out, bool json) { std::fputs(presetListing(json).c_str(), out); }

}  // namespace quillon::render
