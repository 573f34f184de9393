// The built VST 2.4 module as only VST 2.4 shows it, loaded as a host loads it and driven
// through its entry point and AEffect record: the record, the dispatcher's answers and their
// texts within their limits, values as getParameter reads them, what the chunk calls answer
// and the program name. What every format must do (audio equal to the engine's, the state's
// contents, threads, allocation) is the conformance suite's (tests/conformance).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/params.h"
#include "tests/support/bits.h"
#include "tests/support/signal.h"
#include "tests/support/state_bytes.h"
#include "tests/support/vst2_module.h"
#include "tools/host/vst2_host.h"

namespace {

using quillon::host::Instance;
using quillon::test::stateBytes;
using quillon::test::Stereo;
using quillon::test::testSignal;

// ---- A host callback that records what the plug-in asks ----

struct CallbackLog {
    // The -1 defaults differ from what the version question passes (index 0, value 0, opt 0.0), so
    // a field the callback failed to fill shows up in a test. The two null pointers equal the
    // expected values, so the call count has to prove that a call came at all.
    int calls = 0;
    AEffect* effect = nullptr;
    VstInt32 opcode = -1;
    VstInt32 index = -1;
    VstIntPtr value = -1;
    void* ptr = nullptr;
    float opt = -1.0f;
};

// Global because the callback is a plain function whose arguments carry nothing of the test's own.
// It keeps the arguments of the latest call and a running count, so a test that counts calls sets
// it back to {} before it creates an instance.
CallbackLog callbackLog;
// What the host claims as its version. The tests that call the entry point directly rely on
// finding kVstVersion here, so a test that changes it must put it back.
VstIntPtr versionAnswer = kVstVersion;

// Logs the call first and answers afterwards, so a question answered with 0 is counted too.
// Opcodes other than audioMasterVersion get 0.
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
    // Undoes any refusal a previous test may have left behind; with 0 here the entry point would
    // hand out no record.
    versionAnswer = kVstVersion;
    std::string error;
    auto instance = Instance::create(vst2Module(), error, recordingCallback);
    // ASSERT_ macros cannot be used in a function that returns a value, so the failure is recorded
    // without stopping and null goes back. Callers must therefore check the pointer with
    // ASSERT_TRUE before using it.
    if (!instance) ADD_FAILURE() << error;
    return instance;
}
// ---- Text buffers with a sentinel past every limit ----

constexpr char sentinel = '\x5A';

// A text buffer much longer than the limits under test, filled with a nonzero byte. An overrun
// lands in the buffer and can be seen there, and a missing terminator is not hidden by memory that
// happened to be zero.
struct TextBuffer {
    std::array<char, 128> bytes{};
    TextBuffer() { bytes.fill(sentinel); }
    char* data() { return bytes.data(); }
    // True only while no byte has been changed; even an empty text would fail this, since its
    // terminator replaces the first sentinel.
    bool untouched() const {
        for (char c : bytes)
            if (c != sentinel) return false;
        return true;
    }
};

// The text, zero bytes up to and including position limit, and nothing written after.
void expectText(const TextBuffer& buffer, const std::string& expected, std::size_t limit) {
    // A text may fill the limit completely, as its terminator then sits at position limit. A
    // failed ASSERT leaves this helper but not the calling test. The limit must stay below the
    // buffer's 128 bytes, because the loops index up to and past it.
    ASSERT_LE(expected.size(), limit);
    // Built from a pointer and a length, so the comparison reads exactly the expected characters
    // and does not depend on a terminator being there.
    EXPECT_EQ(std::string(buffer.bytes.data(), expected.size()), expected);
    // With "Mix" and a limit of 24, positions 3 to 24 must be zero; with the eight characters of
    // "0.500000" and a limit of 8, position 8 alone.
    for (std::size_t i = expected.size(); i <= limit; ++i)
        EXPECT_EQ(buffer.bytes[i], '\0') << "position " << i << " of \"" << expected << "\"";
    // ASSERT stops at the first overwritten byte, where EXPECT would report a long overrun once
    // per byte.
    for (std::size_t i = limit + 1; i < buffer.bytes.size(); ++i)
        ASSERT_EQ(buffer.bytes[i], sentinel) << "written past the limit at " << i;
}

