// Numerical safety of the engine: finite input keeps the exact voice where it is well
// defined, low sample rates stay finite under loud input, and a non-finite sample or
// parameter costs one block, not the track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/reference_engine.h"
#include "tests/support/bits.h"

namespace quillon {
namespace {

constexpr double stageCoeffLimit = 1.5;  // what the engine holds the first section to
constexpr double unbounded = std::numeric_limits<double>::infinity();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The literal voice beside the engine under test, from the noise seeds that engine drew:
// its first section's coefficient unbounded unless a limit is given, and no recovery at
// block starts (a test calls recover() where the rule applies it).
class LiteralVoice {
public:
    explicit LiteralVoice(const Engine& engine, double limit = unbounded) {
        voice.left.noise = engine.state().noiseL;
        voice.right.noise = engine.state().noiseR;
        voice.stageCoeffLimit = limit;
        voice.recoverEachBlock = false;
    }
    void set(int index, float value) { parameters.*reference::parameterFields[index] = value; }
    template <class Sample>
    void process(const Sample* const* in, Sample* const* out, int n, float sampleRate) {
        voice.process(in, out, n, parameters, sampleRate);
    }
    void recover() { voice.recover(); }

private:
    reference::Engine voice;
    reference::Parameters parameters;
};

// Stereo buffers for one block of either sample type.
template <class Sample>
struct Block {
    explicit Block(int frames) : left(frames), right(frames) {}
    std::vector<Sample> left, right;
    Sample* in[2] = {left.data(), right.data()};
    const Sample* const* inputs() { return in; }
};

// Loud material of several kinds: noise, the Nyquist tone, a sine, bursts and silence.
class LoudSource {
public:
    explicit LoudSource(std::uint32_t seed) : rng(seed) {}
    void nextKind() {
        kind = std::uniform_int_distribution<int>(0, 4)(rng);
        phaseStep = std::uniform_real_distribution<double>(0.001, 3.1)(rng);
    }
    double operator()() {
        ++t;
        switch (kind) {
        case 0: return uniform(rng);
        case 1: return (t & 1) ? 1.0 : -1.0;
        case 2: return std::sin(phaseStep * static_cast<double>(t));
        case 3: return (t / 2000) % 2 ? 0.0 : 1.5 * uniform(rng);
        default: return 0.99 * (uniform(rng) > 0 ? 1.0 : -1.0);
        }
    }

private:
    std::mt19937 rng;
    std::uniform_real_distribution<double> uniform{-1.0, 1.0};
    int kind = 0;
    double phaseStep = 0.1;
    long t = 0;
};

template <class Sample>
void fill(Block<Sample>& b, LoudSource& source, double gainR = 0.7) {
    for (std::size_t k = 0; k < b.left.size(); ++k) {
        const double v = source();
        b.left[k] = static_cast<Sample>(v);
        b.right[k] = static_cast<Sample>(v * gainR);
    }
}

void setBoth(Engine& engine, LiteralVoice& literal, int index, float value) {
    engine.setParameter(static_cast<std::size_t>(index), value);
    literal.set(index, value);
}

// Random settings in 0..1, now and then at the ends of the range.
void randomSettings(std::mt19937& rng, Engine& engine, LiteralVoice* literal = nullptr) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 10; ++i) {
        float v = unit(rng);
        if (v < 0.05f) v = 0.0f;
        if (v > 0.95f) v = 1.0f;
        engine.setParameter(static_cast<std::size_t>(i), v);
        if (literal != nullptr) literal->set(i, v);
    }
}

