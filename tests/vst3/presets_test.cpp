// The factory bank and the preset files written from it for the VST formats: the table's
// rules, the files on disk (one .vstpreset and one .fxp per preset, byte for byte the layout
// hosts read), each loaded as a host loads it (the .vstpreset's component state through our
// reader into the VST3 bundle's setState, the .fxp's chunk into the VST 2.4 module's
// effSetChunk) to exactly the table's values and to what setting them by hand renders, and
// every broken or truncated file refused with a message, changing nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "description/description.h"
#include "description/preset_files.h"
#include "description/presets.h"
#include "tests/support/bits.h"
#include "tests/support/vst2_module.h"
#include "tests/vst3/built_bundle.h"
#include "tools/host/vst2_host.h"
#include "tools/host/vst3_host.h"

namespace {

using namespace quillon;
using namespace quillon::vst3;
using quillon::vst3::test::builtBundle;
using quillon::vst3::test::MemoryStream;
using quillon::vst3::test::ParameterChanges;
using quillon::vst3::test::query;
using quillon::vst3::test::Ref;

using Bytes = std::vector<unsigned char>;

// A path that cannot be opened records a non-fatal failure and yields an empty vector, so callers
// that index into the result check its size first with ASSERT_EQ.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    // The `{}` becomes a default-constructed iterator, which means end of stream, so the whole
    // file is read; binary mode keeps Windows from translating line ends and changing offsets.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The preset's name goes into the path unescaped, which is why the table test limits the
// characters a name may have.
std::string vst3File(const Preset& p) {
    return std::string(QUILLON_PRESETS) + "/vst3/" + p.name + ".vstpreset";
}
std::string fxpFile(const Preset& p) {
    return std::string(QUILLON_PRESETS) + "/vst2/" + p.name + ".fxp";
}

// Byte i goes to bits 8*i, so 58 00 00 00 gives 88. Each byte is widened to 64 bits before the
// shift because an int could not hold shifts of up to 56. There is no bounds check: the caller
// must know that at + n lies within the data, and n may be at most 8.
std::uint64_t little(const Bytes& b, std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
    return v;
}
// Most significant byte first, the order of the .fxp fields: 00 00 00 5C gives 92. Needs four
// bytes from `at` on and does not check for them.
std::uint32_t big(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// The length is given rather than found, so zero bytes stay in the string; the .fxp name check
// depends on that to see the padding.
std::string text(const Bytes& b, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}
// The expected component state and chunk: the float bits of each parameter in index order, four
// bytes each, lowest byte first. Value i starts at byte 4 * i, and 1.0f (0x3F800000) becomes 00 00
// 80 3F. Shifting instead of copying memory gives the same bytes on a machine of either byte
// order.
Bytes stateOfValues(const float* values) {
    Bytes bytes(stateSize);
    for (std::size_t i = 0; i < paramCount; ++i) {
        const std::uint32_t bits = bitsOf(values[i]);
        for (std::size_t k = 0; k < 4; ++k)
            bytes[i * 4 + k] = static_cast<unsigned char>(bits >> (8 * k));
    }
    return bytes;
}

// ---- The table ----

TEST(PresetBank, NamesValuesAndPurposes) {
    ASSERT_GE(presetCount(), 12u);
    ASSERT_LE(presetCount(), 16u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < presetCount(); ++i) {
        const Preset& p = *preset(i);
        SCOPED_TRACE(p.name);
        EXPECT_GE(std::strlen(p.name), 1u);
        EXPECT_LE(std::strlen(p.name), presetNameChars);
        // File names on every platform, and the LV2 URIs: letters, digits, blanks and hyphens.
        for (const char* c = p.name; *c != '\0'; ++c)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(*c)) || *c == ' ' || *c == '-')
                << *c;
        // insert() reports false in `second` when the name is already there. Two presets of one
        // name would also share one path in vst3File and fxpFile.
        EXPECT_TRUE(names.insert(p.name).second) << "a second preset of this name";
        EXPECT_GT(std::strlen(p.purpose), 10u);
        // Written as two comparisons that must hold, so a NaN fails as well.
        for (float v : p.values) EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
        EXPECT_LT(p.values[paramSpeakerLow], 1.0f) << "LSpeakr 1 removes the whole signal";
        EXPECT_EQ(findPreset(p.name), i);
    }
    // An unknown or null name gives presetCount(), one past the last index, and preset() answers
    // that index with nullptr, as the last check here shows.
    EXPECT_EQ(findPreset("Nothing"), presetCount());
    EXPECT_EQ(findPreset(nullptr), presetCount());
    ASSERT_STREQ(preset(0)->name, "Default");
    for (std::size_t k = 0; k < paramCount; ++k)
        EXPECT_EQ(preset(0)->values[k], paramDefault(k)) << k;
    EXPECT_EQ(preset(presetCount()), nullptr);
}

