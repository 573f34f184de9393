// The factory bank. Each preset was set from the single controls' measured behaviour (the
// manual's tables) and then measured as a whole with scripts/plots, which renders every
// preset through the built plug-in: its response at -20 dBFS, its gain reduction on a 1 kHz
// sine and its peak change on the demo (docs/measurements.md). Where the whole fell short
// of its purpose the values were moved and measured again.
#include "description/presets.h"

#include <cstring>

#include "description/description.h"
#include "description/text.h"

namespace quillon {

namespace {

// Values in parameter order:
//   Compres Presnce High Mid Low Sub HSpeakr LSpeakr Speed Output
constexpr Preset bank[] = {
    {"Default",
     {0.5f, 0.8f, 0.7f, 0.5f, 0.7f, 0.4f, 0.8f, 0.4f, 0.3f, 1.0f},
     "the plug-in as it starts: five compressor passes, a gentle speaker voicing"},
    {"Transparent",
     {0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 0.3f, 1.0f},
     "as clean as the design allows: no compressor pass, both speaker chains open"},
    {"Mix Bus Glue",
     {0.35f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.1f, 0.2f, 1.0f},
     "light glue for a mix bus: two flat passes with slow windows"},
    {"Bus Weight",
     {0.4f, 0.55f, 0.55f, 0.5f, 0.72f, 0.85f, 1.0f, 0.1f, 0.3f, 0.9f},
     "weight for a bus or a bass: Low and Sub up over three passes"},
    {"Vocal Presence",
     {0.45f, 0.72f, 0.62f, 0.5f, 0.45f, 0.3f, 1.0f, 0.3f, 0.4f, 1.0f},
     "brings a vocal forward: the top bands up, the low end trimmed"},
    {"Tame Harsh Top",
     {0.4f, 0.3f, 0.38f, 0.5f, 0.5f, 0.5f, 0.85f, 0.1f, 0.5f, 1.0f},
     "takes the edge off bright recordings: Presnce and High down, a soft high cut"},
    {"Telephone",
     {0.5f, 0.4f, 0.6f, 0.75f, 0.3f, 0.0f, 0.45f, 0.65f, 0.5f, 1.0f},
     "a narrow telephone band around the mids"},
    {"Small Speaker",
     {0.45f, 0.5f, 0.6f, 0.6f, 0.5f, 0.2f, 0.7f, 0.55f, 0.4f, 1.0f},
     "a small loudspeaker: little below 200 Hz, a rolled-off top"},
    {"Dark Saturation",
     {0.5f, 0.2f, 0.4f, 0.65f, 0.75f, 0.6f, 0.5f, 0.2f, 0.3f, 0.7f},
     "dark and thick: the top cut, the mids and lows driven into the saturator"},
    {"Heavy Squeeze",
     {0.8f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.2f, 0.9f, 1.0f},
     "heavy compression with fast windows: twelve passes, held at once"},
    {"Slow Swell",
     {0.6f, 0.6f, 0.6f, 0.5f, 0.6f, 0.45f, 0.9f, 0.2f, 0.0f, 1.0f},
     "slow windows: attacks come through and the level settles behind them"},
    {"Lo-Fi Radio",
     {0.7f, 0.3f, 0.55f, 0.8f, 0.4f, 0.1f, 0.35f, 0.7f, 0.6f, 1.0f},
     "an old radio: a narrow, squeezed midrange band"},
    {"Sub Boom",
     {0.55f, 0.4f, 0.4f, 0.4f, 0.8f, 1.0f, 0.6f, 0.0f, 0.2f, 0.6f},
     "an extreme: the lowest bands raised hard, the top cut"},
    {"Air Lift",
     {0.45f, 1.0f, 0.75f, 0.5f, 0.5f, 0.5f, 1.0f, 0.2f, 0.4f, 1.0f},
     "an extreme of the top: Presnce at its highest, the high cut open"},
};

constexpr std::size_t bankSize = sizeof bank / sizeof bank[0];
static_assert(bankSize >= 12 && bankSize <= 16);

constexpr bool namesFit() {
    for (const Preset& p : bank) {
        std::size_t length = 0;
        while (p.name[length] != '\0') ++length;
        if (length == 0 || length > presetNameChars) return false;
    }
    return true;
}
static_assert(namesFit(), "preset names have 1 to 24 characters");

}  // namespace

std::size_t presetCount() noexcept { return bankSize; }

const Preset* preset(std::size_t index) noexcept {
    return index < bankSize ? &bank[index] : nullptr;
}

std::size_t findPreset(const char* name) noexcept {
    if (name == nullptr) return bankSize;
    for (std::size_t i = 0; i < bankSize; ++i)
        if (std::strcmp(bank[i].name, name) == 0) return i;
    return bankSize;
}

std::size_t choosePreset(const char* text) noexcept {
    if (text == nullptr || *text == '\0') return bankSize;
    std::size_t number = 0;
    if (readIndex(text, bankSize + 1, number)) return number == 0 ? bankSize : number - 1;
    for (std::size_t i = 0; i < bankSize; ++i)
        if (sameIgnoringCase(bank[i].name, text)) return i;
    return bankSize;
}

void writeStateValues(const float* values, unsigned char* out) noexcept {
    for (std::size_t i = 0; i < paramCount; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof bits);
        for (std::size_t b = 0; b < 4; ++b)
            out[i * 4 + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
}

}  // namespace quillon
