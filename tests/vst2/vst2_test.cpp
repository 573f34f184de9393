// The built Quillon.so, loaded as a host loads it and driven only through its entry
// point and AEffect record: identity, requests, parameter texts, state and audio.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/params.h"
#include "tests/support/bits.h"
#include "tests/support/vst2_module.h"
#include "tools/host/vst2_host.h"

namespace {

using quillon::host::Instance;
using quillon::host::Module;

// ---- A host callback that records what the plug-in asks ----

struct CallbackLog {
    // The numeric arguments start at -1, which the version question does not send, so a zero seen
    // later was really passed. The two pointers start out null, as the question leaves them, and
    // calls tells whether anything arrived at all.
    int calls = 0;
    AEffect* effect = nullptr;
    VstInt32 opcode = -1;
    VstInt32 index = -1;
    VstIntPtr value = -1;
    void* ptr = nullptr;
    float opt = -1.0f;
};

// One log serves all instances of the process. A test that counts calls has to reset it before it
// creates its first instance, or calls from earlier tests are included.
CallbackLog callbackLog;
// Shared by all tests in this file. 0 plays a host that does not state a version, and 1 to 4
// select a record of the broken module, so a test that changes it puts kVstVersion back.
VstIntPtr versionAnswer = kVstVersion;

// Keeps the arguments of the latest call only, while the count covers every call since the last
// reset. Requests other than the version get 0.
VstIntPtr VSTCALLBACK recordingCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                        VstIntPtr value, void* ptr, float opt) {
    callbackLog.calls += 1;
    callbackLog.effect = effect;
    callbackLog.opcode = opcode;
    callbackLog.index = index;
    callbackLog.value = value;
    callbackLog.ptr = ptr;
    callbackLog.opt = opt;
    return opcode == audioMasterVersion ? versionAnswer : 0;
}

// Both the module and a directly driven engine draw their noise seeds from the
// process's rand(); seeding it before each creation makes them start alike.
std::unique_ptr<Instance> makeInstance(unsigned seed = 1) {
    std::srand(seed);
    versionAnswer = kVstVersion;
    std::string error;
    auto instance = Instance::create(vst2Module(), error, recordingCallback);
    // The failure is recorded without leaving the caller's test, so each caller still has to
    // assert on the pointer before using it.
    if (!instance) ADD_FAILURE() << error;
    return instance;
}

// The seed has to be set again here even when makeInstance has just used the same one, because
// creating the instance has already drawn from rand() and moved the sequence on.
std::unique_ptr<quillon::Engine> makeEngine(unsigned seed = 1) {
    std::srand(seed);
    return std::make_unique<quillon::Engine>();
}

// Copies the bit pattern instead of converting the number: 0x3FC00000 gives 1.5f, not
// 1069547520.0f.
float floatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ---- Text buffers with a sentinel past every limit ----

constexpr char sentinel = '\x5A';

// 128 bytes leave room behind every limit tested here, so an overlong write lands inside the array
// and can be seen. The filler is not zero, which also makes a missing terminator visible.
struct TextBuffer {
    std::array<char, 128> bytes{};
    TextBuffer() { bytes.fill(sentinel); }
    char* data() { return bytes.data(); }
    bool untouched() const {
        for (char c : bytes)
            if (c != sentinel) return false;
        return true;
    }
};

// The text, zero bytes up to and including position limit, and nothing written after.
void expectText(const TextBuffer& buffer, const std::string& expected, std::size_t limit) {
    // A fatal assertion in a helper leaves only the helper, and the calling test goes on. This one
    // also keeps the comparison below within the part of the buffer the limit allows.
    ASSERT_LE(expected.size(), limit);
    EXPECT_EQ(std::string(buffer.bytes.data(), expected.size()), expected);
    // For "Mix" with a limit of 24, positions 3 to 24 must be zero and 25 to 127 must still hold
    // the sentinel. Position limit itself counts as written, so the plug-in fills limit + 1 bytes.
    for (std::size_t i = expected.size(); i <= limit; ++i)
        EXPECT_EQ(buffer.bytes[i], '\0') << "position " << i << " of \"" << expected << "\"";
    // Fatal, so that one overlong write is reported at its first byte and not once for each byte
    // after it.
    for (std::size_t i = limit + 1; i < buffer.bytes.size(); ++i)
        ASSERT_EQ(buffer.bytes[i], sentinel) << "written past the limit at " << i;
}

std::array<float, quillon::paramCount> allParameters(const Instance& instance) {
    std::array<float, quillon::paramCount> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = instance.getParameter(static_cast<VstInt32>(i));
    return values;
}

std::vector<unsigned char> chunkOf(const std::array<float, quillon::paramCount>& values) {
    std::vector<unsigned char> bytes;
    for (float v : values) {
        const std::uint32_t bits = bitsOf(v);
        // Lowest byte first, whatever the byte order of the machine: 1.0f has the bits 0x3F800000
        // and becomes 00 00 80 3F.
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
    }
    return bytes;
}

// ---- Audio helpers ----

