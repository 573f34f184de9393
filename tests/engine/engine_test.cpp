// The tone engine on its own: known answers for each derivation and stage, and the
// properties a host relies on (channels independent, in-place safe, state carried over).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/block.h"
#include "engine/engine.h"
#include "engine/noise.h"
#include "engine/section.h"
#include "engine/state.h"
#include "tests/support/bits.h"

namespace {

using quillon::BlockValues;
using quillon::channelLeft;  // the state keeps left/right pairs, indexed by channel last
using quillon::Engine;
using quillon::EngineState;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Engines built after the same srand draw the same noise seeds.
std::unique_ptr<Engine> seededEngine(unsigned seed = 7) {
    // The generator behind std::rand is shared by the whole process, so it is reseeded right
    // before each construction. Two engines made by consecutive calls with one seed therefore
    // start with equal noise, which the bit-for-bit comparisons below depend on.
    std::srand(seed);
    return std::make_unique<Engine>();
}

// A deterministic stereo test signal with a few near-silent stretches.
std::vector<double> testSignal(std::size_t frames, unsigned salt) {
    std::vector<double> v(frames);
    // The xorshift state must never be 0, since it would stay 0 for good; the small salts used
    // here cannot cancel the start value.
    std::uint32_t x = 2463534242u ^ salt;
    for (std::size_t i = 0; i < frames; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double noise = (static_cast<double>(x) / 4294967296.0 - 0.5) * 0.2;
        const double tone = 0.7 * std::sin(static_cast<double>(i) * (0.01 + 0.003 * salt));
        // The noise lies within 0.1 and the tone within 0.7, so the signal stays inside 0.8.
        // Frames 900 to 1199 of each 1200 are exactly zero, which brings in the engine's silence
        // guard; a signal of 900 frames or fewer has no such stretch.
        v[i] = (i / 300) % 4 == 3 ? 0.0 : tone + noise;
    }
    return v;
}

template <class Sample>
struct Stereo {
    std::vector<Sample> left, right;
    explicit Stereo(std::size_t frames, unsigned salt = 1) {
        // The right channel gets another salt, so it differs from the left in both noise and
        // pitch, and a mix-up of the channels would show.
        const auto l = testSignal(frames, salt), r = testSignal(frames, salt + 11);
        left.assign(l.begin(), l.end());
        right.assign(r.begin(), r.end());
    }
};

// Processes one stretch of the signal in place: the same pointers serve as inputs and outputs, and
// the sample type picks the float or the double path. Successive offsets feed a signal in blocks.
// The frame count goes through unchanged, so a test can also pass 0 or a negative one.
template <class Sample>
void run(Engine& e, Stereo<Sample>& io, std::size_t offset, int frames, float rate) {
    Sample* ptrs[2] = {io.left.data() + offset, io.right.data() + offset};
    if constexpr (std::is_same_v<Sample, float>)
        e.processReplacing(ptrs, ptrs, frames, rate);
    else
        e.processDoubleReplacing(ptrs, ptrs, frames, rate);
}

// The filter section on plain doubles, its rest formed as the engine forms it.
double section(double a, double x, double& main, double& delta) {
    return quillon::baseline::section(a, 1.0 - a, x, main, delta);
}

// At 0 the section ignores its input and keeps both memories, which is why the second call still
// starts from main 0.25. At 1 it returns the input, and delta becomes 3.0 - 0.25 = 2.75: the
// difference is taken from main as it was before this sample.
TEST(Section, KnownAnswersAtTheEnds) {
    double main = 0.25, delta = -0.125;
    EXPECT_EQ(section(0.0, 3.0, main, delta), 0.25);
    EXPECT_EQ(main, 0.25);
    EXPECT_EQ(delta, -0.125);

    EXPECT_EQ(section(1.0, 3.0, main, delta), 3.0);
    EXPECT_EQ(main, 3.0);
    EXPECT_EQ(delta, 3.0 - 0.25);
}

// A constant must come out unchanged in level, also for a coefficient above 1, where the rest is
// negative (1 - 1.5 = -0.5). The 20000 steps give the start from zero time to fade below the
// tolerance, even at 0.05.
TEST(Section, SettlesOnAConstantBelowTheGoldenRatio) {
    for (double a : {0.05, 0.5, 0.9, 1.5}) {
        double main = 0.0, delta = 0.0, y = 0.0;
        for (int i = 0; i < 20000; ++i) y = section(a, 0.75, main, delta);
        EXPECT_NEAR(y, 0.75, 1e-12) << "a = " << a;
    }
}

TEST(BlockPrologue, DefaultsAt44100) {
    EngineState s;
    const BlockValues b = quillon::beginBlock(s, quillon::ParameterValues{}, 44100.0f);
    EXPECT_EQ(b.overallScale, 1.0);
    EXPECT_EQ(b.stageCount, 5);
    EXPECT_EQ(s.speedPrev, 0.0002);
    EXPECT_NEAR(s.speedTarget, 0.3 * 0.3 * 0.3 * 0.3 * 0.5 + 0.0002, 1e-9);
    EXPECT_NEAR(b.highCutLength, 28.6, 0.05);
    EXPECT_NEAR(b.lowCutLength, 3.82, 0.005);
    EXPECT_EQ(b.highCutSections, 29);
    EXPECT_EQ(b.lowCutSections, 4);
    EXPECT_EQ(b.stageCoeff[0], 0.9);
    // Even bands are the square root of twice a tone control, such as sqrt(2 * 0.8) = 1.265. Odd
    // bands take the mean of their neighbours, (1.265 + 1.183) / 2 = 1.224, except the last, which
    // has no upper neighbour and copies band 8.
    const double gains[] = {1.265, 1.224, 1.183, 1.092, 1.0, 1.092, 1.183, 1.039, 0.894, 0.894};
    for (int k = 0; k < quillon::bandCount; ++k)
        EXPECT_NEAR(s.bandGain[k], gains[k], 0.0005) << "band " << k;
    EXPECT_EQ(s.bandGain[1], (s.bandGain[0] + s.bandGain[2]) * 0.5);
    EXPECT_EQ(s.bandGain[9], s.bandGain[8]);
}

// Speed target and stage coefficient both shrink as the rate grows. At 8000 Hz the scale is 8000 /
// 44100 = 0.1814, so 0.5 / 0.1814 + 0.0002 gives the raw target 2.757, and 0.9 / 0.1814 = 4.96 is
// held at maxStageCoeff. One state serves all three calls, because each hands its target on to the
// next.
TEST(BlockPrologue, SpeedTargetAndStageCoefficientAcrossRates) {
    quillon::ParameterValues p;
    p.speed = 1.0f;
    EngineState s;
    BlockValues b = quillon::beginBlock(s, p, 8000.0f);
    EXPECT_NEAR(b.overallScale, 0.1814, 0.0001);
    EXPECT_EQ(s.speedTarget, 1.0);  // raw target ~2.757 is held at 1
    EXPECT_EQ(b.stageCoeff[0], quillon::maxStageCoeff);

    b = quillon::beginBlock(s, p, 48000.0f);
    EXPECT_NEAR(b.overallScale, 48.0 / 44.1, 1e-9);
    // The previous speed is the target of the call before, after it was held at 1, not the raw
    // 2.757.
    EXPECT_EQ(s.speedPrev, 1.0);
    b = quillon::beginBlock(s, p, 96000.0f);
    // The scale at 96000 Hz is 2.177, and 0.9 / 2.177 = 0.413 lies below the limit, so the
    // division itself shows here.
    EXPECT_NEAR(b.stageCoeff[0], 0.413, 0.0005);
    EXPECT_EQ(b.stageCoeff[1], b.stageCoeff[0] * quillon::stageCoeffRatio);
}

// The count is 20 times the squared amount, cut down to a whole number: 0.5 gives 0.25 * 20 = 5.
// The square is taken in float, so the roots of 0.75 and 0.65 land on different sides of a whole
// number, 15 and just under 13. A negative amount counts like its positive twin. Infinity and NaN
// need their answer before the conversion to int, which is undefined for them.
TEST(BlockPrologue, PassCount) {
    const struct {
        float compression;
        int passes;
    } cases[] = {
        {std::sqrt(0.75f), 15},  // its float square rounds to exactly 0.75
        {std::sqrt(0.65f), 12},  // its float square rounds to just below 0.65
        {1.0f, 20},
        {0.5f, 5},
        {std::nextafter(std::sqrt(0.05f), 0.0f), 0},
        {0.0f, 0},
        {-1.0f, 20},
        {1.07f, quillon::bandRows},  // more passes than rows: held at the rows there are
        {std::numeric_limits<float>::infinity(), quillon::bandRows},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quillon::passCount(c.compression), c.passes) << "compression " << c.compression;
}

// A length is rounded up to whole sections, so 3.5 runs 4. The result stays within 0 to 37:
// negative lengths and NaN give 0, huge ones and infinity give 37. The limit has to apply before
// the conversion to int, which is undefined for values an int cannot hold.
TEST(BlockPrologue, SectionCount) {
    const struct {
        double length;
        int sections;
    } cases[] = {{3.0, 3},  {3.5, 4}, {19.0, 19}, {35.0, 35},  {0.0, 0},
                 {-2.0, 0}, {nan, 0}, {36.5, 37}, {1e300, 37}, {inf, 37}};
    for (const auto& c : cases)
        EXPECT_EQ(quillon::sectionCount(c.length), c.sections) << "length " << c.length;
}

// Pairs each odd rate with each odd parameter value, 36 cases in all. The counts say how many rows
// and sections of the fixed-size state are walked, so one outside these limits would reach past
// the arrays.
TEST(BlockPrologue, HostileRatesAndParametersKeepEveryCountInRange) {
    const float weird[] = {0.0f,
                           -44100.0f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           1e-30f,
                           1e30f};
    for (float rate : weird) {
        for (float value : weird) {
            quillon::ParameterValues p;
            p.compression = p.speakerHigh = p.speakerLow = value;
            // A fresh state for each pair, so that a speed left by one odd rate cannot influence
            // the next case.
            EngineState s;
            const BlockValues b = quillon::beginBlock(s, p, rate);
            EXPECT_GE(b.stageCount, 0);
            EXPECT_LE(b.stageCount, quillon::bandRows);
            EXPECT_GE(b.highCutSections, 0);
            EXPECT_LE(b.highCutSections, quillon::speakerSections);
            EXPECT_GE(b.lowCutSections, 0);
            EXPECT_LE(b.lowCutSections, quillon::speakerSections);
        }
    }
}

TEST(Noise, StepAndSeeds) {
    std::uint32_t x = 1;
    // Traced with the shifts used in testSignal: 1 becomes 1 ^ 8192 = 8193, the right shift by 17
    // adds nothing, and 8193 ^ 262176 = 270369. The step both returns the new value and stores it.
    EXPECT_EQ(quillon::noiseStep(x), 270369u);
    EXPECT_EQ(x, 270369u);
    // A seed is the negated draw, modulo 2^32; never 0 and never below 16386.
    for (unsigned seed : {1u, 2u, 12345u}) {
        std::srand(seed);
        const std::uint32_t first = static_cast<std::uint32_t>(std::rand());
        const std::uint32_t second = static_cast<std::uint32_t>(std::rand());
        // Seeding again makes seedNoise see the two draws just recorded. A draw of 5, for
        // instance, becomes the seed 4294967291.
        std::srand(seed);
        const std::uint32_t a = quillon::seedNoise(), b = quillon::seedNoise();
        // A draw of 0 is not used as a seed, so from there on the recorded draws no longer predict
        // the results. The comparison then falls back to the value itself, and only the lower
        // bound is checked.
        EXPECT_EQ(a, first == 0 ? a : 0u - first);
        EXPECT_EQ(b, first == 0 || second == 0 ? b : 0u - second);
        EXPECT_GE(a, 16386u);
        EXPECT_GE(b, 16386u);
    }
}

// The noise value is centred on 2147483647, which adds nothing, and scaled by the sample's
// exponent. The largest offset is 5.45e-8 at 0.75, more than half the float step of 2^-24
// (5.96e-8), so the result moves one step. At 1.0 both the offset and the step double. Infinities
// stay as they are, and 1e300 overflows to infinity in float.
TEST(Noise, DitherKnownAnswers) {
    const float top = static_cast<float>(2147483648.0 * 5.5e-36 * 0x1p62);
    const struct {
        double sample;
        std::uint32_t n;
        float expected;
    } cases[] = {
        {0.75, 2147483647u, 0.75f},
        {0.75, 4294967295u, 0.75f + 0x1p-24f},
        {0.75, 1u, 0.75f - 0x1p-24f},
        {1.0, 4294967295u, 1.0f + 0x1p-23f},
        {0.0, 4294967295u, top},
        {inf, 4294967295u, std::numeric_limits<float>::infinity()},
        {-inf, 1u, -std::numeric_limits<float>::infinity()},
        {1e300, 1u, std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(sameBits(quillon::ditheredFloat(c.sample, c.n), c.expected))
            << c.sample << " with " << c.n << " gave " << quillon::ditheredFloat(c.sample, c.n);
    EXPECT_NEAR(top, 5.45e-8, 0.01e-8);
    EXPECT_TRUE(std::isnan(quillon::ditheredFloat(nan, 4294967295u)));
    // Just below 1, the rounded value 1.0 sets the exponent, not the sample itself.
    EXPECT_EQ(quillon::floatExponent(1.0 - 1e-9), 1);
    // Zero counts as exponent 0, so silence gets the same dither size as samples from 0.5 up to 1.
    EXPECT_EQ(quillon::floatExponent(0.0), 0);
}

// Flushing starts strictly below the smallest normal value, which itself passes unchanged, as do
// zeros and infinities. The checks compare bits because 0.0 == -0.0 would hide a lost sign.
TEST(Noise, OutputBelowTheSmallestNormalIsWrittenAsZeroOfItsSign) {
    const float fmin = std::numeric_limits<float>::min();
    const double dmin = std::numeric_limits<double>::min();
    const float finf = std::numeric_limits<float>::infinity();
    for (const float v : {fmin, -fmin, 1.0f, -0.0f, 0.0f, finf, -finf})
        EXPECT_TRUE(sameBits(quillon::flushSubnormal(v), v)) << v;
    for (const double v : {dmin, -dmin, 1e-300, -0.0, inf})
        EXPECT_TRUE(sameBits(quillon::flushSubnormal(v), v)) << v;
    for (const float v :
         {std::nextafter(fmin, 0.0f), std::numeric_limits<float>::denorm_min(), 3e-39f})
        EXPECT_TRUE(sameBits(quillon::flushSubnormal(v), 0.0f) &&
                    sameBits(quillon::flushSubnormal(-v), -0.0f))
            << v;
    for (const double v : {std::nextafter(dmin, 0.0), 4.9e-324, 1e-310})
        EXPECT_TRUE(sameBits(quillon::flushSubnormal(v), 0.0) &&
                    sameBits(quillon::flushSubnormal(-v), -0.0))
            << v;
    EXPECT_TRUE(std::isnan(quillon::flushSubnormal(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(quillon::flushSubnormal(nan)));
}

// Inputs of magnitude below 1.18e-23 are replaced by noise * 1.18e-17, here 4.72e-8; the constant
// itself, of either sign, passes. The comparison must be made in double, since the same constant
// as a float is slightly smaller and would move the threshold. A NaN compares false and so passes
// through.
TEST(Noise, SilenceGuardThresholdIsStrictAndInDouble) {
    const std::uint32_t noise = 4000000000u;
    const double substitute = 4000000000.0 * 1.18e-17;
    const struct {
        double in;
        bool replaced;
    } cases[] = {
        {0.0, true},
        {-0.0, true},
        {1e-310, true},                          // subnormal
        {static_cast<double>(1.18e-23f), true},  // the float lies below the constant
        {std::nextafter(1.18e-23, 0.0), true},
        {1.18e-23, false},
        {-1.18e-23, false},
        {1e-20, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quillon::silenceGuard(c.in, noise), c.replaced ? substitute : c.in) << c.in;
    EXPECT_TRUE(std::isnan(quillon::silenceGuard(nan, noise)));
}

// The speaker chains through the engine: with "Compres" at 0 a sample goes straight to
// the saturator, so each chain's end of range gives an exact answer on the 64-bit path.
struct ChainRig {
    // Built before the constructor's body runs, so the three parameters are set on a finished
    // engine with known noise.
    std::unique_ptr<Engine> engine = seededEngine();
    ChainRig(float speakerLow, float speakerHigh) {
        engine->setParameter(quillon::paramCompression, 0.0f);
        engine->setParameter(quillon::paramSpeakerLow, speakerLow);
        engine->setParameter(quillon::paramSpeakerHigh, speakerHigh);
    }
    // The left channel's output; the right channel gets the same input.
    std::vector<double> run(const std::vector<double>& in) {
        // The outputs are separate from the input, so a test can compare each result with its
        // untouched input. At 44100 Hz the rate scale is 1, which keeps the chain lengths at their
        // plain values.
        std::vector<double> left(in.size()), right(in.size());
        const double* ins[2] = {in.data(), in.data()};
        double* outs[2] = {left.data(), right.data()};
        engine->processDoubleReplacing(ins, outs, static_cast<std::int32_t>(in.size()), 44100.0f);
        return left;
    }
    // A reference to the live state: a test plants section memories through it before run and
    // reads them back afterwards.
    EngineState& state() { return engine->state(); }
};

TEST(SpeakerChains, EndsOfTheirRange) {
    const std::vector<double> in = {0.5, -0.999, 0.25, 1e-7, 3.0};
    {
        // Low cut at 0: three still sections that return their mains; high cut at 1: exact.
        ChainRig rig(0.0f, 1.0f);
        // The low cut's length at 0 is 3, so each section's output is weighted 1/3 and subtracted
        // from the saturated sample. With coefficient 0 the sections return the planted mains
        // whatever the input. The expected value subtracts them one at a time in chain order,
        // because a regrouped sum could round differently.
        const double mains[3] = {0.3, 0.6, 0.9};
        for (int i = 0; i < 3; ++i) rig.state().speakerLowMain[i][channelLeft] = mains[i];
        const auto out = rig.run(in);
        const double w = 1.0 / 3.0;
        for (std::size_t k = 0; k < in.size(); ++k)
            EXPECT_EQ(out[k], ((std::sin(in[k]) - w * 0.3) - w * 0.6) - w * 0.9) << k;
        EXPECT_EQ(rig.state().speakerLowMain[0][channelLeft], 0.3);
    }
    {
        // High cut at 0: the result is section 2's main, which no longer changes.
        ChainRig rig(0.0f, 0.0f);
        // The length is again 3, so section 2 is the last, and its frozen main is what the chain
        // gives. The low cut, also still and with empty memories, subtracts nothing.
        rig.state().speakerHighMain[2][channelLeft] = -0.125;
        for (double v : rig.run(in)) EXPECT_EQ(v, -0.125);
    }
    {
        // Both at 1: 35 transparent high-cut sections, and a low cut that removes all.
        ChainRig rig(1.0f, 1.0f);
        // Both lengths are 32 + 3 = 35. Each low-cut section returns its input, and 35 shares of
        // 1/35 take away the whole signal except for rounding, hence the small tolerance.
        for (double v : rig.run(in)) EXPECT_NEAR(v, 0.0, 1e-15);
        EXPECT_NE(rig.state().speakerHighMain[34][channelLeft], 0.0);
        EXPECT_EQ(rig.state().speakerHighMain[35][channelLeft], 0.0);  // beyond the chain
    }
}

TEST(SpeakerChains, FractionalLengthRunsTheNextWholeNumberOfSections) {
    // speakerLow^4 * 32 + 3 is about 3.5 at 44100 Hz: four sections weighted 1/3.5 each,
    // so a constant settles at 1 - 4/3.5 = -1/7 of the saturated value.
    const float speakerLow = 0.35355339f;
    ChainRig rig(speakerLow, 1.0f);
    const double length = std::pow(static_cast<double>(speakerLow), 4.0) * 32.0 + 3.0;
    ASSERT_NEAR(length, 3.5, 1e-6);
    const auto out = rig.run(std::vector<double>(20000, 0.5));
    EXPECT_NEAR(out.back(), std::sin(0.5) * (1.0 - 4.0 / length), 1e-9);
    EXPECT_NEAR(out.back(), -std::sin(0.5) / 7.0, 1e-6);
    // Section index 3, the fourth, has run; index 4 has not been touched.
    EXPECT_NE(rig.state().speakerLowMain[3][channelLeft], 0.0);
    EXPECT_EQ(rig.state().speakerLowMain[4][channelLeft], 0.0);
}

// The store keeps values as given, even 1.5, without limiting them to 0 to 1. An index at or past
// the count is ignored when set and reads as 0, and the converted -1 stands for the largest
// possible index.
TEST(Engine, DefaultsAndParameterStore) {
    Engine e;
    const float defaults[] = {0.5f, 0.8f, 0.7f, 0.5f, 0.7f, 0.4f, 0.8f, 0.4f, 0.3f, 1.0f};
    for (std::size_t i = 0; i < quillon::paramCount; ++i) EXPECT_EQ(e.getParameter(i), defaults[i]);
    e.setParameter(3, 1.5f);
    EXPECT_EQ(e.getParameter(3), 1.5f);
    e.setParameter(10, 0.25f);
    e.setParameter(static_cast<std::size_t>(-1), 0.25f);
    EXPECT_EQ(e.getParameter(10), 0.0f);
    EXPECT_EQ(e.getParameter(static_cast<std::size_t>(-1)), 0.0f);
}

// Compression 0.25 gives 0.0625 * 20 = 1.25, cut to one pass. In a block of n frames, frame i
// gives the old speed the weight (n - 1 - i) / n: 0.75, 0.5, 0.25 and 0 for four frames. A single
// frame therefore runs fully at the target. Only the state is checked, so both channels may share
// one buffer.
TEST(Engine, SpeedRampWeights) {
    // One pass, so each frame adds its sampleSpeed to column 0's phase exactly once.
    auto e = seededEngine();
    e->setParameter(quillon::paramCompression, 0.25f);
    e->setParameter(quillon::paramSpeed, 0.9f);
    float buf[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    float* io[2] = {buf, buf};

    e->state().windowPhase[0][channelLeft] = 0.0;
    e->processReplacing(io, io, 1, 44100.0f);
    EXPECT_EQ(e->state().windowPhase[0][channelLeft], e->state().speedTarget);

    e->setParameter(quillon::paramSpeed, 0.6f);
    e->state().windowPhase[0][channelLeft] = 0.0;
    e->processReplacing(io, io, 4, 44100.0f);
    const double prev = e->state().speedPrev, target = e->state().speedTarget;
    // With equal speeds any weights would give the same sum, and the ramp would go unchecked.
    ASSERT_NE(prev, target);
    double phase = 0.0;
    // Summed in frame order and in this exact form, because the comparison below is for equality
    // and another grouping could round differently.
    for (double w : {0.75, 0.5, 0.25, 0.0}) phase = phase + ((1.0 - w) * target + w * prev);
    EXPECT_EQ(e->state().windowPhase[0][channelLeft], phase);
}

// A block without frames still starts a block: the old target becomes the previous speed and a new
// target is set. On the second round, with -5 frames, the target was already the new one, so both
// speeds are equal.
TEST(Engine, EmptyBlockMovesOnlyTheRamp) {
    auto e = seededEngine();
    Stereo<float> io(64);
    run(*e, io, 0, 64, 44100.0f);
    const double oldTarget = e->state().speedTarget;
    e->setParameter(quillon::paramSpeed, 0.9f);
    const auto before = std::make_unique<EngineState>(e->state());
    for (int frames : {0, -5}) {
        run(*e, io, 0, frames, 44100.0f);
        EngineState after = e->state();
        EXPECT_EQ(after.speedPrev, frames == 0 ? oldTarget : after.speedTarget);
        // The two ramp values are put back to the earlier ones, so that the byte comparison covers
        // everything else in the state, noise included.
        after.speedPrev = before->speedPrev;
        after.speedTarget = before->speedTarget;
        EXPECT_EQ(std::memcmp(&after, before.get(), sizeof after), 0) << frames;
    }
    EXPECT_NEAR(e->state().speedTarget, std::pow(0.9, 4.0) * 0.5 + 0.0002, 1e-7);
}

// Zero passes must leave the bands' memories and window phases untouched. The changed low-cut
// memories show that audio still went through the rest of the engine.
TEST(Engine, NoneCompressionLeavesTheCompressorStill) {
    auto e = seededEngine();
    Stereo<double> io(256);
    run(*e, io, 0, 128, 44100.0f);
    const auto before = std::make_unique<EngineState>(e->state());
    e->setParameter(quillon::paramCompression, 0.0f);
    run(*e, io, 128, 128, 44100.0f);
    EXPECT_EQ(std::memcmp(e->state().bandMain, before->bandMain, sizeof before->bandMain), 0);
    EXPECT_EQ(std::memcmp(e->state().windowPhase, before->windowPhase, sizeof before->windowPhase),
              0);
    EXPECT_NE(std::memcmp(e->state().speakerLowMain, before->speakerLowMain,
                          sizeof before->speakerLowMain),
              0);
}

// The noise steps once per frame and channel, neither per block nor only when a sample is silent.
// Two blocks of 100 and one of 200 must therefore end on the same values as 200 steps by hand.
TEST(Engine, NoiseAdvancesOncePerFrameWhateverTheBlocks) {
    auto a = seededEngine(), b = seededEngine();
    Stereo<float> ioA(200), ioB(200);
    std::uint32_t left = a->state().noiseL, right = a->state().noiseR;
    run(*a, ioA, 0, 100, 44100.0f);
    run(*a, ioA, 100, 100, 44100.0f);
    run(*b, ioB, 0, 200, 44100.0f);
    for (int i = 0; i < 200; ++i) {
        quillon::noiseStep(left);
        quillon::noiseStep(right);
    }
    EXPECT_EQ(a->state().noiseL, left);
    EXPECT_EQ(a->state().noiseR, right);
    EXPECT_EQ(b->state().noiseL, left);
    EXPECT_EQ(b->state().noiseR, right);
}

TEST(Engine, SilentFramesTakeSuccessiveNoiseValues) {
    auto e = seededEngine();
    e->setParameter(quillon::paramCompression, 0.25f);  // one pass
    std::uint32_t n = e->state().noiseL;
    double in[2] = {0.0, 0.0}, out[2];
    const double* ins[2] = {in, in};
    double* outs[2] = {out, out + 1};
    // One frame at a time, so the section's memories can be read between two samples.
    e->processDoubleReplacing(ins, outs, 1, 44100.0f);
    // The first section of pass 0 saw the seed: delta = a * (x - 0), x = seed * 1.18e-17.
    EXPECT_EQ(e->state().bandDelta[0][0][0][channelLeft],
              0.9 * (static_cast<double>(n) * 1.18e-17));
    quillon::noiseStep(n);
    // Both memories are copied now because the next block overwrites them. They enter the second
    // answer as the old delta and the old main.
    const double d0 = e->state().bandDelta[0][0][0][channelLeft],
                 m0 = e->state().bandMain[0][0][0][channelLeft];
    e->processDoubleReplacing(ins, outs, 1, 44100.0f);
    // The rest is written as 1.0 - 0.9 because that differs from the literal 0.1 in its last bits,
    // and the comparison is exact.
    EXPECT_EQ(e->state().bandDelta[0][0][0][channelLeft],
              (1.0 - 0.9) * d0 + 0.9 * (static_cast<double>(n) * 1.18e-17 - m0));
}

// Two equal engines get the same left and different right input; any influence of the right
// channel would change the left bits. Full compression runs 20 passes, and the 1500 frames include
// a silent stretch, so the guard's noise is covered as well.
template <class Sample>
void checkChannelsIndependent() {
    auto a = seededEngine(), b = seededEngine();
    a->setParameter(quillon::paramCompression, 1.0f);
    b->setParameter(quillon::paramCompression, 1.0f);
    Stereo<Sample> ioA(1500, 3), ioB(1500, 3);
    const auto other = testSignal(1500, 99);
    ioB.right.assign(other.begin(), other.end());
    for (std::size_t at = 0; at < 1500; at += 500) {
        run(*a, ioA, at, 500, 48000.0f);
        run(*b, ioB, at, 500, 48000.0f);
    }
    EXPECT_TRUE(sameBits(ioA.left, ioB.left));
}

TEST(Engine, LeftOutputIgnoresRightInput) {
    checkChannelsIndependent<float>();
    checkChannelsIndependent<double>();
}

// Three engines with equal seeds process the same signal into separate, identical and swapped
// buffers. The swapped case holds only if both input samples of a frame are read before either
// output is written, so the left result is found in cross.right.
template <class Sample>
void checkInPlace() {
    const Stereo<Sample> source(700, 5);
    auto separate = seededEngine(), same = seededEngine(), crossed = seededEngine();
    std::vector<Sample> outL(700), outR(700);
    const Sample* in[2] = {source.left.data(), source.right.data()};
    Sample* out[2] = {outL.data(), outR.data()};
    // In place, and crossed: outputs[0] is inputs[1] and outputs[1] is inputs[0].
    Stereo<Sample> inPlace = source, cross = source;
    Sample* io[2] = {inPlace.left.data(), inPlace.right.data()};
    Sample* crossIn[2] = {cross.left.data(), cross.right.data()};
    Sample* crossOut[2] = {cross.right.data(), cross.left.data()};
    if constexpr (std::is_same_v<Sample, float>) {
        separate->processReplacing(in, out, 700, 44100.0f);
        same->processReplacing(io, io, 700, 44100.0f);
        crossed->processReplacing(crossIn, crossOut, 700, 44100.0f);
    } else {
        separate->processDoubleReplacing(in, out, 700, 44100.0f);
        same->processDoubleReplacing(io, io, 700, 44100.0f);
        crossed->processDoubleReplacing(crossIn, crossOut, 700, 44100.0f);
    }
    EXPECT_TRUE(sameBits(inPlace.left, outL));
    EXPECT_TRUE(sameBits(inPlace.right, outR));
    EXPECT_TRUE(sameBits(cross.right, outL));
    EXPECT_TRUE(sameBits(cross.left, outR));
}

TEST(Engine, InPlaceAndCrossedBuffersEqualSeparateOnes) {
    checkInPlace<float>();
    checkInPlace<double>();
}

TEST(Engine, StateCarriesOverPathSwitchesAndRateChanges) {
    // The dither only touches the output, so a float block leaves the same memories as a
    // double block: what follows must match bit for bit, and differ from a fresh start.
    auto floatFirst = seededEngine(), doubleFirst = seededEngine(), fresh = seededEngine();
    Stereo<float> f(800, 2);
    Stereo<double> d1(800, 2);
    // The doubles are replaced by the already rounded floats, since the unrounded ones would
    // differ from the start. The copies d2 and d3 must follow this step and come before any
    // in-place run.
    d1.left.assign(f.left.begin(), f.left.end());  // the same values on both paths
    d1.right.assign(f.right.begin(), f.right.end());
    Stereo<double> d2 = d1, d3 = d1;
    run(*floatFirst, f, 0, 400, 44100.0f);
    run(*doubleFirst, d1, 0, 400, 44100.0f);
    run(*floatFirst, d2, 400, 400, 96000.0f);
    run(*doubleFirst, d1, 400, 400, 96000.0f);
    run(*fresh, d3, 400, 400, 96000.0f);
    EXPECT_TRUE(sameBits(std::vector<double>(d2.left.begin() + 400, d2.left.end()),
                         std::vector<double>(d1.left.begin() + 400, d1.left.end())));
    // The fresh engine skipped the first 400 frames, so a difference at frame 500 shows that the
    // memories really matter in this comparison.
    EXPECT_NE(d3.left[500], d1.left[500]);
}

TEST(Engine, OutputGainAndDitherOnSilence) {
    auto e = seededEngine();
    e->setParameter(quillon::paramOutput, 0.0f);
    Stereo<float> io(256);
    run(*e, io, 0, 256, 44100.0f);
    // Zero gain leaves only the dither: tiny, not exactly zero.
    int nonZero = 0;
    // With the sample at 0 the dither is at most 5.45e-8, just under the limit. Some values may be
    // 0, so only more than 200 of the 256 must differ from it. The double path adds no dither and
    // must give exact zeros.
    for (float v : io.left) {
        EXPECT_LE(std::fabs(v), 5.5e-8f);
        nonZero += v != 0.0f;
    }
    EXPECT_GT(nonZero, 200);
    Stereo<double> dio(256);
    run(*e, dio, 0, 256, 44100.0f);
    for (double v : dio.left) EXPECT_EQ(v, 0.0);
}

// A value a host should never send (NaN or an infinity, from a chunk, a host's setParameter
// or a format's value) is processed as that parameter's default, bit for bit, and read
// back as given.
TEST(Engine, NonFiniteParameterProcessesAsItsDefault) {
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < quillon::paramCount; ++i)
        for (const float bad : {fnan, finf, -finf}) {
            SCOPED_TRACE("parameter " + std::to_string(i) + " = " + std::to_string(bad));
            auto withBad = seededEngine(3), withDefault = seededEngine(3);
            // Away from the defaults, so that the default the bad value falls back to shows.
            for (std::size_t j = 0; j < quillon::paramCount; ++j) {
                // The values run from 0.15 to 0.78, and none equals its parameter's default, so
                // falling back to the wrong value or ignoring the set would be heard in the
                // output.
                withBad->setParameter(j, 0.15f + 0.07f * static_cast<float>(j));
                withDefault->setParameter(j, 0.15f + 0.07f * static_cast<float>(j));
            }
            withBad->setParameter(i, bad);
            withDefault->setParameter(i, quillon::paramTable[i].defaultValue);
            Stereo<float> a(700), b(700);
            Stereo<double> c(700), d(700);
            run(*withBad, a, 0, 700, 48000.0f);
            run(*withDefault, b, 0, 700, 48000.0f);
            // The double run continues from the state the float run left, so a bad value that had
            // entered the memories would show here too.
            run(*withBad, c, 0, 700, 96000.0f);
            run(*withDefault, d, 0, 700, 96000.0f);
            EXPECT_TRUE(sameBits(a.left, b.left));
            EXPECT_TRUE(sameBits(a.right, b.right));
            EXPECT_TRUE(sameBits(c.left, d.left));
            EXPECT_TRUE(sameBits(c.right, d.right));
            // Compared by bits, because a NaN is not equal to itself.
            EXPECT_TRUE(sameBits(withBad->getParameter(i), bad));
            if (HasFatalFailure()) return;
        }
}

// Where the high cut's coefficient is tiny (HSpeakr 0.08 at 384 kHz: 0.08^8.7, about 3e-10)
// the output sinks far below the smallest normal float; none of it is written subnormal,
// on either path.
TEST(Engine, NoSubnormalReachesTheOutput) {
    auto e = seededEngine();
    e->setParameter(quillon::paramSpeakerHigh, 0.08f);
    Stereo<float> f(8192);
    Stereo<double> d(8192, 5);
    for (double& v : d.left) v *= 1e-280;  // the double path far down too
    for (double& v : d.right) v *= 1e-280;
    int zeros = 0;
    for (std::size_t at = 0; at < 8192; at += 512) run(*e, f, at, 512, 384000.0f);
    for (std::size_t at = 0; at < 8192; at += 512) run(*e, d, at, 512, 384000.0f);
    for (const auto* channel : {&f.left, &f.right})
        for (float v : *channel) {
            // The kind of number is checked rather than its size: zero and normal values are
            // allowed, only subnormal ones are not.
            ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << v;
            zeros += v == 0.0f;
        }
    for (const auto* channel : {&d.left, &d.right})
        for (double v : *channel) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << v;
    // Enough exact zeros on the float path prove that the signal did sink low enough to need
    // flushing; otherwise the checks above would pass without testing anything.
    EXPECT_GT(zeros, 1000) << "the case no longer sinks below the float range";
}

}  // namespace
