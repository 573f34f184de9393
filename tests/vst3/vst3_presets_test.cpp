// The factory bank's .vstpreset files as VST3 hosts read them: one per preset, byte for byte
// the layout hosts read; each loaded as a host loads it (its component state, through our
// reader, into the bundle's setState and the controller) to exactly the bank's values and to
// what setting them by parameter changes renders; every broken or truncated file refused
// with a reason, changing nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "description/preset_files.h"
#include "description/presets.h"
#include "tests/support/preset_files.h"
#include "tests/support/signal.h"
#include "tests/vst3/built_bundle.h"
#include "tools/host/vst3_host.h"

namespace {

using namespace quillon;
using namespace quillon::vst3;
using quillon::test::Bytes;
using quillon::test::Damage;
using quillon::test::little;
using quillon::test::text;
using quillon::vst3::test::builtBundle;
using quillon::vst3::test::MemoryStream;
using quillon::vst3::test::ParameterChanges;
using quillon::vst3::test::query;
using quillon::vst3::test::Ref;

Bytes vst3File(const Preset& p) { return quillon::test::presetFile(p, "vst3", ".vstpreset"); }

Ref<IComponent> makeComponent(unsigned seed) {
    std::srand(seed);
    return builtBundle().create<IComponent>();
}

Bytes componentState(IComponent* component) {
    MemoryStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    return stream.bytes();
}

// A host's preset load: the component state of the file, to the component and to the
// controller (the same object here); a file our reader refuses reaches neither.
bool loadVst3Preset(IComponent* component, const Bytes& file, std::string& error) {
    const PresetFileContent content = readVst3Preset(file.data(), file.size());
    if (content.error != nullptr) {
        error = content.error;
        return false;
    }
    const Bytes state(content.state, content.state + content.stateBytes);
    MemoryStream forComponent(state), forController(state);
    Ref<IEditController> controller = query<IEditController>(component);
    return component->setState(&forComponent) == kResultOk &&
           controller->setComponentState(&forController) == kResultOk;
}

// A few blocks of the test signal through the effect, 32-bit; the first block carries
// changes when given (a host's automation at the start of playback).
std::vector<float> render(IComponent* component, ParameterChanges* changes = nullptr) {
    Ref<IAudioProcessor> processor = query<IAudioProcessor>(component);
    constexpr int32 frames = 512;
    ProcessSetup setup{kRealtime, kSample32, frames, 48000.0};
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(component->setActive(1), kResultOk);
    EXPECT_EQ(processor->setProcessing(1), kResultOk);
    bool first = true;
    std::vector<float> all = quillon::test::renderBlocks(6, frames, 99, [&](auto& in, auto& out) {
        AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = in.channels;
        outBus.channelBuffers32 = out.channels;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        if (first) data.inputParameterChanges = changes;
        first = false;
        EXPECT_EQ(processor->process(data), kResultOk);
    });
    processor->setProcessing(0);
    component->setActive(0);
    return all;
}

TEST(Vst3PresetFiles, OneForEachPresetInTheLayoutHostsRead) {
    quillon::test::forEachPresetFile("vst3", ".vstpreset", [](const Preset& p, const Bytes& v) {
        ASSERT_EQ(v.size(), 136u);
        EXPECT_EQ(text(v, 0, 4), "VST3");
        EXPECT_EQ(little(v, 4, 4), 1u);
        EXPECT_EQ(text(v, 8, 32), "AC9B6AA9A116BBBB369A69B33E9BC9D7");
        const auto list = static_cast<std::size_t>(little(v, 40, 8));
        ASSERT_EQ(list, 88u);
        EXPECT_EQ(text(v, list, 4), "List");
        EXPECT_EQ(little(v, list + 4, 4), 2u);
        EXPECT_EQ(text(v, list + 8, 4), "Comp");
        EXPECT_EQ(little(v, list + 12, 8), 48u);
        EXPECT_EQ(little(v, list + 20, 8), 40u);
        EXPECT_EQ(text(v, list + 28, 4), "Cont");
        EXPECT_EQ(little(v, list + 32, 8), 88u);  // "Cont": where "Comp" ends
        EXPECT_EQ(little(v, list + 40, 8), 0u);   // ... and empty
        EXPECT_EQ(Bytes(v.begin() + 48, v.begin() + 88), quillon::test::stateBytes(p.values));
    });
}

TEST(Vst3PresetFiles, EachLoadsTheBankValuesAndRendersAsSetByHand) {
    quillon::test::forEachPresetFile("vst3", ".vstpreset", [](const Preset& p, const Bytes& file) {
        Ref<IComponent> loaded = makeComponent(3);
        ASSERT_TRUE(loaded);
        std::string error;
        ASSERT_TRUE(loadVst3Preset(loaded.get(), file, error)) << error;
        EXPECT_EQ(componentState(loaded.get()), quillon::test::stateBytes(p.values));
        Ref<IEditController> controller = query<IEditController>(loaded.get());
        for (std::size_t k = 0; k < paramCount; ++k)
            EXPECT_EQ(controller->getParamNormalized(static_cast<ParamID>(k)),
                      static_cast<double>(p.values[k]));

        // By hand: the ten values as changes in the first block (a flush, an empty block,
        // would also move the window-speed ramp on, which a state load does not).
        Ref<IComponent> byHand = makeComponent(3);
        ParameterChanges changes;
        for (std::size_t k = 0; k < paramCount; ++k)
            changes.add(static_cast<ParamID>(k), {{0, p.values[k]}});
        const std::vector<float> setByHand = render(byHand.get(), &changes);
        EXPECT_EQ(componentState(byHand.get()), quillon::test::stateBytes(p.values));
        EXPECT_TRUE(sameBits(render(loaded.get()), setByHand, "rendered"));
    });
}

TEST(Vst3PresetFiles, BrokenOrTruncatedOnesAreRefusedAndChangeNothing) {
    const Bytes good = vst3File(*preset(findPreset("Telephone")));
    const Damage damages[] = {
        {"empty", 0, {}},
        {"cut in the header", 47, {}},
        {"cut in the state", 70, {}},
        {"cut before the list", 88, {}},
        {"cut in the list", 120, {}},
        {"cut by one byte", 135, {}},
        {"another magic", 0, {'V', 'S', 'T', '2'}},
        {"version 2", 4, {2}},
        {"another plug-in's class", 8, {'B'}},
        {"the list offset past the end", 40, {0xFF, 0xFF}},
        {"the list offset near 2^64", 47, {0xFF}},
        {"no \"List\"", 88, {'L', 'I', 'S', 'T'}},
        {"a chunk count past the end", 92, {3}},
        {"a huge chunk count", 95, {0x7F}},
        {"no \"Comp\" chunk", 96, {'c'}},
        {"the state past the end", 108, {89}},
        {"a state of 39 bytes", 108, {39}},
        {"the state's offset past the end", 100, {0x90}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Ref<IComponent> component = makeComponent(1);
        const Bytes before = componentState(component.get());
        std::string error;
        EXPECT_FALSE(loadVst3Preset(component.get(), quillon::test::damaged(good, d), error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(componentState(component.get()), before);
    }
}

}  // namespace