// One block through both, in the precision given; the outputs must agree to the bit.
// The engine's output is left in eL and eR.
template <class Sample>
::testing::AssertionResult blockMatches(Engine& engine, LiteralVoice& literal, Block<Sample>& in,
                                        float sampleRate, std::vector<Sample>& eL,
                                        std::vector<Sample>& eR) {
    const int n = static_cast<int>(in.left.size());
    eL.assign(in.left.size(), Sample(0));
    eR.assign(in.left.size(), Sample(0));
    std::vector<Sample> lL(in.left.size()), lR(in.left.size());
    Sample* eOut[2] = {eL.data(), eR.data()};
    Sample* lOut[2] = {lL.data(), lR.data()};
    if constexpr (std::is_same_v<Sample, float>)
        engine.processReplacing(in.inputs(), eOut, n, sampleRate);
    else
        engine.processDoubleReplacing(in.inputs(), eOut, n, sampleRate);
    literal.process(in.inputs(), lOut, n, sampleRate);
    auto left = sameBits(eL, lL, "left");
    if (!left) return left;
    return sameBits(eR, lR, "right");
}

template <class Sample>
::testing::AssertionResult blockMatches(Engine& engine, LiteralVoice& literal, Block<Sample>& in,
                                        float sampleRate) {
    std::vector<Sample> eL, eR;
    return blockMatches(engine, literal, in, sampleRate, eL, eR);
}

// Every memory finite: the recovery, tried on a copy, finds nothing to restore.
bool memoriesFinite(const Engine& engine) {
    EngineState copy = engine.state();
    return recoverNonFinite(copy) == 0;
}

// Wherever the first section's coefficient 0.9 / overallScale is at most 1.5 (from about
// 26.5 kHz up), finite input gives the unbounded voice exactly, on both paths, with the
// speed ramp, block lengths and settings changing from block to block.
TEST(FiniteInput, MatchesTheUnboundedVoiceFromAbout26kHzUp) {
    for (float rate : {26460.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f}) {
        const std::uint32_t seed = 7000u + static_cast<std::uint32_t>(rate);
        SCOPED_TRACE(::testing::Message() << "rate " << rate << " seed " << seed);
        std::mt19937 rng(seed);
        LoudSource source(seed);
        Engine engine;
        LiteralVoice literal(engine);
        for (int block = 0; block < 120; ++block) {
            randomSettings(rng, engine, &literal);
            source.nextKind();
            const int n = std::uniform_int_distribution<int>(0, 700)(rng);
            if (rng() & 1) {
                Block<float> b(n);
                fill(b, source);
                ASSERT_TRUE(blockMatches(engine, literal, b, rate)) << "block " << block;
            } else {
                Block<double> b(n);
                fill(b, source);
                ASSERT_TRUE(blockMatches(engine, literal, b, rate)) << "block " << block;
            }
        }
    }
}

// Below that the only difference is the bound itself.
TEST(FiniteInput, LowRatesDifferOnlyByTheBoundOnTheFirstSection) {
    for (float rate : {8000.0f, 11025.0f, 16000.0f, 22050.0f, 24000.0f, 26000.0f}) {
        const std::uint32_t seed = 9000u + static_cast<std::uint32_t>(rate);
        SCOPED_TRACE(::testing::Message() << "rate " << rate << " seed " << seed);
        std::mt19937 rng(seed);
        LoudSource source(seed);
        Engine engine;
        LiteralVoice literal(engine, stageCoeffLimit);
        for (int block = 0; block < 60; ++block) {
            randomSettings(rng, engine, &literal);
            source.nextKind();
            Block<float> b(std::uniform_int_distribution<int>(0, 700)(rng));
            fill(b, source);
            ASSERT_TRUE(blockMatches(engine, literal, b, rate)) << "block " << block;
        }
    }
}

// Two minutes of loud material per rate, with the settings that push hardest (all band
// gains, twenty passes, open and closed speakers, both window-speed extremes) and random
// ones. Every output sample and every memory stays finite, so nothing ever needs recovery.
class LowRate : public ::testing::TestWithParam<float> {};

