// Quillon.clap for the conformance suite: created through clap_entry's factory for a host
// that offers its params extension, as a CLAP host drives it. Values arrive as the next
// block's parameter events (in time order, a note event between them that the plug-in must
// step over by its size), processing starts with the first block after activation, the state
// goes through the state extension's streams in pieces, and beside the audio thread the main
// thread reads values and texts and saves and loads the state. The host objects here hold
// their storage from the start, so nothing on the host side allocates around a call.
#include <algorithm>
#include <cstring>
#include <string>

#include "description/description.h"
#include "tests/clap/built_clap.h"
#include "tests/conformance/adapter.h"
#include "tools/host/clap_host.h"

namespace quillon::conformance {

namespace {

using namespace quillon::clap_test;

// A note event as a host sends one: its header, then 24 bytes the plug-in must step over.
constexpr std::uint32_t noteEventSize = 40;

// Streams over the caller's bytes, moving at most piece bytes a call; a read stream may
// fail from an offset on.
struct SaveStream {
    clap_ostream record{};
    unsigned char* bytes;
    std::size_t capacity, piece, position = 0;
    SaveStream(unsigned char* to, std::size_t room, std::size_t most)
        : bytes(to), capacity(room), piece(most) {
        record.ctx = this;
        record.write = [](const clap_ostream* s, const void* buffer,
                          std::uint64_t size) -> std::int64_t {
            auto* self = static_cast<SaveStream*>(s->ctx);
            const auto n = static_cast<std::size_t>(
                std::min<std::uint64_t>({size, self->piece, self->capacity - self->position}));
            std::memcpy(self->bytes + self->position, buffer, n);
            self->position += n;
            return static_cast<std::int64_t>(n);
        };
    }
};

struct LoadStream {
    clap_istream record{};
    const unsigned char* bytes;
    std::size_t size, piece, position = 0, failAt;
    LoadStream(const unsigned char* from, std::size_t count, std::size_t most,
               std::size_t fail = SIZE_MAX)
        : bytes(from), size(count), piece(most), failAt(fail) {
        record.ctx = this;
        record.read = [](const clap_istream* s, void* buffer,
                         std::uint64_t wanted) -> std::int64_t {
            auto* self = static_cast<LoadStream*>(s->ctx);
            if (self->position >= self->failAt) return -1;
            const auto n = static_cast<std::size_t>(
                std::min<std::uint64_t>({wanted, self->piece, self->size - self->position}));
            if (n > 0) std::memcpy(buffer, self->bytes + self->position, n);
            self->position += n;
            return static_cast<std::int64_t>(n);
        };
    }
};

class ClapPlugin final : public BothSampleTypes<ClapPlugin> {
public:
    explicit ClapPlugin(double rate) : rate_(rate) {
        events_.reserve(2 * changeCapacity, 2 * changeCapacity * sizeof(clap_event_param_value));
        const clap_plugin_factory* factory = builtClap()->factory();
        plugin_ = factory->create_plugin(factory, &host_.record, pluginId);
        if (plugin_ != nullptr && !plugin_->init(plugin_)) {
            plugin_->destroy(plugin_);
            plugin_ = nullptr;
        }
        if (plugin_ == nullptr) return;
        params_ = paramsOf(plugin_);
        state_ = stateOf(plugin_);
    }
    ~ClapPlugin() override {
        if (plugin_ == nullptr) return;
        if (active_) deactivate();
        plugin_->destroy(plugin_);
    }
    bool complete() const { return plugin_ != nullptr && params_ != nullptr && state_ != nullptr; }

    void activate() override {
        active_ = plugin_->activate(plugin_, rate_, 1, maxBlock);
        processing_ = false;
    }
    void deactivate() override {
        if (processing_) stopProcessing();
        plugin_->deactivate(plugin_);
        active_ = false;
    }

    void setValue(std::size_t index, float value) override {
        if (pending_ < changeCapacity) changes_[pending_++] = {static_cast<clap_id>(index), value};
    }
    // No event list at all; a flush of events on the audio thread; a reset.
    void processOtherForms(float* const* out, std::uint32_t frames) override {
        processBlock<float>(plugin_, out, out, frames, nullptr);
        events_.clear();
        events_.paramValue(0, paramHigh, 0.5);
        events_.other(0, CLAP_EVENT_NOTE_ON, noteEventSize);
        params_->flush(plugin_, events_.input(), noOutputEvents());
        plugin_->reset(plugin_);
    }
    // Now and then a reset, which the audio thread may ask for between blocks.
    void betweenBlocks(std::mt19937& random) override {
        if (random() % 50 == 0) plugin_->reset(plugin_);
    }
    void stopProcessing() override {
        plugin_->stop_processing(plugin_);
        processing_ = false;
    }

