// The VST 2.4 module for the conformance suite: Quillon.so through VSTPluginMain and its
// AEffect record, as a VST 2.4 host drives it. Values go straight in through setParameter,
// the state is the chunk of effGetChunk and effSetChunk (which answers 0 whether it loads or
// not), and any thread may set and read values, show texts and, one at a time, save and
// load the chunk.
#include <cstring>
#include <string>

#include "description/description.h"
#include "tests/conformance/adapter.h"
#include "tests/support/vst2_module.h"
#include "tools/host/vst2_host.h"

namespace quillon::conformance {

namespace {

using host::Instance;

constexpr VstInt32 firstIndex = -1;  // what a host asks for besides 0..9
constexpr VstInt32 pastIndex = 11;
constexpr VstIntPtr precisionDouble = 1;  // effSetProcessPrecision's value for 64-bit blocks

class Vst2Plugin final : public BothSampleTypes<Vst2Plugin> {
public:
    Vst2Plugin(std::unique_ptr<Instance> instance, std::optional<double> rate)
        : instance_(std::move(instance)), rate_(rate) {
        instance_->open();
    }

    // A host's start of playback: rate, largest block, precision, then mains on.
    void activate() override {
        if (rate_) instance_->setSampleRate(toSingle(*rate_));
        instance_->setBlockSize(static_cast<VstInt32>(maxBlock));
        instance_->dispatch(effSetProcessPrecision, 0, precisionDouble);
        instance_->setMains(true);
        instance_->dispatch(effStartProcess);
    }
    void deactivate() override {
        instance_->dispatch(effStopProcess);
        instance_->setMains(false);
    }

    void setValue(std::size_t index, float value) override {
        instance_->setParameter(static_cast<VstInt32>(index), value);
    }
    // The chunk is read in one piece: VST 2.4 hands it over as a pointer and a size.
    std::size_t saveState(unsigned char* out, std::size_t capacity, std::size_t) override {
        void* data = nullptr;
        const VstIntPtr size = instance_->dispatch(effGetChunk, 1, 0, &data);
        if (size <= 0 || data == nullptr || static_cast<std::size_t>(size) > capacity) return 0;
        std::memcpy(out, data, static_cast<std::size_t>(size));
        return static_cast<std::size_t>(size);
    }
    bool loadState(const unsigned char* data, std::size_t size, std::size_t) override {
        instance_->dispatch(effSetChunk, 1, static_cast<VstIntPtr>(size),
                            const_cast<unsigned char*>(data));
        return true;  // effSetChunk answers 0 either way
    }
    std::vector<std::string> brokenStates() const override {
        return {"a size of -1", "a size of -40", "no bytes at all, said to be 40"};
    }
    bool loadBrokenState(std::size_t which) override {
        unsigned char bytes[stateSize] = {};
        const VstIntPtr sizes[] = {-1, -40, stateSize};
        void* data = which == 2 ? nullptr : bytes;
        return instance_->dispatch(effSetChunk, 1, sizes[which], data) != 0;
    }

    // Every value, name, label and display text, and the same for indices outside 0..9
    // (answered 0 and left untouched).
    bool hostQueries() override {
        bool right = true;
        for (VstInt32 i = firstIndex; i <= pastIndex; ++i) {
            const bool inside = i >= 0 && i < static_cast<VstInt32>(paramCount);
            right = right && (inside || instance_->getParameter(i) == 0.0f);
            for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
                char text[kVstMaxParamStrLen + 1] = {};
                instance_->dispatch(opcode, i, 0, text);
                right = right && (inside || text[0] == '\0');
            }
        }
        return right;
    }

    // One thread sets values and the rate, one reads values, one asks for display texts
    // and capabilities, one saves and loads the chunk (the chunk buffer is the instance's,
    // rewritten by every effGetChunk: a host saves from one thread at a time).
    std::size_t sideThreads() const override { return 4; }
    bool sideThreadCalls(std::size_t thread, std::mt19937& random) override {
        const auto index = static_cast<VstInt32>(random() % paramCount);
        switch (thread) {
        case 0:
            instance_->setParameter(index, static_cast<float>(random() % 1001) / 1000.0f);
            instance_->setSampleRate(random() % 2 != 0 ? 44100.0f : 48000.0f);
            return true;
        case 1: {
            const float value = instance_->getParameter(index);
            return value >= 0.0f && value <= 1.0f;
        }
        case 2: {
            char text[kVstMaxParamStrLen + 1] = {};
            instance_->dispatch(effGetParamDisplay, index, 0, text);
            char capability[] = "x2in2out";
            return text[0] != '\0' && instance_->dispatch(effCanDo, 0, 0, capability) == 1;
        }
        default: {
            unsigned char copy[stateSize];
            if (saveState(copy, sizeof copy, sizeof copy) != sizeof copy) return false;
            return loadState(copy, sizeof copy, sizeof copy);
        }
        }
    }

private:
    friend class BothSampleTypes<Vst2Plugin>;
    template <class Sample>
    ::testing::AssertionResult run(Sample* const* in, Sample* const* out, std::uint32_t frames) {
        Sample* inputs[2] = {in[0], in[1]};
        Sample* outputs[2] = {out[0], out[1]};
        if constexpr (sizeof(Sample) == sizeof(float))
            instance_->process(inputs, outputs, static_cast<VstInt32>(frames));
        else
            instance_->processDouble(inputs, outputs, static_cast<VstInt32>(frames));
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<Instance> instance_;
    std::optional<double> rate_;
};

}  // namespace

const Format format = {"VST 2.4", true, true, false, true};

std::unique_ptr<Plugin> makePlugin(std::optional<double> rate, std::string& error) {
    auto instance = Instance::create(vst2Module(), error);
    if (!instance) return nullptr;
    return std::make_unique<Vst2Plugin>(std::move(instance), rate);
}

DirectCreation directCreation() {
    vst2Module();
    return {[]() -> void* { return vst2Module()->entryPoint()(host::defaultHostCallback); },
            [](void* made) {
                auto* effect = static_cast<AEffect*>(made);
                effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
            }};
}

const void* moduleAddress() { return reinterpret_cast<const void*>(vst2Module()->entryPoint()); }

}  // namespace quillon::conformance