template <class Sample>
struct StereoBlock {
    std::vector<Sample> left, right;
    // The pointer pair the process calls expect. It points into the two vectors of this same
    // object, so the vectors must not be resized after bind() has run.
    Sample* channels[2];
    explicit StereoBlock(std::size_t frames) : left(frames), right(frames) { bind(); }
    // A copy points at its own samples.
    StereoBlock(const StereoBlock& other) : left(other.left), right(other.right) { bind(); }
    // A memberwise assignment would copy the channel pointers too and leave this block pointing at
    // the samples of the other one.
    StereoBlock& operator=(const StereoBlock&) = delete;
    void bind() {
        channels[0] = left.data();
        channels[1] = right.data();
    }
    // Compares bytes and not numbers: 0.0 and -0.0 differ, and a NaN equals a NaN with the same
    // bits. Checking the left size is enough, because the constructor gives both channels the same
    // length.
    bool operator==(const StereoBlock& other) const {
        if (left.size() != other.left.size()) return false;
        if (left.empty()) return true;  // memcmp must not see the null data of a 0-frame block
        return std::memcmp(left.data(), other.left.data(), left.size() * sizeof(Sample)) == 0 &&
               std::memcmp(right.data(), other.right.data(), right.size() * sizeof(Sample)) == 0;
    }
};

// Music-like noise with loud peaks, stretches of digital silence and of tiny values
// (which the silence guard replaces), from a fixed seed.
template <class Sample>
StereoBlock<Sample> testSignal(std::size_t frames, std::uint32_t seed) {
    StereoBlock<Sample> block(frames);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> level(-1.2, 1.2);
    for (std::size_t i = 0; i < frames; ++i) {
        // The character changes every 97 frames: 0 to 96 are noise, 97 to 193 silence, 194 to 290
        // tiny values, 291 to 387 noise again, and from 388 it repeats. A block of up to 97 frames
        // therefore holds plain noise only.
        const std::size_t phase = (i / 97) % 4;
        // Both values are drawn even where they are thrown away below, so each frame takes its
        // numbers from the same place in the random sequence whatever its phase.
        double l = level(random), r = level(random);
        if (phase == 1) l = r = 0.0;
        // The results stay below about 1.2e-30 in size, which a float can still hold without
        // rounding to zero, so both sample types really carry tiny non-zero values here.
        if (phase == 2) l *= 1e-30, r *= -1e-30;
        block.left[i] = static_cast<Sample>(l);
        block.right[i] = static_cast<Sample>(r);
    }
    return block;
}

// The sample type picks the entry at compile time, so one test body can cover the 32-bit and the
// 64-bit path. Input and output may be the same block.
template <class Sample>
void processModule(const Instance& instance, StereoBlock<Sample>& in, StereoBlock<Sample>& out,
                   VstInt32 frames) {
    if constexpr (std::is_same_v<Sample, float>)
        instance.process(in.channels, out.channels, frames);
    else
        instance.processDouble(in.channels, out.channels, frames);
}

// The engine takes the sample rate with each block, whereas the module remembers what
// setSampleRate gave it. The caller must therefore pass the rate the module is expected to be
// using.
template <class Sample>
void processEngine(quillon::Engine& engine, StereoBlock<Sample>& in, StereoBlock<Sample>& out,
                   VstInt32 frames, float sampleRate) {
    if constexpr (std::is_same_v<Sample, float>)
        engine.processReplacing(in.channels, out.channels, frames, sampleRate);
    else
        engine.processDoubleReplacing(in.channels, out.channels, frames, sampleRate);
}

// ---- The record and the entry point ----

TEST(ModuleEntry, FreshRecordHoldsTheDeclaredValues) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    const AEffect& e = *instance->effect();
    EXPECT_EQ(e.magic, kEffectMagic);
    EXPECT_EQ(e.numPrograms, 0);
    EXPECT_EQ(e.numParams, 10);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    // The literal pins the value hosts see, and the next line pins which flags it consists of:
    // 0x10 for replacing, 0x20 for program chunks and 0x1000 for double replacing.
    EXPECT_EQ(e.flags, 0x1030);
    EXPECT_EQ(e.flags, effFlagsCanReplacing | effFlagsProgramChunks | effFlagsCanDoubleReplacing);
    EXPECT_EQ(e.uniqueID, 0x716C6C6E);
    EXPECT_EQ(e.version, 1);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.realQualities, 0);
    EXPECT_EQ(e.offQualities, 0);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_EQ(e.resvd1, 0);
    EXPECT_EQ(e.resvd2, 0);
    EXPECT_EQ(e.user, nullptr);
    EXPECT_NE(e.object, nullptr);
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.process, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_NE(e.processDoubleReplacing, nullptr);
    for (char c : e.future) EXPECT_EQ(c, 0);
}

TEST(ModuleEntry, AsksTheVersionOnceAndNothingElseEver) {
    // Has to come before the creation, since the one expected call happens inside the entry point.
    callbackLog = {};
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    EXPECT_EQ(callbackLog.calls, 1);
    EXPECT_EQ(callbackLog.effect, nullptr);
    EXPECT_EQ(callbackLog.opcode, audioMasterVersion);
    EXPECT_EQ(callbackLog.index, 0);
    EXPECT_EQ(callbackLog.value, 0);
    EXPECT_EQ(callbackLog.ptr, nullptr);
    EXPECT_EQ(callbackLog.opt, 0.0f);

    // A host's whole session: nothing of it reaches the callback.
    instance->open();
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(256);
    instance->setMains(true);
    for (VstInt32 i = 0; i < 10; ++i) {
        instance->setParameter(i, 0.25f);
        instance->parameterDisplay(i);
    }
    auto in = testSignal<float>(256, 7);
    StereoBlock<float> out(256);
    instance->process(in.channels, out.channels, 256);
    const auto chunk = instance->getChunk(true);
    instance->setChunk(chunk.data(), chunk.size(), true);
    instance->setMains(false);
    // Destroying the instance closes the plug-in, so the final count covers the close request as
    // well as the session before it.
    instance.reset();
    EXPECT_EQ(callbackLog.calls, 1);
}