// A snapshot taken through getParameter, for comparing values before and after a call. The arrays
// compare as floats, so a NaN would differ from itself and -0.0 would equal 0.0; tests that need
// exact bits use bitsOf instead.
std::array<float, quillon::paramCount> allParameters(const Instance& instance) {
    std::array<float, quillon::paramCount> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = instance.getParameter(static_cast<VstInt32>(i));
    return values;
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
    // The number pins the bits a host sees, and the next line ties them to their names: 0x10, 0x20
    // and 0x1000 make 0x1030. A changed constant in the header would break one of the two checks.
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

// Creation must ask the host one question, and the session after it none. The log is cleared
// before the instance is made, so the count of 1 covers its whole life.
TEST(ModuleEntry, AsksTheVersionOnceAndNothingElseEver) {
    callbackLog = {};
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    EXPECT_EQ(callbackLog.calls, 1);
    // The question comes while the entry point is still running, before the host has been given a
    // record, so it names no effect.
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
    Stereo<float> out(256);
    instance->process(in.channels, out.channels, 256);
    const auto chunk = instance->getChunk(true);
    instance->setChunk(chunk.data(), chunk.size(), true);
    instance->setMains(false);
    // The instance is destroyed before the last count, so a call made to the host during closing
    // would be caught as well.
    instance.reset();
    EXPECT_EQ(callbackLog.calls, 1);
}

// A host that answers 0 to the version question is refused with a null record, and so is a host
// that passes no callback.
TEST(ModuleEntry, HostWithoutVersionGetsNoInstanceAndNoOtherCall) {
    callbackLog = {};
    versionAnswer = 0;
    AEffect* effect = vst2Module()->entryPoint()(recordingCallback);
    // Restored before the checks, so that a failing one cannot leave the refusal in place for
    // later tests.
    versionAnswer = kVstVersion;
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(callbackLog.calls, 1);
    EXPECT_EQ(callbackLog.opcode, audioMasterVersion);
    EXPECT_EQ(vst2Module()->entryPoint()(nullptr), nullptr);
}

// The record comes straight from the entry point, so that the answer to effClose itself can be
// read. Nothing may use the record after that call.
TEST(ModuleEntry, CloseAnswersOne) {
    AEffect* effect = vst2Module()->entryPoint()(recordingCallback);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
}

// Passes null in place of the record to entries taken from a live one. The live record must come
// through unharmed, as it is still used and closed afterwards.
TEST(ModuleEntry, NullRecordIsAnsweredNeutrally) {
    AEffect* effect = vst2Module()->entryPoint()(recordingCallback);
    ASSERT_NE(effect, nullptr);
    // These zeros differ from a live instance's answers: effGetVstVersion gives 2400 there, and
    // effCanDo gives -1 even for a null text. effClose with a null record must not close the live
    // one.
    for (VstInt32 opcode : {effOpen, effClose, effGetVstVersion, effCanDo, effGetChunk})
        EXPECT_EQ(effect->dispatcher(nullptr, opcode, 0, 0, nullptr, 0.0f), 0);
    effect->setParameter(nullptr, 0, 0.5f);
    EXPECT_EQ(effect->getParameter(nullptr, 0), 0.0f);
    float sample = 0.5f;
    float* channels[2] = {&sample, &sample};
    effect->processReplacing(nullptr, channels, channels, 1);
    // Here the record is valid but both channel arrays are missing, which is a different case from
    // an array holding a null channel.
    effect->processReplacing(effect, nullptr, nullptr, 1);
    double wide = 0.5;
    double* wideChannels[2] = {&wide, &wide};
    effect->processDoubleReplacing(nullptr, wideChannels, wideChannels, 1);
    effect->processDoubleReplacing(effect, nullptr, nullptr, 1);
    // Input and output were the same sample, so an entry that processed or cleared the block
    // despite the null record would have changed the 0.5.
    EXPECT_EQ(sample, 0.5f);
    EXPECT_EQ(wide, 0.5);
    // An answer of 1 shows that the instance was still open after all the calls with a null
    // record.
    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
}

// The block entries pass missing buffers on to the instance's rule: an output without both
// channels is written nowhere and changes nothing; a missing input is silence, as a second
// instance of the same seeds given zeros shows.
TEST(ModuleEntry, MissingBuffersAreRefusedOrSilence) {
    auto instance = makeInstance(5);
    ASSERT_TRUE(instance);
    float left[64], right[64];
    std::fill(std::begin(left), std::end(left), 0.5f);
    std::fill(std::begin(right), std::end(right), 0.5f);
    // The same array serves as input and output, with its right channel missing. The left buffer
    // must keep its 0.5, as a block without both outputs is not processed even for the channel
    // that is present.
    float* oneChannel[2] = {left, nullptr};
    instance->process(oneChannel, oneChannel, 64);
    EXPECT_EQ(left[63], 0.5f);

    float* outputs[2] = {left, right};
    // Only the left input is missing, and the right one still holds 0.5. The comparison below
    // expects the result of full silence on both sides, so one missing channel silences the whole
    // input.
    float* noLeft[2] = {nullptr, right};
    instance->process(noLeft, outputs, 64);
    // Made with the same seed but never given the refused block. Its output can match only if that
    // refusal left the first instance's noise and other running state where they were.
    auto fed = makeInstance(5);
    ASSERT_TRUE(fed);
    float silentL[64] = {}, silentR[64] = {};
    float* silent[2] = {silentL, silentR};
    fed->process(silent, silent, 64);
    EXPECT_TRUE(sameBits(std::vector<float>(left, left + 64),
                         std::vector<float>(silentL, silentL + 64), "left"));
    EXPECT_TRUE(sameBits(std::vector<float>(right, right + 64),
                         std::vector<float>(silentR, silentR + 64), "right"));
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
        // These identity requests answer 1 when they have written a text and 0 when there is no
        // buffer, unlike the parameter texts further down, which answer 0 even after writing.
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
    // The record declares no programs, so selecting number 3 must have no effect and the current
    // program stays 0.
    instance->dispatch(effSetProgram, 0, 3);
    EXPECT_EQ(instance->dispatch(effGetProgram), 0);
    for (VstInt32 i = 0; i < 10; ++i) EXPECT_EQ(instance->dispatch(effCanBeAutomated, i), 1) << i;
    // 10 is the first index past the table. The two negative ones would slip through a check that
    // tested the upper bound alone.
    for (VstInt32 i : {10, -1, std::numeric_limits<VstInt32>::min()})
        EXPECT_EQ(instance->dispatch(effCanBeAutomated, i), 0) << i;
}

// Besides rarely used requests, the list holds some that hosts send around playback, such as
// effStartProcess and effSetProcessPrecision: they too are answered 0. The bare numbers, -1 among
// them, check opcodes given without a name.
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
        for (VstInt32 index : {0, 1}) {
            TextBuffer buffer;
            // Four bytes copy the terminator too, so the buffer holds a readable number. A module
            // that did act on effString2Parameter would move parameter 0 or 1 to 0.1, and the
            // snapshot comparison at the end would show it.
            std::memcpy(buffer.data(), "0.1", 4);  // what effString2Parameter would read
            // The whole buffer is compared with this copy, so a changed text and a write beyond it
            // are both noticed.
            const TextBuffer copy = buffer;
            EXPECT_EQ(instance->dispatch(opcode, index, 1, buffer.data(), 0.5f), 0) << opcode;
            EXPECT_EQ(buffer.bytes, copy.bytes) << opcode;
        }
    }
    EXPECT_EQ(allParameters(*instance), before);
}