TEST_P(LowRate, LoudInputForMinutesStaysFinite) {
    const float rate = GetParam();
    const std::uint32_t seed = 11u + static_cast<std::uint32_t>(rate);
    SCOPED_TRACE(::testing::Message() << "rate " << rate << " seed " << seed);
    std::mt19937 rng(seed);
    LoudSource source(seed);
    Engine engine;
    const long totalFrames = static_cast<long>(rate) * 120;
    const int n = 512;
    Block<float> f(n);
    Block<double> d(n);
    std::vector<float> outFL(n), outFR(n);
    std::vector<double> outDL(n), outDR(n);
    float* outF[2] = {outFL.data(), outFR.data()};
    double* outD[2] = {outDL.data(), outDR.data()};
    int regime = 0;
    for (long done = 0; done < totalFrames; done += n) {
        if (done % (static_cast<long>(rate) * 10) < n) {  // a new regime every ten seconds
            source.nextKind();
            regime = (regime + 1) % 4;
            for (int i = 1; i <= 5; ++i) engine.setParameter(i, 1.0f);
            engine.setParameter(paramCompression, 1.0f);
            engine.setParameter(paramSpeakerHigh, regime == 1 ? 0.0f : 1.0f);
            engine.setParameter(paramSpeakerLow, regime == 2 ? 1.0f : 0.0f);
            engine.setParameter(paramSpeed, regime == 2 ? 1.0f : 0.0f);
            engine.setParameter(paramOutput, 1.0f);
        }
        if (regime == 3) randomSettings(rng, engine);
        const bool doublePath = (done / n) % 7 == 3;
        bool finite = true;
        if (doublePath) {
            fill(d, source, 1.0);
            engine.processDoubleReplacing(d.inputs(), outD, n, rate);
            for (int k = 0; k < n; ++k)
                finite = finite && std::isfinite(outDL[k]) && std::isfinite(outDR[k]);
        } else {
            fill(f, source, -1.0);
            engine.processReplacing(f.inputs(), outF, n, rate);
            for (int k = 0; k < n; ++k)
                finite = finite && std::isfinite(outFL[k]) && std::isfinite(outFR[k]);
        }
        ASSERT_TRUE(finite) << "output at frame " << done << " (regime " << regime << ")";
        ASSERT_TRUE(memoriesFinite(engine)) << "memories at frame " << done;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LowRate, ::testing::Values(8000.0f, 11025.0f, 16000.0f, 22050.0f),
                         [](const ::testing::TestParamInfo<float>& rate) {
                             return std::to_string(static_cast<int>(rate.param)) + "Hz";
                         });

// One bad block: a non-finite input sample on one channel, or a parameter or sample rate
// that poisons the memories. That block's output shows it; from the next block on the
// engine continues exactly as the recovery rule says (reference::Engine::recover) and the
// track is audible again.
struct Fault {
    const char* name;
    int channel = -1;  // input fault on this channel, at frame 37
    float sample = 0.0f;
    int param = -1;  // or this parameter for one block
    float value = 0.0f;
    float rate = 0.0f;  // or this sample rate for one block (0: the usual one)
    bool outputShowsIt = true;
};

// Failure messages name the fault rather than dump its bytes.
void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

class OneBadBlock : public ::testing::TestWithParam<Fault> {};

TEST_P(OneBadBlock, TheNextBlockRecoversAndFiniteInputKeepsTheExactVoice) {
    const Fault fault = GetParam();
    const float rate = 48000.0f;
    const std::uint32_t seed = 4242;
    SCOPED_TRACE(::testing::Message() << fault.name << ", seed " << seed);
    std::mt19937 rng(seed);
    LoudSource source(seed);
    Engine engine;
    LiteralVoice literal(engine);
    randomSettings(rng, engine, &literal);
    setBoth(engine, literal, paramCompression, 0.8f);
    setBoth(engine, literal, paramOutput, 1.0f);
    const int n = 256;
    for (int block = 0; block < 8; ++block) {
        Block<float> b(n);
        fill(b, source);
        ASSERT_TRUE(blockMatches(engine, literal, b, rate));
    }

    Block<float> bad(n);
    fill(bad, source);
    if (fault.channel == 0) bad.left[37] = fault.sample;
    if (fault.channel == 1) bad.right[37] = fault.sample;
    const float good = fault.param >= 0 ? engine.getParameter(fault.param) : 0.0f;
    if (fault.param >= 0) setBoth(engine, literal, fault.param, fault.value);
    const float badRate = fault.rate != 0.0f ? fault.rate : rate;
    std::vector<float> badL(n), badR(n), litL(n), litR(n);
    float* badOut[2] = {badL.data(), badR.data()};
    float* litOut[2] = {litL.data(), litR.data()};
    engine.processReplacing(bad.inputs(), badOut, n, badRate);
    literal.process(bad.inputs(), litOut, n, badRate);
    bool anyNonFinite = false;
    for (int k = 0; k < n; ++k) anyNonFinite |= !std::isfinite(badL[k]) || !std::isfinite(badR[k]);
    EXPECT_EQ(anyNonFinite, fault.outputShowsIt);
    if (fault.channel >=
        0) {  // the bad sample shows from its frame on; the other channel is untouched
        EXPECT_FALSE(std::isfinite(fault.channel == 0 ? badL[37] : badR[37]));
        EXPECT_TRUE(fault.channel == 0 ? sameBits(badR, litR, "right")
                                       : sameBits(badL, litL, "left"));
    }
    if (fault.param >= 0) setBoth(engine, literal, fault.param, good);
    literal.recover();

    double energyL = 0.0, energyR = 0.0;
    for (int block = 0; block < 40; ++block) {
        if (block % 2) {
            Block<double> b(n);
            fill(b, source);
            ASSERT_TRUE(blockMatches(engine, literal, b, rate)) << "block " << block << " after";
        } else {
            Block<float> b(n);
            fill(b, source);
            std::vector<float> outL, outR;
            ASSERT_TRUE(blockMatches(engine, literal, b, rate, outL, outR))
                << "block " << block << " after";
            for (int k = 0; k < n; ++k) {
                ASSERT_TRUE(std::isfinite(outL[k]) && std::isfinite(outR[k])) << "block " << block;
                if (block >= 20) {
                    energyL += static_cast<double>(outL[k]) * outL[k];
                    energyR += static_cast<double>(outR[k]) * outR[k];
                }
            }
        }
    }
    EXPECT_GT(energyL / (10 * n), 1e-4) << "left stays silent";
    EXPECT_GT(energyR / (10 * n), 1e-4) << "right stays silent";
}

Fault inputFault(const char* name, int channel, float sample) {
    Fault f{name};
    f.channel = channel;
    f.sample = sample;
    return f;
}

Fault paramFault(const char* name, int param, float value, bool outputShowsIt) {
    Fault f{name};
    f.param = param;
    f.value = value;
    f.outputShowsIt = outputShowsIt;
    return f;
}

Fault rateFault(const char* name, float rate, bool outputShowsIt) {
    Fault f{name};
    f.rate = rate;
    f.outputShowsIt = outputShowsIt;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OneBadBlock,
    ::testing::Values(
        inputFault("NaNLeft", 0, nan), inputFault("NaNRight", 1, nan),
        inputFault("PlusInfLeft", 0, inf), inputFault("MinusInfRight", 1, -inf),
        paramFault("NaNCompres", paramCompression, nan, false),
        paramFault("NaNPresnce", paramPresence, nan, false),
        paramFault("NaNHigh", paramHigh, nan, false), paramFault("NaNMid", paramMid, nan, false),
        paramFault("NaNLow", paramLow, nan, false), paramFault("NaNSub", paramSub, nan, false),
        paramFault("NaNHSpeakr", paramSpeakerHigh, nan, false),
        paramFault("NaNLSpeakr", paramSpeakerLow, nan, false),
        paramFault("NaNSpeed", paramSpeed, nan, false),
        paramFault("NaNOutput", paramOutput, nan, false),
        paramFault("HugeSub", paramSub, 3e38f, false), paramFault("InfSub", paramSub, inf, false),
        rateFault("NaNRate", nan, true), rateFault("NegativeRate", -44100.0f, true)),
    [](const ::testing::TestParamInfo<Fault>& fault) { return std::string(fault.param.name); });

}  // namespace
}  // namespace quillon