TEST(ModuleEntry, HostWithoutVersionGetsNoInstanceAndNoOtherCall) {
    callbackLog = {};
    versionAnswer = 0;
    // Calls the entry point directly, because Instance::create would turn the null record into an
    // error text.
    AEffect* effect = vst2Module()->entryPoint()(recordingCallback);
    // Put back before the checks, so later tests find a host that states its version whatever
    // happens below.
    versionAnswer = kVstVersion;
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(callbackLog.calls, 1);
    EXPECT_EQ(callbackLog.opcode, audioMasterVersion);
    // With no callback there is no way to ask for the version, and the answer is the same as for a
    // refused host.
    EXPECT_EQ(vst2Module()->entryPoint()(nullptr), nullptr);
}

TEST(ModuleEntry, CloseAnswersOne) {
    // Taken raw, without an Instance, so that the answer to effClose can be seen and the record is
    // closed just once. The record must not be used after that call.
    AEffect* effect = vst2Module()->entryPoint()(recordingCallback);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
}

TEST(ModuleEntry, NullRecordIsAnsweredNeutrally) {
    AEffect* effect = vst2Module()->entryPoint()(recordingCallback);
    ASSERT_NE(effect, nullptr);
    // The live record only lends its function pointers here; the record passed in is null.
    // effClose is in the list too, and the calls further down show that the live record outlasts
    // it.
    for (VstInt32 opcode : {effOpen, effClose, effGetVstVersion, effCanDo, effGetChunk})
        EXPECT_EQ(effect->dispatcher(nullptr, opcode, 0, 0, nullptr, 0.0f), 0);
    effect->setParameter(nullptr, 0, 0.5f);
    EXPECT_EQ(effect->getParameter(nullptr, 0), 0.0f);
    float sample = 0.5f;
    // Both channels, in and out, are the same sample, so any processing done in spite of the null
    // record would write over the 0.5 checked below.
    float* channels[2] = {&sample, &sample};
    effect->processReplacing(nullptr, channels, channels, 1);
    // The other half of the case: the record is valid but the channel arrays are missing, with a
    // frame count that asks for work.
    effect->processReplacing(effect, nullptr, nullptr, 1);
    double wide = 0.5;
    double* wideChannels[2] = {&wide, &wide};
    effect->processDoubleReplacing(nullptr, wideChannels, wideChannels, 1);
    effect->processDoubleReplacing(effect, nullptr, nullptr, 1);
    EXPECT_EQ(sample, 0.5f);
    EXPECT_EQ(wide, 0.5);
    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
}

// ---- Identity and the base class's answers ----

TEST(ModuleIdentity, TextsStayWithinTheirLimits) {
    struct Case {
        VstInt32 opcode;
        const char* text;
        VstInt32 limit;
    };
    const Case cases[] = {
        {effGetEffectName, "Quillon", kVstMaxEffectNameLen},
        {effGetVendorString, "corvane", kVstMaxVendorStrLen},
        {effGetProductString, "corvane Quillon", kVstMaxProductStrLen},
    };
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextBuffer buffer;
        // These requests answer 1 when they have written a text and 0 when there is no buffer,
        // unlike the parameter texts, which answer 0 either way.
        EXPECT_EQ(instance->dispatch(c.opcode, 0, 0, buffer.data()), 1);
        expectText(buffer, c.text, static_cast<std::size_t>(c.limit));
        EXPECT_EQ(instance->dispatch(c.opcode, 0, 0, nullptr), 0);
    }
}