// ---- The files on disk ----

TEST(PresetFiles, OneOfEachPerPresetInTheLayoutHostsRead) {
    for (std::size_t i = 0; i < presetCount(); ++i) {
        const Preset& p = *preset(i);
        SCOPED_TRACE(p.name);
        const Bytes v = readFile(vst3File(p));
        // Must stop the test on a wrong size, as the reads below are unchecked. 136 is a 48-byte
        // header (4 magic, 4 version, 32 class id, 8 list offset), 40 bytes of state, and a
        // 48-byte list (4 for "List", 4 for the count, two entries of 4 + 8 + 8).
        ASSERT_EQ(v.size(), 136u);
        EXPECT_EQ(text(v, 0, 4), "VST3");
        EXPECT_EQ(little(v, 4, 4), 1u);
        EXPECT_EQ(text(v, 8, 32), "AC9B6AA9A116BBBB369A69B33E9BC9D7");
        const auto list = static_cast<std::size_t>(little(v, 40, 8));
        // Fatal too, because the following reads are relative to `list`; at 88 the last one, 8
        // bytes from list + 40, ends exactly at 136.
        ASSERT_EQ(list, 88u);
        EXPECT_EQ(text(v, list, 4), "List");
        EXPECT_EQ(little(v, list + 4, 4), 2u);
        EXPECT_EQ(text(v, list + 8, 4), "Comp");
        // A list entry is an id, an offset and a size: "Comp" starts at 48, right after the
        // header, and its 40 bytes end at 88, where the list begins.
        EXPECT_EQ(little(v, list + 12, 8), 48u);
        EXPECT_EQ(little(v, list + 20, 8), 40u);
        EXPECT_EQ(text(v, list + 28, 4), "Cont");
        EXPECT_EQ(little(v, list + 32, 8), 88u);  // "Cont": where "Comp" ends
        EXPECT_EQ(little(v, list + 40, 8), 0u);   // ... and empty
        EXPECT_EQ(Bytes(v.begin() + 48, v.begin() + 88), stateOfValues(p.values));

        const Bytes f = readFile(fxpFile(p));
        // A 60-byte header and the 40-byte chunk.
        ASSERT_EQ(f.size(), 100u);
        EXPECT_EQ(text(f, 0, 4), "CcnK");
        // The byte count leaves out the magic and the count field itself: 100 - 8 = 92.
        EXPECT_EQ(big(f, 4), 92u);
        EXPECT_EQ(text(f, 8, 4), "FPCh");
        EXPECT_EQ(big(f, 12), 1u);
        EXPECT_EQ(text(f, 16, 4), "qlln");
        EXPECT_EQ(big(f, 20), 1u);
        EXPECT_EQ(big(f, 24), 1u);
        std::string name = text(f, 28, 28);
        EXPECT_EQ(name.substr(0, std::strlen(p.name)), p.name);
        // Searches from the end of the name for a byte other than zero; npos means the rest of the
        // 28-byte field is all padding.
        EXPECT_EQ(name.find_first_not_of('\0', std::strlen(p.name)), std::string::npos)
            << "zero padded";
        EXPECT_EQ(big(f, 56), 40u);
        EXPECT_EQ(Bytes(f.begin() + 60, f.end()), stateOfValues(p.values));
    }
}

// ---- Loading them into the plug-ins ----

Ref<IComponent> makeComponent(unsigned seed) {
    // Seeded immediately before creation, so components made with equal seeds begin from the same
    // std::rand sequence; the render comparison makes both of its components with seed 3.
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
    // Returning here, before either setState or setComponentState, is what lets the broken-file
    // test expect an unchanged component.
    if (content.error != nullptr) {
        error = content.error;
        return false;
    }
    const Bytes state(content.state, content.state + content.stateBytes);
    // One stream per reader, because reading moves a stream's position and the second reader would
    // otherwise start where the first stopped.
    MemoryStream forComponent(state), forController(state);
    Ref<IEditController> controller = query<IEditController>(component);
    // The && stops at the first refusal: if the component rejects the state, the controller is not
    // given it.
    return component->setState(&forComponent) == kResultOk &&
           controller->setComponentState(&forController) == kResultOk;
}

