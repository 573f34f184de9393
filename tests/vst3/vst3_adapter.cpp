// The VST3 bundle for the conformance suite: the module the bundle's name leads to, its
// factory's one class asked for IComponent, as a VST3 host drives it. Values arrive as the
// next block's parameter changes (each queue with an earlier point of another value, so only
// its last point may count), blocks take turns in the three process modes and their silence
// flags are checked, the state goes through IComponent::getState and setState, and beside
// the audio thread the host's UI thread loads and saves the state, reads it into the
// controller and asks for texts. The host objects here hold their storage from the start,
// so nothing on the host side allocates around a call.
#include <algorithm>
#include <cstring>
#include <string>

#include "description/description.h"
#include "tests/conformance/adapter.h"
#include "tests/vst3/built_bundle.h"
#include "tools/host/vst3_host.h"

namespace quillon::conformance {

namespace {

using namespace quillon::vst3;
using vst3::test::builtBundle;
using vst3::test::query;
using vst3::test::Ref;

template <class Interface>
tresult answer(Interface* self, const TUID id, void** object) {
    const bool known = sameUid(id, FUnknown::iid) || sameUid(id, Interface::iid);
    *object = known ? self : nullptr;
    return known ? kResultOk : kNoInterface;
}

// One parameter's queue in a block: an earlier point with another value, then the value;
// or no point at all.
class Queue final : public IParamValueQueue {
public:
    void set(ParamID id, ParamValue value, int32 frames, bool empty) {
        id_ = id;
        points_[0] = {0, 1.0 - value};
        points_[1] = {frames / 2, value};
        count_ = empty ? 0 : 2;
    }
    tresult QUILLON_VST3_CALL queryInterface(const TUID id, void** object) override {
        return answer<IParamValueQueue>(this, id, object);
    }
    uint32 QUILLON_VST3_CALL addRef() override { return 1; }
    uint32 QUILLON_VST3_CALL release() override { return 1; }
    ParamID QUILLON_VST3_CALL getParameterId() override { return id_; }
    int32 QUILLON_VST3_CALL getPointCount() override { return count_; }
    tresult QUILLON_VST3_CALL getPoint(int32 index, int32& offset, ParamValue& value) override {
        if (index < 0 || index >= count_) return kInvalidArgument;
        offset = points_[index].offset;
        value = points_[index].value;
        return kResultOk;
    }
    tresult QUILLON_VST3_CALL addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

private:
    struct Point {
        int32 offset;
        ParamValue value;
    };
    ParamID id_ = 0;
    Point points_[2] = {};
    int32 count_ = 2;
};

// The changes of the next block, in the order they were made (queues in order: a later one
// for the same id wins).
class Changes final : public IParameterChanges {
public:
    static constexpr int32 capacity = 64;
    void add(ParamID id, float value, bool empty = false) {
        if (count_ < capacity) pending_[count_++] = {id, value, empty};
    }
    bool empty() const noexcept { return count_ == 0; }
    void prepare(int32 frames) {
        for (int32 i = 0; i < count_; ++i)
            queues_[i].set(pending_[i].id, pending_[i].value, frames, pending_[i].empty);
    }
    void clear() noexcept { count_ = 0; }

    tresult QUILLON_VST3_CALL queryInterface(const TUID id, void** object) override {
        return answer<IParameterChanges>(this, id, object);
    }
    uint32 QUILLON_VST3_CALL addRef() override { return 1; }
    uint32 QUILLON_VST3_CALL release() override { return 1; }
    int32 QUILLON_VST3_CALL getParameterCount() override { return count_; }
    IParamValueQueue* QUILLON_VST3_CALL getParameterData(int32 index) override {
        return index >= 0 && index < count_ ? &queues_[index] : nullptr;
    }
    IParamValueQueue* QUILLON_VST3_CALL addParameterData(const ParamID&, int32&) override {
        return nullptr;
    }

private:
    struct Pending {
        ParamID id;
        float value;
        bool empty;
    };
    Pending pending_[capacity] = {};
    Queue queues_[capacity];
    int32 count_ = 0;
};

// A stream over the caller's bytes, moving at most piece bytes a call; with fails set,
// every read and write answers kResultFalse.
class Stream final : public IBStream {
public:
    Stream(unsigned char* bytes, std::size_t size, std::size_t piece, bool fails = false)
        : bytes_(bytes), size_(size), piece_(piece), fails_(fails) {}
    std::size_t position() const noexcept { return position_; }