TEST(ModuleIdentity, NumbersAndDefaultsOfTheBase) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(instance->dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(instance->dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(instance->dispatch(effGetProgram), 0);
    // The record declares no programs, so choosing number 3 has no effect and the current program
    // stays 0.
    instance->dispatch(effSetProgram, 0, 3);
    EXPECT_EQ(instance->dispatch(effGetProgram), 0);
    for (VstInt32 i = 0; i < 10; ++i) EXPECT_EQ(instance->dispatch(effCanBeAutomated, i), 1) << i;
    // Ten is the first index past the table. The negative ones would pass a check that looked at
    // the upper bound only.
    for (VstInt32 i : {10, -1, std::numeric_limits<VstInt32>::min()})
        EXPECT_EQ(instance->dispatch(effCanBeAutomated, i), 0) << i;
}

TEST(ModuleIdentity, UnimplementedRequestsAnswerZeroAndWriteNothing) {
    const VstInt32 opcodes[] = {effEditGetRect,
                                effEditOpen,
                                effEditIdle,
                                effIdentify,
                                effProcessEvents,
                                effString2Parameter,
                                effGetProgramNameIndexed,
                                effGetInputProperties,
                                effGetOutputProperties,
                                effSetSpeakerArrangement,
                                effSetBypass,
                                effVendorSpecific,
                                effGetTailSize,
                                effIdle,
                                effGetParameterProperties,
                                effGetMidiKeyName,
                                effGetSpeakerArrangement,
                                effShellGetNextPlugin,
                                effStartProcess,
                                effStopProcess,
                                effSetProcessPrecision,
                                effGetNumMidiInputChannels,
                                effGetNumMidiOutputChannels,
                                9,
                                80,
                                1000,
                                -1};
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    const auto before = allParameters(*instance);
    for (VstInt32 opcode : opcodes) {
        // Index, value, pointer and float are all plausible, so a request that was handled after
        // all would have something to act on and would leave a trace.
        for (VstInt32 index : {0, 1}) {
            TextBuffer buffer;
            std::memcpy(buffer.data(), "0.1", 4);  // what effString2Parameter would read
            // Taken after the text is in place, so the comparison covers all 128 bytes, the text
            // as well as the filler behind it.
            const TextBuffer copy = buffer;
            EXPECT_EQ(instance->dispatch(opcode, index, 1, buffer.data(), 0.5f), 0) << opcode;
            EXPECT_EQ(buffer.bytes, copy.bytes) << opcode;
        }
    }
    // Had effString2Parameter been carried out, parameter 0 or 1 would now be 0.1 instead of its
    // default of 0.5 or 0.8.
    EXPECT_EQ(allParameters(*instance), before);
}

TEST(ModuleIdentity, CanDoAnswersOneOrMinusOneNeverZero) {
    struct Case {
        const char* text;
        VstIntPtr answer;
    };
    // In VST 2, 1 means yes, -1 means no and 0 means not known. The near misses differ by case, a
    // trailing space or newline, a missing ending or an extra letter, so only an exact match of
    // the whole string may answer 1.
    const Case cases[] = {
        {"plugAsChannelInsert", 1},   {"plugAsSend", 1},     {"x2in2out", 1},
        {"receiveVstMidiEvent", -1},  {"sendVstEvents", -1}, {"X2in2out", -1},
        {"plugAsSend ", -1},          {"plugAs", -1},        {"", -1},
        {"plugAsChannelInsertX", -1}, {"x2in2out\n", -1},    {"bypass", -1},
    };
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    for (const Case& c : cases) {
        // A writable copy, because dispatch takes a plain pointer and the table holds string
        // literals. data() ends in a zero byte even for the empty text.
        std::string text = c.text;
        EXPECT_EQ(instance->dispatch(effCanDo, 0, 0, text.data()), c.answer)
            << '"' << c.text << '"';
    }
    EXPECT_EQ(instance->dispatch(effCanDo, 0, 0, nullptr), -1);
}

// ---- Parameters ----

TEST(ModuleParameters, NamesAndLabelsFitTheirBuffers) {
    const char* names[] = {"Compres", "Presnce", "High",    "Mid",   "Low",
                           "Sub",     "HSpeakr", "LSpeakr", "Speed", "Output"};
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    for (VstInt32 i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        TextBuffer name, label;
        EXPECT_EQ(instance->dispatch(effGetParamName, i, 0, name.data()), 0);
        expectText(name, names[i], kVstMaxParamStrLen);
        EXPECT_EQ(instance->dispatch(effGetParamLabel, i, 0, label.data()), 0);
        // An empty label is still written: positions 0 to 8 must be zeroed, so a host does not
        // show what its buffer held before.
        expectText(label, "", kVstMaxParamStrLen);
    }
}

TEST(ModuleParameters, DefaultsAndDisplaysOfANewInstance) {
    // Digits are cut off, not rounded. The float nearest to 0.7 lies just below it, at about
    // 0.69999999, and shows as 0.699999, while the one nearest to 0.8 lies just above and shows as
    // 0.800000.
    const char* displays[] = {"0.500000", "0.800000", "0.699999", "0.500000", "0.699999",
                              "0.400000", "0.800000", "0.400000", "0.300000", "1.000000"};
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    for (VstInt32 i = 0; i < 10; ++i) {
        EXPECT_EQ(bitsOf(instance->getParameter(i)), bitsOf(quillon::paramTable[i].defaultValue));
        EXPECT_EQ(instance->parameterDisplay(i), displays[i]) << i;
    }
}

TEST(ModuleParameters, DisplayTable) {
    struct Case {
        float value;
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A text has at most eight characters, sign and point included, and digits that do not fit are
    // dropped: 123.456 becomes 123.4560 and -0.5 becomes -0.50000. Whole parts too long for that
    // give Huge!, from 100000000 upwards and from -10000000 downwards, since the minus sign takes
    // one place. NaN shows as zero, and -0.0 loses its sign while -1e-30 keeps it.
    const Case cases[] = {
        {0.0f, "0.000000"},
        {-0.0f, "0.000000"},
        {0.5f, "0.500000"},
        {0.7f, "0.699999"},
        {0.3f, "0.300000"},
        {1.0f, "1.000000"},
        {1.5f, "1.500000"},
        {0.0001f, "0.000099"},
        {-0.5f, "-0.50000"},
        {12.5f, "12.50000"},
        {123.456f, "123.4560"},
        {1234567.0f, "1234567."},
        {nan, "0.000000"},
        {-nan, "0.000000"},
        {100000000.0f, "Huge!"},
        {0.9f, "0.899999"},
        {2.0f / 3.0f, "0.666666"},
        {-0.25f, "-0.25000"},
        {-123456.0f, "-123456."},
        {9999999.0f, "9999999."},
        {inf, "Huge!"},
        {-inf, "Huge!"},
        {-1e-30f, "-0.00000"},
        {1e30f, "Huge!"},
        // The range the integer part fills the whole budget: shown whole, no point.
        {10000000.0f, "10000000"},
        {12345678.0f, "12345678"},
        {99999992.0f, "99999992"},
        {-1000000.0f, "-1000000"},
        {-1234567.5f, "-1234567"},
        {-9999999.0f, "-9999999"},
        {-10000000.0f, "Huge!"},
    };
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    for (const Case& c : cases) {
        // Works for values far outside 0 to 1 only because setParameter stores what it is sent;
        // clamping happens when a chunk is loaded.
        instance->setParameter(3, c.value);
        TextBuffer buffer;
        instance->dispatch(effGetParamDisplay, 3, 0, buffer.data());
        SCOPED_TRACE(c.text);
        expectText(buffer, c.text, kVstMaxParamStrLen);
    }
}

TEST(ModuleParameters, ValuesAreStoredExactlyAsSent) {
    const float values[] = {
        1.5f, -3.0f, -0.0f, 1e-40f, 0.1f, 1e20f, std::numeric_limits<float>::infinity()};
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    for (float v : values) {
        instance->setParameter(3, v);
        // Compared as bits, so that a lost sign of -0.0 or a subnormal 1e-40 flushed to zero would
        // be noticed.
        EXPECT_EQ(bitsOf(instance->getParameter(3)), bitsOf(v)) << v;
    }
    instance->setParameter(3, 1.5f);
    EXPECT_EQ(instance->parameterDisplay(3), "1.500000");
}

TEST(ModuleParameters, IndicesOutsideTheTableTouchNothing) {
    const VstInt32 indices[] = {10,
                                11,
                                -1,
                                -10,
                                std::numeric_limits<VstInt32>::min(),
                                std::numeric_limits<VstInt32>::max()};
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    const auto before = allParameters(*instance);
    for (VstInt32 index : indices) {
        SCOPED_TRACE(index);
        EXPECT_EQ(instance->getParameter(index), 0.0f);
        // No parameter has 0.123 as its default, so a write that strayed into the table would show
        // in the comparison after the loop.
        instance->setParameter(index, 0.123f);
        for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            TextBuffer buffer;
            EXPECT_EQ(instance->dispatch(opcode, index, 0, buffer.data()), 0);
            EXPECT_TRUE(buffer.untouched()) << "opcode " << opcode;
        }
    }
    EXPECT_EQ(allParameters(*instance), before);
    for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
        EXPECT_EQ(instance->dispatch(opcode, 0, 0, nullptr), 0);
}

// ---- State chunk and program name ----

TEST(ModuleState, NewChunkHoldsTheDefaults) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    std::array<float, quillon::paramCount> defaults{};
    for (std::size_t i = 0; i < defaults.size(); ++i)
        defaults[i] = quillon::paramTable[i].defaultValue;
    void* data = nullptr;
    // The plug-in stores the address of its own data in the pointer passed here and answers the
    // size in bytes. The test reads that memory and does not free it.
    EXPECT_EQ(instance->dispatch(effGetChunk, 1, 0, &data), 40);
    ASSERT_NE(data, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(data);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 40), chunkOf(defaults));
    EXPECT_EQ(instance->getChunk(false), chunkOf(defaults));
    EXPECT_EQ(instance->getChunk(true), instance->getChunk(true));
    EXPECT_EQ(instance->dispatch(effGetChunk, 1, 0, nullptr), 0);
}

