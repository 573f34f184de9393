// libFuzzer target: one instance of the built module, created through VSTPluginMain, fed
// a sequence of dispatcher requests (opcode, index, value, opt) interleaved with blocks on
// both paths and direct parameter calls, then closed with effClose. ptr is null or points
// to a buffer of exactly the size the interface names for the request (text buffers,
// the chunk pointer slot, zero-terminated texts, chunk data); for any other request it
// points to a guarded block that must come back untouched. The host side checks what it
// can: texts closed within their buffer, the chunk readable to the size answered,
// parameter values as last stored, no call to the host but audioMasterVersion.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/guarded.h"
#include "tools/host/vst2_host.h"

namespace {

using quillon::fuzz::anyFloat;
using quillon::fuzz::fail;

constexpr int paramCount = 10;
constexpr int chunkBytes = 4 * paramCount;
constexpr std::size_t untouchedBytes = 256;
constexpr unsigned char fillByte = 0xa5;

std::shared_ptr<quillon::host::Module> module;

VstIntPtr VSTCALLBACK strictHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode != audioMasterVersion) fail("the plug-in called the host for more than its version");
    return kVstVersion;
}

// What ptr must hold for a request, as the interface names it.
enum class PtrKind { none, textOut, chunkSlot, textIn, chunkIn };

struct Request {
    PtrKind kind = PtrKind::none;
    std::size_t size = 0;  // for textOut: buffer size including the closing zero
};

Request requestFor(VstInt32 opcode) {
    switch (opcode) {
    case effGetProgramName:
    case effGetProgramNameIndexed: return {PtrKind::textOut, kVstMaxProgNameLen + 1};
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName: return {PtrKind::textOut, kVstMaxParamStrLen + 1};
    case effGetEffectName: return {PtrKind::textOut, kVstMaxEffectNameLen + 1};
    case effGetVendorString: return {PtrKind::textOut, kVstMaxVendorStrLen + 1};
    case effGetProductString: return {PtrKind::textOut, kVstMaxProductStrLen + 1};
    case effGetChunk: return {PtrKind::chunkSlot, sizeof(void*)};
    case effSetProgramName:
    case effCanDo:
    case effString2Parameter: return {PtrKind::textIn, 0};
    case effSetChunk: return {PtrKind::chunkIn, 0};
    default: return {};
    }
}