// A capability is either known or refused; 0 would tell a VST 2.4 host that the plug-in does not
// know. The near misses show that the match is exact: another case, a trailing space or newline, a
// prefix and a longer text all get -1.
TEST(ModuleIdentity, CanDoAnswersOneOrMinusOneNeverZero) {
    struct Case {
        const char* text;
        VstIntPtr answer;
    };
    const Case cases[] = {
        {"plugAsChannelInsert", 1},   {"plugAsSend", 1},     {"x2in2out", 1},
        {"receiveVstMidiEvent", -1},  {"sendVstEvents", -1}, {"X2in2out", -1},
        {"plugAsSend ", -1},          {"plugAs", -1},        {"", -1},
        {"plugAsChannelInsertX", -1}, {"x2in2out\n", -1},    {"bypass", -1},
    };
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    for (const Case& c : cases) {
        // A copy is needed because dispatch takes a pointer to writable memory, while the table
        // holds string literals.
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
        // The answer is 0 even though a text is written, so the buffer is the only proof that the
        // request was carried out.
        EXPECT_EQ(instance->dispatch(effGetParamName, i, 0, name.data()), 0);
        expectText(name, names[i], kVstMaxParamStrLen);
        EXPECT_EQ(instance->dispatch(effGetParamLabel, i, 0, label.data()), 0);
        // An empty label must still be written. The buffer starts full of sentinels, so a module
        // that skipped the request would fail at position 0.
        expectText(label, "", kVstMaxParamStrLen);
    }
}