TEST(ModuleState, LoadingClampsEachValueIntoZeroToOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::array<float, 10> sent = {-0.5f, 1.5f,  0.25f, 0.0f, 1.0f,
                                        2.0f,  -3.0f, 0.5f,  0.3f, 0.7f};
    const std::array<float, 10> loaded = {0.0f, 1.0f, 0.25f, 0.0f, 1.0f,
                                          1.0f, 0.0f, 0.5f,  0.3f, 0.7f};
    // -0.0 and NaN come back unchanged, as neither is less than 0 or greater than 1 in a float
    // comparison. -1e-40 becomes 0.0 although it is barely negative, 0.99999994 stays, and
    // 1.0000001, the next float above 1, becomes 1.0.
    const std::array<float, 10> oddSent = {-0.0f,
                                           nan,
                                           -1e-40f,
                                           1e-40f,
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity(),
                                           0.99999994f,
                                           1.0000001f,
                                           0.1f,
                                           -0.1f};
    const std::array<float, 10> oddLoaded = {-0.0f, nan,         0.0f, 1e-40f, 1.0f,
                                             0.0f,  0.99999994f, 1.0f, 0.1f,   0.0f};
    struct Case {
        const std::array<float, 10>& sent;
        const std::array<float, 10>& loaded;
    };
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    for (const Case& c : {Case{sent, loaded}, Case{oddSent, oddLoaded}}) {
        for (bool isPreset : {true, false}) {
            const auto bytes = chunkOf(c.sent);
            EXPECT_EQ(instance->setChunk(bytes.data(), bytes.size(), isPreset), 0);
            // Checked through the chunk bytes, because the NaN in the odd set would not compare
            // equal to itself as a float.
            EXPECT_EQ(instance->getChunk(isPreset), chunkOf(c.loaded)) << "isPreset " << isPreset;
            // After the odd values this puts others in their place, so the pass with the second
            // flag cannot succeed on what the first one left behind.
            instance->setChunk(chunkOf(sent).data(), 40, !isPreset);  // something else between
        }
    }
}