// A few blocks of noise through the VST3 effect, 32-bit; the first block carries changes
// when given (a host's automation at the start of playback).
std::vector<float> renderVst3(IComponent* component, ParameterChanges* first = nullptr) {
    Ref<IAudioProcessor> processor = query<IAudioProcessor>(component);
    constexpr int32 frames = 512;
    ProcessSetup setup{kRealtime, kSample32, frames, 48000.0};
    // VST3 order: the setup is fixed while the component is inactive, then it is activated, then
    // processing starts. The end of the function undoes the last two in reverse.
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(component->setActive(1), kResultOk);
    EXPECT_EQ(processor->setProcessing(1), kResultOk);
    std::vector<float> all;
    // A fixed start value makes each call render the same input, so differences between two
    // renders come from the components. renderVst2 uses the same generator.
    std::uint32_t noise = 99;
    for (int block = 0; block < 6; ++block) {
        std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
        for (int32 i = 0; i < frames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits, which a float holds exactly, divided by 2^23 and moved down by 1:
            // the range is -1 up to but not including 1. For example 12582912 gives 1.5 - 1 = 0.5.
            inL[i] = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
            // Twenty bits starting at bit 3, divided by 2^20: the range is -0.5 up to but not
            // including 0.5.
            inR[i] = static_cast<float>((noise >> 3) & 0xFFFFF) / 1048576.0f - 0.5f;
        }
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = in;
        outBus.channelBuffers32 = out;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        // Later blocks keep a null change list, so the values given at the start must persist by
        // themselves through the other five.
        if (block == 0) data.inputParameterChanges = first;
        EXPECT_EQ(processor->process(data), kResultOk);
        // Left then right for each block, not interleaved: 6 blocks of 2 * 512 samples make 6144
        // values.
        all.insert(all.end(), outL.begin(), outL.end());
        all.insert(all.end(), outR.begin(), outR.end());
    }
    processor->setProcessing(0);
    component->setActive(0);
    return all;
}

// Expects an instance that is already open and has its parameters set, since no changes are passed
// along with the blocks here.
std::vector<float> renderVst2(const host::Instance& instance) {
    constexpr VstInt32 frames = 512;
    instance.setSampleRate(48000.0f);
    instance.setBlockSize(frames);
    instance.setMains(true);
    std::vector<float> all;
    std::uint32_t noise = 99;
    for (int block = 0; block < 6; ++block) {
        std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
        for (VstInt32 i = 0; i < frames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            inL[i] = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
            inR[i] = static_cast<float>((noise >> 3) & 0xFFFFF) / 1048576.0f - 0.5f;
        }
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        instance.process(in, out, frames);
        all.insert(all.end(), outL.begin(), outL.end());
        all.insert(all.end(), outR.begin(), outR.end());
    }
    return all;
}

std::size_t differingSamples(const std::vector<float>& a, const std::vector<float>& b) {
    // Different lengths must not pass as equal: at least one is then non-empty, so the sum is
    // above 0.
    if (a.size() != b.size()) return a.size() + b.size();
    std::size_t n = 0;
    // Compares bits, not values: 0.0 and -0.0 count as different, while two NaNs of the same
    // pattern count as equal.
    for (std::size_t i = 0; i < a.size(); ++i) n += bitsOf(a[i]) != bitsOf(b[i]);
    return n;
}

TEST(PresetFiles, Vst3PresetsLoadTheTableValuesAndRenderAsSetByHand) {
    for (std::size_t i = 0; i < presetCount(); ++i) {
        const Preset& p = *preset(i);
        SCOPED_TRACE(p.name);
        Ref<IComponent> loaded = makeComponent(3);
        ASSERT_TRUE(loaded);
        std::string error;
        ASSERT_TRUE(loadVst3Preset(loaded.get(), readFile(vst3File(p)), error)) << error;
        // Checked before anything is rendered, so the state load alone has to put the values in
        // place, without a process call.
        EXPECT_EQ(componentState(loaded.get()), stateOfValues(p.values));
        Ref<IEditController> controller = query<IEditController>(loaded.get());
        for (std::size_t k = 0; k < paramCount; ++k)
            EXPECT_EQ(controller->getParamNormalized(static_cast<ParamID>(k)),
                      static_cast<double>(p.values[k]));

        // By hand: the ten values as changes in the first block (a flush, an empty block,
        // would also move the window-speed ramp on, which a state load does not).
        Ref<IComponent> byHand = makeComponent(3);
        ParameterChanges changes;
        // One point per parameter at sample offset 0, so each value is in force from the first
        // sample of the block.
        for (std::size_t k = 0; k < paramCount; ++k)
            changes.add(static_cast<ParamID>(k), {{0, p.values[k]}});
        const std::vector<float> setByHand = renderVst3(byHand.get(), &changes);
        // Confirms that the changes really arrived; otherwise the comparison of renders would not
        // be against the table's values.
        EXPECT_EQ(componentState(byHand.get()), stateOfValues(p.values));
        EXPECT_EQ(differingSamples(renderVst3(loaded.get()), setByHand), 0u);
    }
}