    tresult QUILLON_VST3_CALL queryInterface(const TUID id, void** object) override {
        return answer<IBStream>(this, id, object);
    }
    uint32 QUILLON_VST3_CALL addRef() override { return 1; }
    uint32 QUILLON_VST3_CALL release() override { return 1; }
    tresult QUILLON_VST3_CALL read(void* buffer, int32 count, int32* done) override {
        return move(buffer, count, done, false);
    }
    tresult QUILLON_VST3_CALL write(void* buffer, int32 count, int32* done) override {
        return move(buffer, count, done, true);
    }
    tresult QUILLON_VST3_CALL seek(int64, int32, int64*) override { return kNotImplemented; }
    tresult QUILLON_VST3_CALL tell(int64* position) override {
        if (position == nullptr) return kInvalidArgument;
        *position = static_cast<int64>(position_);
        return kResultOk;
    }

private:
    tresult move(void* buffer, int32 count, int32* done, bool writing) {
        if (fails_) return kResultFalse;
        if (count < 0) return kInvalidArgument;
        const std::size_t n =
            std::min({size_ - position_, static_cast<std::size_t>(count), piece_});
        if (n > 0) {
            if (writing)
                std::memcpy(bytes_ + position_, buffer, n);
            else
                std::memcpy(buffer, bytes_ + position_, n);
        }
        position_ += n;
        if (done != nullptr) *done = static_cast<int32>(n);
        return kResultOk;
    }
    unsigned char* bytes_;
    std::size_t size_, piece_, position_ = 0;
    bool fails_;
};

const int32 processModes[] = {kRealtime, kPrefetch, kOffline};

class Vst3Plugin final : public BothSampleTypes<Vst3Plugin> {
public:
    Vst3Plugin(Ref<IComponent> component, std::optional<double> rate)
        : component_(std::move(component)),
          processor_(query<IAudioProcessor>(component_.get())),
          controller_(query<IEditController>(component_.get())),
          rate_(rate) {
        component_->initialize(nullptr);
    }
    ~Vst3Plugin() override { component_->terminate(); }
    bool complete() const { return processor_ && controller_; }

    // A host's start of playback: the arrangement, the buses, the setup, then active and
    // processing.
    void activate() override {
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        processor_->setBusArrangements(&stereo, 1, &stereo, 1);
        component_->activateBus(kAudio, kInput, 0, 1);
        component_->activateBus(kAudio, kOutput, 0, 1);
        if (rate_) {
            ProcessSetup setup{kRealtime, kSample32, static_cast<int32>(maxBlock), *rate_};
            processor_->setupProcessing(setup);
        }
        component_->setActive(1);
        processor_->setProcessing(1);
    }
    void deactivate() override {
        processor_->setProcessing(0);
        component_->setActive(0);
    }

    void setValue(std::size_t index, float value) override {
        changes_.add(static_cast<ParamID>(index), value);
    }
    // Without an input bus (the host deactivated it): processed from silence; then a flush
    // with a queue that holds no point.
    void processOtherForms(float* const* out, std::uint32_t frames) override {
        AudioBusBuffers outBus{};
        outBus.numChannels = 2;
        float* outputs[2] = {out[0], out[1]};
        outBus.channelBuffers32 = outputs;
        ProcessData data{};
        data.symbolicSampleSize = kSample32;
        data.numSamples = static_cast<int32>(frames);
        data.numOutputs = 1;
        data.outputs = &outBus;
        processor_->process(data);
        changes_.add(paramHigh, 0.5f, true);
        run<float>(out, out, 0);
    }

    std::size_t saveState(unsigned char* out, std::size_t capacity, std::size_t piece) override {
        Stream stream(out, capacity, piece);
        return component_->getState(&stream) == kResultOk ? stream.position() : 0;
    }
    bool loadState(const unsigned char* data, std::size_t size, std::size_t piece) override {
        Stream stream(const_cast<unsigned char*>(data), size, piece);
        return component_->setState(&stream) == kResultOk;
    }
    std::vector<std::string> brokenStates() const override {
        return {"no stream", "a stream whose reads fail"};
    }
    bool loadBrokenState(std::size_t which) override {
        unsigned char bytes[stateSize] = {};
        Stream failing(bytes, sizeof bytes, sizeof bytes, true);
        return component_->setState(which == 0 ? nullptr : &failing) == kResultOk;
    }