TEST(ModuleState, SavedAsSetAndClampedOnlyWhenLoaded) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    instance->setParameter(3, 1.5f);
    const auto saved = instance->getChunk(true);
    ASSERT_EQ(saved.size(), 40u);
    // Parameter 3 sits at bytes 12 to 15, lowest byte first. The saved value is still 1.5, out of
    // range, and only loading it back below brings it down to 1.0.
    EXPECT_EQ(floatFromBits(std::uint32_t{saved[12]} | std::uint32_t{saved[13]} << 8 |
                            std::uint32_t{saved[14]} << 16 | std::uint32_t{saved[15]} << 24),
              1.5f);
    instance->setChunk(saved.data(), saved.size(), true);
    EXPECT_EQ(instance->getParameter(3), 1.0f);
}

TEST(ModuleState, RoundTripIsBitExactAtAnySizeOfFortyOrMore) {
    const std::uint32_t seed = 20261222;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto source = makeInstance();
    auto target = makeInstance();
    // Two instances are used so that the target can only have the values by way of the chunk.
    ASSERT_TRUE(source && target);
    for (int round = 0; round < 20; ++round) {
        for (VstInt32 i = 0; i < 10; ++i) source->setParameter(i, unit(random));
        std::vector<unsigned char> saved = source->getChunk(round % 2 == 0);
        // Sizes run from 40 in round 0 through 53 and 66 up to 287 in round 19.
        const std::size_t size = 40 + static_cast<std::size_t>(round) * 13;
        // Four such bytes read as a float are a NaN, so taking values from the padding would break
        // the comparison.
        saved.resize(size, 0xFF);  // bytes after the first 40 are ignored
        // Saving switches its flag every second round and loading sets it every third, so all four
        // pairings of the two flags occur and must carry the same values.
        target->setChunk(saved.data(), saved.size(), round % 3 == 0);
        EXPECT_EQ(allParameters(*target), allParameters(*source))
            << "seed " << seed << " round " << round << " size " << size;
    }
}

TEST(ModuleState, ShortOrMissingChunkIsRejectedAndChangesNothing) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    // Moved away from its default of 0.5, so that a rejected chunk that reset the parameters would
    // be noticed as well.
    instance->setParameter(0, 0.125f);
    const auto before = allParameters(*instance);
    // Longer than every size sent below, and all zero, so accepting even a part of it would turn
    // 0.125 or one of the other values into 0.
    const std::vector<unsigned char> zeros(64, 0);
    // 36 bytes are nine whole values and 39 are one byte short of ten; neither may be loaded in
    // part. The negative sizes must not pass as huge unsigned ones.
    for (VstIntPtr size : {VstIntPtr{0}, VstIntPtr{1}, VstIntPtr{4}, VstIntPtr{36}, VstIntPtr{39},
                           VstIntPtr{-1}, VstIntPtr{-40}}) {
        for (VstInt32 isPreset : {0, 1}) {
            EXPECT_EQ(instance->dispatch(effSetChunk, isPreset, size,
                                         const_cast<unsigned char*>(zeros.data())),
                      0);
            EXPECT_EQ(allParameters(*instance), before) << "size " << size;
        }
    }
    // Here the size is right and only the data is missing.
    EXPECT_EQ(instance->dispatch(effSetChunk, 1, 40, nullptr), 0);
    EXPECT_EQ(allParameters(*instance), before);
}