float clampUnit(float x) {
    if (x < 0.0f) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return x;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Session {
    AEffect* effect = nullptr;
    std::array<float, paramCount> model{0.5f, 0.8f, 0.7f, 0.5f, 0.7f, 0.4f, 0.8f, 0.4f, 0.3f, 1.0f};
};

void dispatch(Session& s, FuzzedDataProvider& data) {
    VstInt32 opcode = data.ConsumeIntegralInRange<VstInt32>(-2, 80);
    if (opcode == effClose) opcode = effOpen;  // closing ends the session, see below
    if (data.ConsumeIntegral<std::uint8_t>() == 0) opcode = data.ConsumeIntegral<VstInt32>();
    if (opcode == effClose) return;
    VstInt32 index = data.ConsumeIntegralInRange<VstInt32>(-2, 12);
    if (data.ConsumeIntegral<std::uint8_t>() == 0) index = data.ConsumeIntegral<VstInt32>();
    VstIntPtr value = data.ConsumeIntegralInRange<VstIntPtr>(-2, 64);
    if (data.ConsumeIntegral<std::uint8_t>() == 0) value = data.ConsumeIntegral<VstIntPtr>();
    const float opt = anyFloat(data);
    const bool null = data.ConsumeIntegral<std::uint8_t>() < 16;
    const Request request = requestFor(opcode);

    switch (request.kind) {
    case PtrKind::textOut: {
        std::unique_ptr<char[]> text;
        if (!null) {
            text.reset(new char[request.size]);
            std::memset(text.get(), fillByte, request.size);
        }
        s.effect->dispatcher(s.effect, opcode, index, value, text.get(), opt);
        if (text) {
            const bool untouched = static_cast<unsigned char>(text[0]) == fillByte &&
                                   static_cast<unsigned char>(text[request.size - 1]) == fillByte;
            if (!untouched && text[request.size - 1] != '\0')
                fail("a text request left its buffer without the closing zero");
        }
        return;
    }
    case PtrKind::chunkSlot: {
        std::unique_ptr<void*> slot(null ? nullptr : new void*(nullptr));
        const VstIntPtr size =
            s.effect->dispatcher(s.effect, opcode, index, value, slot.get(), opt);
        if (!slot) {
            if (size != 0) fail("effGetChunk without a slot answered a size");
            return;
        }
        if (size != chunkBytes || *slot == nullptr) fail("effGetChunk did not answer 40 bytes");
        std::vector<unsigned char> copy(static_cast<const unsigned char*>(*slot),
                                        static_cast<const unsigned char*>(*slot) + size);
        for (int i = 0; i < paramCount; ++i) {
            float v;
            std::memcpy(&v, copy.data() + 4 * i, 4);
            if (!sameBits(v, s.model[i])) fail("the chunk does not hold the stored values");
        }
        return;
    }
    case PtrKind::textIn: {
        const std::string given = data.ConsumeRandomLengthString(64);
        std::unique_ptr<char[]> text;
        if (!null) {
            text.reset(new char[given.size() + 1]);
            std::memcpy(text.get(), given.c_str(), given.size() + 1);  // up to its first zero
        }
        const VstIntPtr answer =
            s.effect->dispatcher(s.effect, opcode, index, value, text.get(), opt);
        if (opcode == effCanDo && answer != 1 && answer != -1)
            fail("effCanDo answered neither 1 nor -1");
        return;
    }
    case PtrKind::chunkIn: {
        const std::vector<std::uint8_t> bytes = data.ConsumeBytes<std::uint8_t>(
            data.ConsumeIntegralInRange<std::size_t>(0, 2 * chunkBytes));
        std::unique_ptr<std::uint8_t[]> chunk;
        if (!null) {
            chunk.reset(new std::uint8_t[bytes.size()]);  // exactly the bytes given, no slack
            if (!bytes.empty()) std::memcpy(chunk.get(), bytes.data(), bytes.size());
        }
        // The size told is at most what the buffer holds: a host that lies is not ours to catch.
        VstIntPtr told = static_cast<VstIntPtr>(bytes.size());
        if (value < told) told = value;
        s.effect->dispatcher(s.effect, opcode, index, told, chunk.get(), opt);
        if (chunk && told >= chunkBytes)
            for (int i = 0; i < paramCount; ++i) {
                float v;
                std::memcpy(&v, chunk.get() + 4 * i, 4);
                s.model[i] = clampUnit(v);
            }
        return;
    }
    case PtrKind::none: {
        std::unique_ptr<unsigned char[]> block;
        if (!null) {
            block.reset(new unsigned char[untouchedBytes]);
            std::memset(block.get(), fillByte, untouchedBytes);
        }
        s.effect->dispatcher(s.effect, opcode, index, value, block.get(), opt);
        if (block)
            for (std::size_t i = 0; i < untouchedBytes; ++i)
                if (block[i] != fillByte) fail("a request that takes no buffer wrote into ptr");
        return;
    }
    }
}

template <class Sample>
void process(Session& s, FuzzedDataProvider& data) {
    const bool large = data.ConsumeIntegral<std::uint8_t>() < 2;
    const int n = data.ConsumeIntegralInRange<int>(-2, large ? 8192 : 16);
    const bool inPlace = data.ConsumeBool();
    const int frames = n > 0 ? n : 0;
    quillon::fuzz::GuardedBlock<Sample> block(data, frames, inPlace);
    if constexpr (sizeof(Sample) == sizeof(float))
        s.effect->processReplacing(s.effect, block.inputs, block.outputs, n);
    else
        s.effect->processDoubleReplacing(s.effect, block.inputs, block.outputs, n);
    block.checkGuards();
}

void parameter(Session& s, FuzzedDataProvider& data) {
    VstInt32 index = data.ConsumeIntegralInRange<VstInt32>(-1, paramCount);
    if (data.ConsumeIntegral<std::uint8_t>() == 0) index = data.ConsumeIntegral<VstInt32>();
    const bool inside = index >= 0 && index < paramCount;
    if (data.ConsumeBool()) {
        const float v = anyFloat(data);
        s.effect->setParameter(s.effect, index, v);
        if (inside) s.model[index] = v;
    } else {
        const float v = s.effect->getParameter(s.effect, index);
        if (!sameBits(v, inside ? s.model[index] : 0.0f))
            fail("getParameter is not the value stored");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    module = quillon::fuzz::loadModule(QUILLON_MODULE_PATH);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    Session s;
    s.effect = module->entryPoint()(strictHost);
    if (s.effect == nullptr) fail("VSTPluginMain returned null");
    for (int step = 0; step < 64 && data.remaining_bytes() > 0; ++step) {
        switch (data.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1:
        case 2: dispatch(s, data); break;
        case 3: process<float>(s, data); break;
        case 4: process<double>(s, data); break;
        default: parameter(s, data); break;
        }
    }
    if (s.effect->dispatcher(s.effect, effClose, 0, 0, nullptr, 0.0f) != 1)
        fail("effClose did not answer 1");
    return 0;
}
