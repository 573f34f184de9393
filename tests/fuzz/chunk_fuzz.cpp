// libFuzzer target: effSetChunk on an instance of the built module with arbitrary bytes,
// in a buffer of exactly their size, told any size up to it (or a negative one), as a
// program or a bank, a few times in a row, each followed by a block on either path.
// Checks: a chunk of 40 bytes or more loads its first ten values clamped into 0..1 and a
// shorter one changes nothing; effGetChunk then answers exactly those values; the block
// stays within its buffers and, unless a NaN was loaded, its output is finite.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/fuzz/guarded.h"
#include "tools/host/vst2_host.h"

namespace {

using quillon::fuzz::fail;

constexpr int paramCount = 10;
constexpr int chunkBytes = 4 * paramCount;

std::shared_ptr<quillon::host::Module> module;

float clampUnit(float x) {
    if (x < 0.0f) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return x;
}

template <class Sample>
bool blockFinite(AEffect* effect, FuzzedDataProvider& data) {
    const int frames = data.ConsumeIntegralInRange<int>(0, 64);
    quillon::fuzz::GuardedBlock<Sample> block(data, frames, data.ConsumeBool());
    bool inputFinite = true;
    for (int k = 0; k < frames; ++k)
        inputFinite =
            inputFinite && std::isfinite(block.inputs[0][k]) && std::isfinite(block.inputs[1][k]);
    if constexpr (sizeof(Sample) == sizeof(float))
        effect->processReplacing(effect, block.inputs, block.outputs, frames);
    else
        effect->processDoubleReplacing(effect, block.inputs, block.outputs, frames);
    block.checkGuards();
    bool outputFinite = true;
    for (int k = 0; k < frames; ++k)
        outputFinite = outputFinite && std::isfinite(block.outputs[0][k]) &&
                       std::isfinite(block.outputs[1][k]);
    return !inputFinite || outputFinite;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    module = quillon::fuzz::loadModule(QUILLON_MODULE_PATH);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    AEffect* effect = module->entryPoint()(quillon::host::defaultHostCallback);
    if (effect == nullptr) fail("VSTPluginMain returned null");
    float expected[paramCount];
    for (int i = 0; i < paramCount; ++i) expected[i] = effect->getParameter(effect, i);
    bool nanLoaded = false;

    for (int round = 0; round < 4 && data.remaining_bytes() > 0; ++round) {
        const VstInt32 isPreset = data.ConsumeIntegralInRange<VstInt32>(-1, 2);
        const int shortBy = data.ConsumeIntegralInRange<int>(-1, 48);  // -1: a negative size
        const bool doublePath = data.ConsumeBool();
        const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(0, 3 * chunkBytes);
        const std::vector<std::uint8_t> given = data.ConsumeBytes<std::uint8_t>(length);
        std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[given.size()]);
        if (!given.empty()) std::memcpy(chunk.get(), given.data(), given.size());
        const VstIntPtr told = shortBy < 0 ? -static_cast<VstIntPtr>(given.size()) - 1
                                           : static_cast<VstIntPtr>(given.size()) -
                                                 std::min<VstIntPtr>(shortBy, given.size());

        effect->dispatcher(effect, effSetChunk, isPreset, told, chunk.get(), 0.0f);
        if (told >= chunkBytes)
            for (int i = 0; i < paramCount; ++i) {
                float v;
                std::memcpy(&v, given.data() + 4 * i, 4);
                expected[i] = clampUnit(v);
                nanLoaded = nanLoaded || std::isnan(expected[i]);
            }

        void* saved = nullptr;
        if (effect->dispatcher(effect, effGetChunk, isPreset, 0, &saved, 0.0f) != chunkBytes ||
            saved == nullptr)
            fail("effGetChunk did not answer 40 bytes");
        if (std::memcmp(saved, expected, chunkBytes) != 0)  // little-endian machine
            fail("the saved chunk is not the loaded values, clamped");
        const bool finite =
            doublePath ? blockFinite<double>(effect, data) : blockFinite<float>(effect, data);
        if (!finite && !nanLoaded) fail("non-finite output after loading values in 0..1");
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