TEST(PresetFiles, FxpChunksLoadThroughEffSetChunkAndRenderAsSetByHand) {
    for (std::size_t i = 0; i < presetCount(); ++i) {
        const Preset& p = *preset(i);
        SCOPED_TRACE(p.name);
        const Bytes file = readFile(fxpFile(p));
        const PresetFileContent content = readFxpPreset(file.data(), file.size());
        ASSERT_EQ(content.error, nullptr) << content.error;
        std::string error;
        // Reseeded with the same number before each of the two creations, as the first one may
        // have drawn from std::rand.
        std::srand(3);
        auto loaded = host::Instance::create(vst2Module(), error);
        ASSERT_TRUE(loaded) << error;
        loaded->open();
        loaded->setChunk(content.state, content.stateBytes, true);
        // Compared as bits, because == would let 0.0 pass for -0.0.
        for (VstInt32 k = 0; k < static_cast<VstInt32>(paramCount); ++k)
            EXPECT_EQ(bitsOf(loaded->getParameter(k)), bitsOf(p.values[k])) << k;
        EXPECT_EQ(loaded->getChunk(true), stateOfValues(p.values));

        std::srand(3);
        auto byHand = host::Instance::create(vst2Module(), error);
        ASSERT_TRUE(byHand) << error;
        byHand->open();
        for (VstInt32 k = 0; k < static_cast<VstInt32>(paramCount); ++k)
            byHand->setParameter(k, p.values[k]);
        EXPECT_EQ(differingSamples(renderVst2(*loaded), renderVst2(*byHand)), 0u);
    }
}

// ---- Broken files ----

struct Damage {
    const char* what;
    std::size_t at;  // where the bytes are changed, or the length kept
    Bytes bytes;     // empty: the file is cut to `at` bytes
};

// Takes the file by value, so the caller's good copy serves for the next case. A replacement keeps
// the length and must lie within the file: at + bytes.size() may not exceed it.
Bytes damaged(Bytes file, const Damage& d) {
    if (d.bytes.empty()) {
        file.resize(d.at);
    } else {
        for (std::size_t k = 0; k < d.bytes.size(); ++k) file[d.at + k] = d.bytes[k];
    }
    return file;
}

TEST(PresetFiles, BrokenOrTruncatedVst3PresetsAreRefusedAndChangeNothing) {
    // The name must be in the table: for an unknown one preset() returns nullptr, which is
    // dereferenced here.
    const Bytes good = readFile(vst3File(*preset(findPreset("Telephone"))));
    // Offsets follow the layout checked above. Byte 47 is the top byte of the list offset, so 0xFF
    // there makes it 0xFF00000000000058, which would wrap if more were added carelessly. Bytes 92
    // to 95 hold the chunk count, 100 the state's offset (0x90 is 144, beyond 136) and 108 its
    // size: 48 + 89 = 137 is one past the end, while 39 fits the file but is not a whole state.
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
        // Taken from this same component, so the comparison after the refused load does not depend
        // on what a new component starts with.
        const Bytes before = componentState(component.get());
        std::string error;
        EXPECT_FALSE(loadVst3Preset(component.get(), damaged(good, d), error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(componentState(component.get()), before);
    }
}

TEST(PresetFiles, BrokenOrTruncatedFxpPresetsAreRefused) {
    const Bytes good = readFile(fxpFile(*preset(findPreset("Telephone"))));
    // Numbers are big-endian here, so the low byte comes last: byte 7 turns the count 92 into 93
    // or 91, and byte 59 the chunk size 40 into 41 (60 + 41 = 101, one past the end) or 39, which
    // fits but is too short for a state.
    const Damage damages[] = {
        {"empty", 0, {}},
        {"cut in the header", 59, {}},
        {"cut in the chunk", 80, {}},
        {"cut by one byte", 99, {}},
        {"no \"CcnK\"", 0, {'C', 'c', 'n', 'k'}},
        {"a parameter preset (\"FxCk\")", 8, {'F', 'x', 'C', 'k'}},
        {"another plug-in's id", 16, {'x'}},
        {"a byte count too large", 7, {0x5D}},
        {"a byte count too small", 7, {0x5B}},
        {"a chunk past the end", 59, {41}},
        {"a chunk of 39 bytes", 59, {39}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        const Bytes file = damaged(good, d);
        const PresetFileContent content = readFxpPreset(file.data(), file.size());
        EXPECT_EQ(content.state, nullptr);
        // Fatal, because strlen below must not be given a null pointer.
        ASSERT_NE(content.error, nullptr);
        EXPECT_GT(std::strlen(content.error), 10u);
    }
    // The undamaged file is read.
    const PresetFileContent content = readFxpPreset(good.data(), good.size());
    // Shows that the refusals above come from the damage and not from a reader that refuses
    // everything.
    EXPECT_EQ(content.error, nullptr);
    EXPECT_EQ(content.stateBytes, stateSize);
}

}  // namespace
