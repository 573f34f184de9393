// The LV2 bundle's binary for the conformance suite, through lv2_descriptor and our own small
// LV2 host (tools/host/lv2_host.h), so that it runs wherever the bundle is built; lilv's view
// of the bundle is the LV2 tests' own. The rate comes with instantiate, the ports are laid out
// as the description declares them (four audio ports, then a control input per parameter),
// the control ports are the host's memory, which the plug-in reads at every run, and the
// audio ports are connected again for every block, as hosts may. LV2 has no 64-bit path and
// no state of the plug-in's own (its host keeps the control values). Beside the audio thread
// a host may only look the plug-in up and make and drop other instances.
#include <cstdlib>
#include <string>

#include "engine/params.h"
#include "tests/conformance/adapter.h"
#include "tools/host/lv2_host.h"

namespace quillon::conformance {

namespace {

using host::Lv2Instance;
using host::Lv2Module;

constexpr const char* pluginUri = "urn:corvane:quillon";
constexpr std::uint32_t firstControl = 4;  // in left, in right, out left, out right

std::shared_ptr<Lv2Module> builtBinary() {
    static const std::shared_ptr<Lv2Module> module = [] {
        std::string error;
        auto loaded = Lv2Module::load(QUILLON_LV2_BINARY, pluginUri, error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded;
    }();
    if (!module) std::abort();  // the suite needs it from the first test on
    return module;
}

class Lv2Plugin final : public Plugin {
public:
    explicit Lv2Plugin(std::unique_ptr<Lv2Instance> instance) : instance_(std::move(instance)) {
        for (std::uint32_t i = 0; i < paramCount; ++i) {
            controls_[i] = paramTable[i].defaultValue;  // as the description declares them
            instance_->connect(firstControl + i, &controls_[i]);
        }
    }
    void activate() override { instance_->activate(); }
    void deactivate() override { instance_->deactivate(); }

    // A port past the controls is offered too: the plug-in ignores it.
    void setValue(std::size_t index, float value) override {
        if (index < paramCount) {
            controls_[index] = value;
        } else {
            spare_ = value;
            instance_->connect(firstControl + static_cast<std::uint32_t>(index), &spare_);
        }
    }
    ::testing::AssertionResult process(float* const* in, float* const* out,
                                       std::uint32_t frames) override {
        float* const ports[4] = {in[0], in[1], out[0], out[1]};
        for (std::uint32_t port = 0; port < 4; ++port) instance_->connect(port, ports[port]);
        instance_->run(frames);
        return ::testing::AssertionSuccess();
    }

    // Discovery may run beside anything; another instance is made and dropped, which LV2
    // allows beside this one's run.
    bool sideThreadCalls(std::size_t, std::mt19937&) override {
        const LV2_Descriptor* d = builtBinary()->entry()(0);
        const bool found = d == builtBinary()->descriptor() && d->extension_data != nullptr &&
                           d->extension_data("http://lv2plug.in/ns/ext/state#interface") == nullptr;
        return Lv2Instance::create(builtBinary(), 44100.0) != nullptr && found;
    }

private:
    std::unique_ptr<Lv2Instance> instance_;
    float controls_[paramCount] = {};
    float spare_ = 0.0f;
};

}  // namespace

const Format format = {"LV2", false, false, false, false};

std::unique_ptr<Plugin> makePlugin(std::optional<double> rate, std::string& error) {
    auto instance = Lv2Instance::create(builtBinary(), *rate);
    if (!instance) {
        error = "instantiate failed";
        return nullptr;
    }
    return std::make_unique<Lv2Plugin>(std::move(instance));
}

DirectCreation directCreation() {
    static const std::string bundle = builtBinary()->bundle();
    return {[]() -> void* {
                static const LV2_Feature* const noFeatures[] = {nullptr};
                const LV2_Descriptor* d = builtBinary()->descriptor();
                return d->instantiate(d, 48000.0, bundle.c_str(), noFeatures);
            },
            [](void* made) { builtBinary()->descriptor()->cleanup(made); }};
}

const void* moduleAddress() { return reinterpret_cast<const void*>(builtBinary()->entry()); }

}  // namespace quillon::conformance