TEST(ModuleParameters, DefaultsAndDisplaysOfANewInstance) {
    // Digits are cut off, not rounded: the float nearest to 0.7 lies just below it, at about
    // 0.69999999, and so shows as 0.699999. The float nearest to 0.8 lies just above and shows as
    // 0.800000.
    const char* displays[] = {"0.500000", "0.800000", "0.699999", "0.500000", "0.699999",
                              "0.400000", "0.800000", "0.400000", "0.300000", "1.000000"};
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    for (VstInt32 i = 0; i < 10; ++i) {
        // Compared as bits, so a default that went through a conversion and came back slightly
        // different would fail.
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
    // A display has eight characters, sign and point included. 123.456 gives "123.4560", and -0.5
    // loses a decimal to its sign: "-0.50000". 1234567 leaves room for the point alone:
    // "1234567.". When nine characters would be needed before the point, as for 100000000 or
    // -10000000, the text is "Huge!", as for either infinity. NaN shows as zero. -0.0 shows no
    // sign, but -1e-30 keeps its own.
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
        // The table can reach far outside 0..1 because setParameter stores what it is given
        // without clamping. One instance and one parameter serve all cases, each value replacing
        // the last.
        instance->setParameter(3, c.value);
        TextBuffer buffer;
        instance->dispatch(effGetParamDisplay, 3, 0, buffer.data());
        SCOPED_TRACE(c.text);
        expectText(buffer, c.text, kVstMaxParamStrLen);
    }
}

// The values include ones that clamping or flushing would change: 1.5 and -3 lie outside the
// range, 1e-40 is a denormal, and -0.0 equals 0.0 under ==. That is why bits are compared.
TEST(ModuleParameters, ValuesAreStoredExactlyAsSent) {
    const float values[] = {
        1.5f, -3.0f, -0.0f, 1e-40f, 0.1f, 1e20f, std::numeric_limits<float>::infinity()};
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    for (float v : values) {
        instance->setParameter(3, v);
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
        // A write with a bad index has no answer to check. The comparison of all parameters after
        // the loop shows that it neither landed in a neighbour nor was wrapped into the table.
        instance->setParameter(index, 0.123f);
        for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            TextBuffer buffer;
            EXPECT_EQ(instance->dispatch(opcode, index, 0, buffer.data()), 0);
            // Not even a terminator may be written for a bad index, so a host sees its own buffer
            // unchanged.
            EXPECT_TRUE(buffer.untouched()) << "opcode " << opcode;
        }
    }
    EXPECT_EQ(allParameters(*instance), before);
    // With a valid index and no buffer the answer is the usual 0, so what this mainly tests is
    // that the call returns at all.
    for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
        EXPECT_EQ(instance->dispatch(opcode, 0, 0, nullptr), 0);
}
// ---- The chunk's answers and the program name ----

// effGetChunk answers the size and hands out the instance's own buffer, whichever isPreset.
TEST(ModuleState, GetChunkAnswersFortyAndItsBuffer) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    void* data = nullptr;
    EXPECT_EQ(instance->dispatch(effGetChunk, 1, 0, &data), 40);
    ASSERT_NE(data, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(data);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 40), instance->getChunk(false));
    void* again = nullptr;
    instance->dispatch(effGetChunk, 0, 0, &again);
    // The same address after both requests shows that the instance reuses one buffer, so a host
    // that wants to keep a chunk must copy it before asking again.
    EXPECT_EQ(again, data);
    // With nowhere to put the pointer, the answer is 0 and not the size.
    EXPECT_EQ(instance->dispatch(effGetChunk, 1, 0, nullptr), 0);
}

