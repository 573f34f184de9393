// The WebAssembly module's entry points: instances as the AudioWorklet processor drives them
// (one block of at most blockFrames frames, in place, in 32-bit float), the description the
// page shows (names, display texts, the bank) and the demo signal. Plain C functions over
// numbers and pointers into the module's memory, which the JavaScript side
// (web/wam/quillon.js) reads and writes. Nothing here allocates but create and alloc.
#include <cstdlib>
#include <limits>
#include <new>

#include "description/description.h"
#include "description/presets.h"
#include "formats/common/instance.h"
#include "tools/render/demo_signal.h"
#include "web/wasm/export.h"

namespace {

// Frames of one block: the browser's render quantum. A caller splits longer blocks.
constexpr int blockFrames = 128;

const char* orEmpty(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

// One instance with the block it reads and writes in place and the state it hands over.
struct WebInstance {
    quillon::Instance instance;
    float block[quillon::stereoChannels][blockFrames]{};
    unsigned char state[quillon::stateSize]{};
};

// ---- Memory the JavaScript side fills: texts to parse, demo buffers ----

// bytes of the module's memory, or null when it is full.
QUILLON_WASM_EXPORT void* quillon_alloc(unsigned bytes) { return std::malloc(bytes); }
QUILLON_WASM_EXPORT void quillon_free(void* p) { std::free(p); }

// ---- Instances ----

// A new instance at rate, its noise seeded as after srand(seed) (quillon-render's --seed:
// c_rand.cpp draws as Linux does); null when the module's memory is full.
QUILLON_WASM_EXPORT WebInstance* quillon_create(unsigned seed, float rate) {
    std::srand(seed);
    WebInstance* p = new (std::nothrow) WebInstance;
    if (p != nullptr) p->instance.setSampleRate(rate);
    return p;
}
QUILLON_WASM_EXPORT void quillon_destroy(WebInstance* p) { delete p; }

QUILLON_WASM_EXPORT void quillon_set_rate(WebInstance* p, float rate) {
    p->instance.setSampleRate(rate);
}
QUILLON_WASM_EXPORT void quillon_set_value(WebInstance* p, unsigned index, float v) {
    p->instance.setValue(index, v);
}
QUILLON_WASM_EXPORT float quillon_value(const WebInstance* p, unsigned index) {
    return p->instance.value(index);
}

QUILLON_WASM_EXPORT int quillon_block_frames() { return blockFrames; }
// Where channel's samples of the block lie (0 left, 1 right).
QUILLON_WASM_EXPORT float* quillon_block(WebInstance* p, unsigned channel) {
    return p->block[channel % quillon::stereoChannels];
}
// One block of frames (0..blockFrames) in place; without input (a silent or unconnected
// input) the block is processed as silence, whatever it holds. False for a longer block.
QUILLON_WASM_EXPORT bool quillon_process(WebInstance* p, int frames, bool haveInput) {
    if (frames > blockFrames) return false;
    float* const channels[quillon::stereoChannels] = {p->block[0], p->block[1]};
    return p->instance.process<float>(haveInput ? channels : nullptr, channels, frames);
}
QUILLON_WASM_EXPORT void quillon_reset(WebInstance* p) { p->instance.reset(); }

// The 40 state bytes lie where quillon_state points: save writes them there, load reads the
// first size bytes from there (of a longer state, the first stateSize). load answers 0 when
// it refuses (fewer bytes than a state), 1 when it loaded, 3 when a value changed too.
QUILLON_WASM_EXPORT unsigned char* quillon_state(WebInstance* p) { return p->state; }
QUILLON_WASM_EXPORT int quillon_state_size() { return quillon::stateSize; }
QUILLON_WASM_EXPORT void quillon_save_state(WebInstance* p) { p->instance.saveState(p->state); }
QUILLON_WASM_EXPORT int quillon_load_state(WebInstance* p, unsigned size) {
    bool changed = false;
    const std::size_t read = size < quillon::stateSize ? size : quillon::stateSize;
    if (!p->instance.loadState(p->state, read, &changed)) return 0;
    return changed ? 3 : 1;
}

// ---- The description ----

QUILLON_WASM_EXPORT int quillon_param_count() { return quillon::paramCount; }
QUILLON_WASM_EXPORT const char* quillon_param_name(unsigned index) {
    return orEmpty(quillon::paramName(index));
}
QUILLON_WASM_EXPORT const char* quillon_param_comment(unsigned index) {
    return orEmpty(quillon::paramComment(index));
}
QUILLON_WASM_EXPORT float quillon_param_default(unsigned index) {
    return quillon::paramDefault(index);
}
QUILLON_WASM_EXPORT int quillon_param_text_chars() { return quillon::paramTextChars; }
// The text a host shows for parameter index at v, into text (paramTextChars + 1 bytes).
QUILLON_WASM_EXPORT void quillon_display(unsigned index, float v, char* text) {
    quillon::displayWithLabel(index, v, text, quillon::paramTextChars);
}
// The value a typed text (zero-terminated) names for parameter index, clamped into 0..1;
// NaN when it names none.
QUILLON_WASM_EXPORT double quillon_parse(unsigned index, const char* text) {
    double v = 0.0;
    return quillon::parseDisplayText(index, text, v) ? v : std::numeric_limits<double>::quiet_NaN();
}

QUILLON_WASM_EXPORT int quillon_preset_count() { return quillon::presetCount(); }
QUILLON_WASM_EXPORT const char* quillon_preset_name(unsigned index) {
    const quillon::Preset* p = quillon::preset(index);
    return p != nullptr ? p->name : "";
}
QUILLON_WASM_EXPORT const char* quillon_preset_purpose(unsigned index) {
    const quillon::Preset* p = quillon::preset(index);
    return p != nullptr ? p->purpose : "";
}
// The preset's ten values in parameter order; null outside the bank.
QUILLON_WASM_EXPORT const float* quillon_preset_values(unsigned index) {
    const quillon::Preset* p = quillon::preset(index);
    return p != nullptr ? p->values : nullptr;
}

QUILLON_WASM_EXPORT const char* quillon_effect_name() { return quillon::effectName; }
QUILLON_WASM_EXPORT const char* quillon_vendor() { return quillon::vendorName; }
QUILLON_WASM_EXPORT const char* quillon_version() { return quillon::versionText; }
QUILLON_WASM_EXPORT const char* quillon_summary() { return quillon::effectSummary; }
QUILLON_WASM_EXPORT const char* quillon_wam_identifier() { return quillon::wamIdentifier; }

// ---- The demo signal ----

QUILLON_WASM_EXPORT int quillon_demo_rate() { return quillon::render::demoSampleRate; }
QUILLON_WASM_EXPORT double quillon_demo_frames() {
    return static_cast<double>(quillon::render::demoFrames);
}
// frames of the demo from frame first on, into left and right, as the renderer hands them
// to its plug-in (each sample rounded to float).
QUILLON_WASM_EXPORT void quillon_demo(double first, int frames, float* left, float* right) {
    const auto start = static_cast<std::int64_t>(first);
    for (int k = 0; k < frames; ++k) {
        double l = 0.0;
        double r = 0.0;
        quillon::render::demoFrame(start + k, l, r);
        left[k] = static_cast<float>(l);
        right[k] = static_cast<float>(r);
    }
}