TEST(ModuleState, ProgramNameIsDefaultAndCutAtTwentyFour) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    TextBuffer fresh;
    EXPECT_EQ(instance->dispatch(effGetProgramName, 0, 0, fresh.data()), 0);
    expectText(fresh, "Default", kVstMaxProgNameLen);

    std::string longName = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
    EXPECT_EQ(instance->dispatch(effSetProgramName, 0, 0, longName.data()), 0);
    TextBuffer cut;
    instance->dispatch(effGetProgramName, 0, 0, cut.data());
    // The letters a to x remain, and position 24 holds the terminating zero.
    expectText(cut, longName.substr(0, 24), kVstMaxProgNameLen);

    std::string shortName = "Mix";
    instance->dispatch(effSetProgramName, 0, 0, shortName.data());
    TextBuffer replaced;
    instance->dispatch(effGetProgramName, 0, 0, replaced.data());
    // The zeros checked from position 3 to 24 also prove that nothing of the longer name shows
    // through behind the short one.
    expectText(replaced, "Mix", kVstMaxProgNameLen);

    // A null name is ignored and does not clear the stored one, as the read two lines below shows.
    EXPECT_EQ(instance->dispatch(effSetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(instance->dispatch(effGetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(instance->text(effGetProgramName), "Mix");

    // The name is not part of the state and survives a chunk load.
    const auto chunk = instance->getChunk(true);
    instance->setChunk(chunk.data(), chunk.size(), true);
    EXPECT_EQ(instance->text(effGetProgramName), "Mix");
}

// ---- Audio ----

// The module against the engine driven directly, from the same seed: blocks of many
// sizes (0 and 1 included), parameter changes and in-place blocks between them.
template <class Sample>
void expectModuleMatchesEngine(float sampleRate) {
    const unsigned seed = 4242;
    auto instance = makeInstance(seed);
    auto engine = makeEngine(seed);
    ASSERT_TRUE(instance);
    // A rate of 0 stands for a host that does not set one. The engine is then given 44100, the
    // rate the module has to assume by itself.
    const float engineRate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    if (sampleRate > 0.0f) instance->setSampleRate(sampleRate);

    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const VstInt32 blockSizes[] = {512, 1, 0, 37, 1024, 4096, 3, 700, 256, 2048};
    std::uint32_t signalSeed = seed;
    for (VstInt32 frames : blockSizes) {
        SCOPED_TRACE(frames);
        // One parameter changes before each pair of blocks, with the same index and value on both
        // sides, so the comparison also covers changes in the middle of a stream.
        const auto index = static_cast<VstInt32>(random() % 10);
        const float value = unit(random);
        instance->setParameter(index, value);
        engine->setParameter(static_cast<std::size_t>(index), value);

        const auto size = static_cast<std::size_t>(frames);
        auto input = testSignal<Sample>(size, ++signalSeed);
        StereoBlock<Sample> fromModule(size), fromEngine(size);
        // Module and engine both carry their state from block to block, so they must see the same
        // blocks in the same order. After a first difference the later ones would mean little,
        // hence the fatal assertion.
        processModule(*instance, input, fromModule, frames);
        processEngine(*engine, input, fromEngine, frames, engineRate);
        ASSERT_TRUE(fromModule == fromEngine) << "seed " << seed;

        auto inPlaceModule = testSignal<Sample>(size, ++signalSeed);
        // Copied before either side runs, since processing in place destroys the input. The copy
        // has its own channel pointers, so the two runs do not write into each other.
        auto inPlaceEngine = inPlaceModule;
        processModule(*instance, inPlaceModule, inPlaceModule, frames);
        processEngine(*engine, inPlaceEngine, inPlaceEngine, frames, engineRate);
        ASSERT_TRUE(inPlaceModule == inPlaceEngine) << "seed " << seed << " in place";
    }
}

TEST(ModuleAudio, FloatPathEqualsTheEngineBitForBit) {
    expectModuleMatchesEngine<float>(48000.0f);
    expectModuleMatchesEngine<float>(96000.0f);
}

TEST(ModuleAudio, DoublePathEqualsTheEngineBitForBit) {
    expectModuleMatchesEngine<double>(48000.0f);
    expectModuleMatchesEngine<double>(22050.0f);
}

TEST(ModuleAudio, WithoutASampleRateItRunsAt44100) {
    expectModuleMatchesEngine<float>(0.0f);
    expectModuleMatchesEngine<double>(0.0f);
}

// Runs the same blocks through a reference instance and one that receives `disturb`
// between blocks; both start from the same seed, so any change shows in the output.
template <class Disturb>
void expectUndisturbed(Disturb disturb) {
    const unsigned seed = 99;
    // Each makeInstance call seeds rand() again, so the second instance gets the same noise as the
    // first one.
    auto reference = makeInstance(seed);
    auto disturbed = makeInstance(seed);
    ASSERT_TRUE(reference && disturbed);
    std::uint32_t signalSeed = seed;
    for (int block = 0; block < 6; ++block) {
        disturb(*disturbed, block);
        auto input = testSignal<float>(300, ++signalSeed);
        StereoBlock<float> a(300), b(300);
        reference->process(input.channels, a.channels, 300);
        disturbed->process(input.channels, b.channels, 300);
        ASSERT_TRUE(a == b) << "block " << block;
        // A double block follows each float block on the same two instances, so every disturbance
        // is checked on both paths.
        auto wideInput = testSignal<double>(300, ++signalSeed);
        StereoBlock<double> wa(300), wb(300);
        reference->processDouble(wideInput.channels, wa.channels, 300);
        disturbed->processDouble(wideInput.channels, wb.channels, 300);
        ASSERT_TRUE(wa == wb) << "block " << block << " (double)";
    }
    EXPECT_EQ(allParameters(*disturbed), allParameters(*reference));
}

TEST(ModuleAudio, MainsChangedBlockSizeAndOpenChangeNothing) {
    callbackLog = {};
    expectUndisturbed([](const Instance& instance, int block) {
        // The mains are off for blocks 0, 2 and 4, yet the blocks that follow must come out the
        // same.
        instance.setMains(block % 2 != 0);
        // Announces 1, -1500, -500, 500, 1500 and 2500 for blocks 0 to 5, while the blocks really
        // have 300 frames. Sizes that are too small or negative must not affect the processing.
        instance.setBlockSize(block == 0 ? 1 : block * 1000 - 2500);
        instance.open();
        instance.dispatch(effSetProcessPrecision, 0, block % 2);
        instance.dispatch(effStartProcess);
        instance.dispatch(effStopProcess);
    });
    EXPECT_EQ(callbackLog.calls, 2);  // the two entry points' version questions
}

TEST(ModuleAudio, LoadingAChunkLeavesTheEngineMemories) {
    expectUndisturbed([](const Instance& instance, int) {
        // The instance gets its own values back, and as defaults they lie within 0 to 1, so
        // clamping alters nothing. A difference in the output could then only come from the load
        // disturbing the running state.
        const auto chunk = instance.getChunk(true);
        instance.setChunk(chunk.data(), chunk.size(), false);
    });
}

TEST(ModuleAudio, InstancesAreIndependent) {
    const unsigned seed = 5;
    auto busy = makeInstance(seed);
    auto quiet = makeInstance(seed);
    auto reference = makeInstance(seed);
    ASSERT_TRUE(busy && quiet && reference);
    busy->setSampleRate(8000.0f);
    // Spreads the values from 1.0 for parameter 0 down to 0.55 for parameter 9. With its own rate,
    // name and signal, this instance differs from the other two in everything that can be set
    // here.
    for (VstInt32 i = 0; i < 10; ++i) busy->setParameter(i, 1.0f - 0.05f * static_cast<float>(i));
    const std::string name = "Busy";
    busy->dispatch(effSetProgramName, 0, 0, const_cast<char*>(name.c_str()));
    std::uint32_t signalSeed = seed;
    for (int block = 0; block < 4; ++block) {
        auto loud = testSignal<float>(333, 1000 + static_cast<std::uint32_t>(block));
        StereoBlock<float> ignored(333);
        // Runs before the quiet instance in every round, so any state shared between the two would
        // already be altered when the quiet one processes its block.
        busy->process(loud.channels, ignored.channels, 333);
        auto input = testSignal<float>(333, ++signalSeed);
        StereoBlock<float> a(333), b(333);
        quiet->process(input.channels, a.channels, 333);
        reference->process(input.channels, b.channels, 333);
        ASSERT_TRUE(a == b) << "block " << block;
    }
    EXPECT_EQ(allParameters(*quiet), allParameters(*reference));
    EXPECT_EQ(quiet->text(effGetProgramName), "Default");
}

// ---- The host library's own failures ----

TEST(HostLibrary, ReportsWhyAModuleCannotBeUsed) {
    std::string error;
    EXPECT_EQ(Module::load("/nonexistent/Quillon.so", error), nullptr);
    EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
    error.clear();
#if defined(_WIN32)
    EXPECT_EQ(Module::load("kernel32.dll", error), nullptr);  // loads, but is no plug-in
#else
    // The math library loads without trouble but exports no plug-in entry, so this gets past the
    // load check and reaches the error about the entry point.
    EXPECT_EQ(Module::load("libm.so.6", error), nullptr);
#endif
    EXPECT_NE(error.find("neither VSTPluginMain nor main"), std::string::npos) << error;
    error.clear();
    versionAnswer = 0;
    EXPECT_EQ(Instance::create(vst2Module(), error, recordingCallback), nullptr);
    versionAnswer = kVstVersion;
    EXPECT_NE(error.find("no instance"), std::string::npos) << error;
}

TEST(HostLibrary, RejectsRecordsItCannotDrive) {
    struct Case {
        VstIntPtr kind;  // what the broken module makes of the version answer
        const char* reason;
        bool closed;
    };
    // The closed column follows from what the record can be trusted with. With a wrong magic its
    // dispatcher must not be called. Kinds 2 and 3 are proper records that merely do not suit the
    // host, so they are closed. Kind 4 returns no record at all.
    const Case cases[] = {
        {1, "wrong magic", false},
        {2, "1 inputs and 2 outputs, not 2 and 2", true},
        {3, "cannot process replacing", true},
        {4, "no instance", false},
    };
    std::string error;
    auto broken = Module::load(QUILLON_FAKE_MODULE_PATH, error);
    ASSERT_TRUE(broken) << error;
    for (const Case& c : cases) {
        versionAnswer = c.kind;
        error.clear();
        EXPECT_EQ(Instance::create(broken, error, recordingCallback), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        if (c.kind != 4) {
            // The record stays readable: a fake static one. Closed only if trusted.
            AEffect* record = broken->entryPoint()(recordingCallback);
            ASSERT_NE(record, nullptr);
            // Cleared first, so that a non-null value after the second attempt can only be the
            // mark of a close made during it.
            record->user = nullptr;
            error.clear();
            Instance::create(broken, error, recordingCallback);
            EXPECT_EQ(record->user != nullptr, c.closed) << c.reason;
        }
    }
    versionAnswer = kVstVersion;
}

// [thread sanitizer] Parameters, the rate and the chunk change from another thread while
// the audio thread runs blocks; no data race may be reported.
TEST(ModuleThreads, ParametersChangeWhileProcessing) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    std::atomic<bool> done{false};
    // The controller makes no test assertions and ignores the results; it is there to touch the
    // shared state while the main thread processes.
    std::thread controller([&] {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        while (!done.load()) {
            instance->setParameter(static_cast<VstInt32>(random() % 10), unit(random));
            instance->setSampleRate(random() % 2 != 0 ? 44100.0f : 48000.0f);
            const auto chunk = instance->getChunk(true);
            instance->setChunk(chunk.data(), chunk.size(), true);
            instance->parameterDisplay(static_cast<VstInt32>(random() % 10));
        }
    });
    for (int block = 0; block < 50; ++block) {
        auto input = testSignal<float>(128, static_cast<std::uint32_t>(block));
        // In place, and the output is not checked, because it depends on when the controller's
        // changes arrive.
        instance->process(input.channels, input.channels, 128);
        auto wide = testSignal<double>(128, static_cast<std::uint32_t>(block));
        instance->processDouble(wide.channels, wide.channels, 128);
        std::string cap = "x2in2out";
        // Not fatal on purpose: leaving the function here would destroy a thread that has not been
        // joined, which ends the program.
        EXPECT_EQ(instance->dispatch(effCanDo, 0, 0, cap.data()), 1);
    }
    // Must come before the join, since the controller loops until it sees the flag.
    done.store(true);
    controller.join();
}

}  // namespace