    std::size_t saveState(unsigned char* out, std::size_t capacity, std::size_t piece) override {
        SaveStream stream(out, capacity, piece);
        return state_->save(plugin_, &stream.record) ? stream.position : 0;
    }
    bool loadState(const unsigned char* data, std::size_t size, std::size_t piece) override {
        LoadStream stream(data, size, piece);
        return state_->load(plugin_, &stream.record);
    }
    std::vector<std::string> brokenStates() const override {
        return {"no stream", "a stream whose read fails after 16 bytes",
                "a stream without a read function"};
    }
    bool loadBrokenState(std::size_t which) override {
        unsigned char bytes[stateSize] = {};
        LoadStream stream(bytes, sizeof bytes, 8, which == 1 ? 16 : SIZE_MAX);
        if (which == 2) stream.record.read = nullptr;
        return state_->load(plugin_, which == 0 ? nullptr : &stream.record);
    }

    // Every parameter's and one past them: value, text, the text read back, the info.
    bool hostQueries() override {
        bool right = true;
        for (clap_id id = 0; id <= paramCount; ++id)
            right = askAbout(id, false) == (id < paramCount) && right;
        return right;
    }
    // The main thread: values and their texts, then a save and a load of what was saved.
    bool sideThreadCalls(std::size_t, std::mt19937& random) override {
        bool right = askAbout(static_cast<clap_id>(random() % paramCount), true);
        right = plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS) != nullptr && right;
        unsigned char bytes[stateSize];
        right = saveState(bytes, sizeof bytes, 7) == stateSize && right;
        return loadState(bytes, sizeof bytes, 9) && right;
    }

private:
    // True when every answer about id says it is a parameter; with inRange, one whose value
    // lies in 0..1 and whose text reads back (values a host set outside have texts that do
    // not, such as "Huge!").
    bool askAbout(clap_id id, bool inRange) {
        double value = -1.0;
        bool known = params_->get_value(plugin_, id, &value);
        char text[CLAP_NAME_SIZE] = {};
        known = params_->value_to_text(plugin_, id, value, text, sizeof text) && known;
        double read = -1.0;
        const bool readBack = params_->text_to_value(plugin_, id, text, &read);
        if (inRange) known = known && value >= 0.0 && value <= 1.0 && readBack;
        clap_param_info info;
        return params_->get_info(plugin_, id, &info) && known;
    }

    friend class BothSampleTypes<ClapPlugin>;
    // The pending changes as events at times that never go back, a note between them.
    template <class Sample>
    ::testing::AssertionResult run(Sample* const* in, Sample* const* out, std::uint32_t frames) {
        if (!processing_) processing_ = plugin_->start_processing(plugin_);
        events_.clear();
        for (std::size_t k = 0; k < pending_; ++k) {
            const auto time = static_cast<std::uint32_t>(frames * k / (pending_ + 1));
            if (k % 2 == 1) events_.other(time, CLAP_EVENT_NOTE_ON, noteEventSize);
            events_.paramValue(time, changes_[k].id, changes_[k].value);
        }
        pending_ = 0;
        const clap_process_status status =
            processBlock<Sample>(plugin_, in, out, frames, events_.input(), steadyTime_);
        steadyTime_ += frames;
        if (status != CLAP_PROCESS_CONTINUE)
            return ::testing::AssertionFailure()
                   << "process answered " << status << " (or left constant_mask set)";
        return ::testing::AssertionSuccess();
    }

    struct Change {
        clap_id id;
        float value;
    };
    TestHost host_{true};
    const clap_plugin* plugin_ = nullptr;
    const clap_plugin_params* params_ = nullptr;
    const clap_plugin_state* state_ = nullptr;
    double rate_;
    bool active_ = false, processing_ = false;
    static constexpr std::size_t changeCapacity = 64;
    Change changes_[changeCapacity] = {};
    std::size_t pending_ = 0;
    EventList events_;
    std::int64_t steadyTime_ = 0;
};

}  // namespace

const Format format = {"CLAP", true, true, true, false};

std::unique_ptr<Plugin> makePlugin(std::optional<double> rate, std::string& error) {
    auto plugin = std::make_unique<ClapPlugin>(*rate);
    if (!plugin->complete()) {
        error = "no initialised plug-in with params and state";
        return nullptr;
    }
    return plugin;
}

DirectCreation directCreation() {
    static TestHost host;
    builtClap();
    return {[]() -> void* {
                const clap_plugin_factory* factory = builtClap()->factory();
                return const_cast<clap_plugin*>(
                    factory->create_plugin(factory, &host.record, pluginId));
            },
            [](void* made) {
                const auto* plugin = static_cast<const clap_plugin*>(made);
                plugin->destroy(plugin);
            }};
}

const void* moduleAddress() { return builtClap()->entry(); }

}  // namespace quillon::conformance