// effSetChunk answers 0 and loads the same whichever isPreset, for any stated size of 40 or
// more (the bytes after the first 40 ignored).
TEST(ModuleState, SetChunkAnswersZeroForEitherIsPresetAndAnySizeOfFortyOrMore) {
    const std::uint32_t seed = 20261222;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round);
        std::array<float, quillon::paramCount> values{};
        // New values each round, so a load that was silently skipped would leave the previous
        // round's values and be noticed. The answer of 0 cannot show that.
        for (float& v : values) v = unit(random);
        std::vector<unsigned char> bytes = stateBytes(values.data());
        // The sizes run from 40 in round 0 to 40 + 11 * 13 = 183 in the last. The padding is 0xFF
        // rather than zero, so that reading it as state would disturb the values.
        bytes.resize(40 + static_cast<std::size_t>(round) * 13, 0xFF);
        EXPECT_EQ(instance->setChunk(bytes.data(), bytes.size(), round % 2 == 0), 0);
        EXPECT_EQ(allParameters(*instance), values);
    }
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
    // Of the 30 characters the first 24 remain, ending in x, and the terminator follows at
    // position 24.
    expectText(cut, longName.substr(0, 24), kVstMaxProgNameLen);

    std::string shortName = "Mix";
    instance->dispatch(effSetProgramName, 0, 0, shortName.data());
    TextBuffer replaced;
    instance->dispatch(effGetProgramName, 0, 0, replaced.data());
    // Set after the long name on purpose: positions 3 to 24 must be zero, so no leftover of the
    // longer name may show behind the shorter one.
    expectText(replaced, "Mix", kVstMaxProgNameLen);

    // A null name is ignored and does not clear the one already set; the text read two lines below
    // is still "Mix".
    EXPECT_EQ(instance->dispatch(effSetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(instance->dispatch(effGetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(instance->text(effGetProgramName), "Mix");

    // The name is not part of the state and survives a chunk load; it is the instance's own.
    const auto chunk = instance->getChunk(true);
    instance->setChunk(chunk.data(), chunk.size(), true);
    EXPECT_EQ(instance->text(effGetProgramName), "Mix");
    EXPECT_EQ(makeInstance()->text(effGetProgramName), "Default");
}

// ---- Requests around processing ----

// What a host sends around processing (open, odd block sizes, both precisions, start and
// stop, mains on and off) changes neither the output nor the values, and calls the host for
// nothing: an instance that receives them between blocks sounds as one that does not.
TEST(ModuleAudio, RequestsAroundProcessingChangeNothing) {
    callbackLog = {};
    const unsigned seed = 99;
    // Both instances start from the same seed, since makeInstance reseeds rand() before each
    // creation. Without that their noise would differ and the bitwise comparisons could not hold.
    auto reference = makeInstance(seed);
    auto disturbed = makeInstance(seed);
    ASSERT_TRUE(reference && disturbed);
    std::uint32_t signalSeed = seed;
    for (int block = 0; block < 6; ++block) {
        disturbed->setMains(block % 2 != 0);
        // The announced sizes are 1, -1500, -500, 500, 1500 and 2500, none of them the 300 frames
        // really processed. Neither a wrong nor a negative size may affect the sound.
        disturbed->setBlockSize(block == 0 ? 1 : block * 1000 - 2500);
        disturbed->open();
        // The announced precision alternates between blocks, yet a float and a double block follow
        // each time, so at least one of them contradicts it.
        disturbed->dispatch(effSetProcessPrecision, 0, block % 2);
        disturbed->dispatch(effStartProcess);
        disturbed->dispatch(effStopProcess);
        auto input = testSignal<float>(300, ++signalSeed);
        Stereo<float> a(300), b(300);
        reference->process(input.channels, a.channels, 300);
        disturbed->process(input.channels, b.channels, 300);
        // Stops at the first difference: both instances carry their state from block to block, so
        // later blocks would mostly repeat the same failure.
        ASSERT_TRUE(sameBits(b, a)) << "block " << block;
        auto wideInput = testSignal<double>(300, ++signalSeed);
        Stereo<double> wa(300), wb(300);
        reference->processDouble(wideInput.channels, wa.channels, 300);
        disturbed->processDouble(wideInput.channels, wb.channels, 300);
        ASSERT_TRUE(sameBits(wb, wa)) << "block " << block << " (double)";
    }
    EXPECT_EQ(allParameters(*disturbed), allParameters(*reference));
    EXPECT_EQ(callbackLog.calls, 2);  // the two entry points' version questions
}

}  // namespace