    // The controller's side of every parameter and of one past them: values, texts and
    // texts read back.
    bool hostQueries() override {
        bool right = true;
        for (ParamID id = 0; id <= paramCount; ++id) {
            const tresult expected = id < paramCount ? kResultOk : kInvalidArgument;
            right = right && controller_->setParamNormalized(id, 0.5) == expected;
            String128 text{};
            right = right && controller_->getParamStringByValue(
                                 id, controller_->getParamNormalized(id), text) == expected;
            ParamValue value = 0.0;
            controller_->getParamValueByString(id, text, value);
        }
        return right;
    }
    // The UI thread: loads and saves the state, reads it into the controller, edits and
    // shows a value, and sets up processing again (which only changes the rate).
    bool sideThreadCalls(std::size_t, std::mt19937& random) override {
        unsigned char bytes[stateSize];
        // Values from 0.5 to just under 2, loaded as 0.5 to 1.
        for (std::size_t i = 0; i < stateSize; ++i)
            bytes[i] = i % 4 == 3 ? 0x3F : static_cast<unsigned char>(random());
        bool right = loadState(bytes, sizeof bytes, 7);
        right = saveState(bytes, sizeof bytes, 9) == stateSize && right;
        Stream again(bytes, sizeof bytes, sizeof bytes);
        right = controller_->setComponentState(&again) == kResultOk && right;
        const auto id = static_cast<ParamID>(random() % paramCount);
        controller_->setParamNormalized(id, static_cast<double>(random() % 101) / 100.0);
        String128 text{};
        right = controller_->getParamStringByValue(id, controller_->getParamNormalized(id), text) ==
                    kResultOk &&
                right;
        ProcessSetup setup{kOffline, kSample32, static_cast<int32>(maxBlock),
                           random() % 2 == 0 ? 44100.0 : 48000.0};
        return processor_->setupProcessing(setup) == kResultOk && right;
    }

private:
    friend class BothSampleTypes<Vst3Plugin>;
    template <class Sample>
    ::testing::AssertionResult run(Sample* const* in, Sample* const* out, std::uint32_t frames) {
        const auto n = static_cast<int32>(frames);
        Sample* inputs[2] = {in[0], in[1]};
        Sample* outputs[2] = {out[0], out[1]};
        AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = outBus.numChannels = 2;
        if constexpr (sizeof(Sample) == sizeof(float)) {
            inBus.channelBuffers32 = inputs;
            outBus.channelBuffers32 = outputs;
        } else {
            inBus.channelBuffers64 = inputs;
            outBus.channelBuffers64 = outputs;
        }
        outBus.silenceFlags = 3;  // the host's leftovers: the plug-in sets them
        ProcessData data{};
        data.processMode = processModes[blocks_++ % 3];
        data.symbolicSampleSize = sizeof(Sample) == sizeof(float) ? kSample32 : kSample64;
        data.numSamples = n;
        if (n > 0) {  // a flush (a block of no frames) carries no buffers
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
        }
        changes_.prepare(n);
        if (!changes_.empty()) data.inputParameterChanges = &changes_;
        const tresult result = processor_->process(data);
        changes_.clear();
        if (result != kResultOk)
            return ::testing::AssertionFailure() << "process answered " << result;
        if (n == 0) return ::testing::AssertionSuccess();
        uint64 silent = 0;  // a bit for each channel that came out all zeros
        for (int c = 0; c < 2; ++c)
            if (std::all_of(outputs[c], outputs[c] + n, [](Sample s) { return s == Sample(0); }))
                silent |= uint64{1} << c;
        if (outBus.silenceFlags != silent)
            return ::testing::AssertionFailure()
                   << "silence flags " << outBus.silenceFlags << ", the output says " << silent;
        return ::testing::AssertionSuccess();
    }

    Ref<IComponent> component_;
    Ref<IAudioProcessor> processor_;
    Ref<IEditController> controller_;
    std::optional<double> rate_;
    Changes changes_;
    unsigned blocks_ = 0;
};

// The factory and the class the direct creation asks it for.
struct Direct {
    Ref<IPluginFactory> factory;
    Uid classId;
};
Direct& direct() {
    static Direct prepared = {Ref<IPluginFactory>(builtBundle().factory()),
                              builtBundle().classId()};
    return prepared;
}

}  // namespace

const Format format = {"VST3", true, true, true, true};

std::unique_ptr<Plugin> makePlugin(std::optional<double> rate, std::string& error) {
    Ref<IComponent> component = builtBundle().create<IComponent>();
    if (!component) {
        error = "the factory made no IComponent";
        return nullptr;
    }
    auto plugin = std::make_unique<Vst3Plugin>(std::move(component), rate);
    if (!plugin->complete()) {
        error = "the component is not its own processor and controller";
        return nullptr;
    }
    return plugin;
}

DirectCreation directCreation() {
    direct();
    return {[] {
                void* made = nullptr;
                direct().factory->createInstance(direct().classId.bytes, IComponent::iid.bytes,
                                                 &made);
                return made;
            },
            [](void* made) { static_cast<IComponent*>(made)->release(); }};
}

const void* moduleAddress() { return builtBundle().symbol("GetPluginFactory"); }

}  // namespace quillon::conformance
