// The production engine against the literal one, byte for byte, over randomized runs:
// parameters including 0 and 1, rates from 26.5 kHz to 192 kHz, block sizes from 0 to
// 4096 changing from block to block, switches between the float and double paths, and
// silent, tiny, loud and non-finite input. Every lane set this processor runs takes the
// same blocks beside the one literal engine (the wider ones forced down to each narrower
// one in turn). Every case prints its seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/reference_engine.h"

namespace {

using quillon::Engine;
using quillon::LaneSet;
using Reference = quillon::reference::Engine;
using ReferenceParameters = quillon::reference::Parameters;

// A parameter value: often one of the ends, otherwise uniform in 0..1.
float drawParameter(std::mt19937& rng) {
    // Draws 0 and 1 give the two ends, one time in six each; 2 to 5 fall through to the uniform
    // draw, which takes further numbers from the generator.
    switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
    case 0: return 0.0f;
    case 1: return 1.0f;
    default: return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    }
}

// All ten values are drawn even when heavy then overwrites three of them with 1, so a seed uses up
// the same random numbers with or without heavy.
ReferenceParameters drawParameters(std::mt19937& rng, bool heavy) {
    ReferenceParameters p;
    // The order decides which draw lands in which parameter, so reordering the list changes what
    // every seed produces.
    float* fields[] = {&p.compression, &p.presence,    &p.high,       &p.mid,   &p.low,
                       &p.sub,         &p.speakerHigh, &p.speakerLow, &p.speed, &p.output};
    for (float* field : fields) *field = drawParameter(rng);
    if (heavy) p.compression = p.speakerHigh = p.speakerLow = 1.0f;
    return p;
}

// The position in the array is the engine's parameter index, so the order must follow the engine's
// numbering, and paramCount must not exceed the ten values listed. The literal engine needs no
// such step: it receives its parameters with each block.
void apply(Engine& e, const ReferenceParameters& p) {
    const float values[] = {p.compression, p.presence,    p.high,       p.mid,   p.low,
                            p.sub,         p.speakerHigh, p.speakerLow, p.speed, p.output};
    for (std::size_t i = 0; i < quillon::paramCount; ++i) e.setParameter(i, values[i]);
}

// The enumerators' numbers appear in the failure trace as "signals", so 0 there means silent and 4
// non-finite.
enum class Signal { silent, tiny, loud, music, nonFinite };

// Out of twenty picks, three each go to silent, tiny and loud, one to nonFinite and the remaining
// ten to music. The order of the tests matters, as each threshold relies on the earlier ones
// having returned.
Signal drawSignal(std::mt19937& rng) {
    const int pick = std::uniform_int_distribution<int>(0, 19)(rng);
    if (pick < 3) return Signal::silent;
    if (pick < 6) return Signal::tiny;
    if (pick < 9) return Signal::loud;
    if (pick < 10) return Signal::nonFinite;
    return Signal::music;
}

// Only music uses the phase. The kinds take different numbers of random draws per sample, so
// changing one kind shifts everything drawn after it in the same run.
double drawSample(std::mt19937& rng, Signal signal, double phase) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    switch (signal) {
    // About half the samples are exact zeros and the rest are at most 1e-30 in size, which a float
    // still holds as a normal number.
    case Signal::silent: return unit(rng) < 0.0 ? 0.0 : 1e-30 * unit(rng);
    case Signal::tiny: return 1e-6 * unit(rng);
    case Signal::loud: return 8.0 * unit(rng);
    case Signal::nonFinite: {
        // About two samples in a hundred are non-finite, so a 350-frame block carries around
        // seven. The infinity is always positive.
        const int pick = std::uniform_int_distribution<int>(0, 99)(rng);
        if (pick == 0) return std::numeric_limits<double>::quiet_NaN();
        if (pick == 1) return std::numeric_limits<double>::infinity();
        return 0.5 * unit(rng);
    }
    case Signal::music: break;
    }
    return 0.6 * std::sin(phase) + 0.2 * std::sin(phase * 7.3) + 0.05 * unit(rng);
}

// Byte for byte, except that any NaN equals any NaN: which NaN an operation returns when
// several meet (and so its sign) follows the compiler's operand order, not the arithmetic.
template <class Sample>
bool same(Sample a, Sample b) {
    // The bytes are compared first because == would let +0 pass for -0; the NaN test then admits
    // NaNs whose bits differ.
    return std::memcmp(&a, &b, sizeof(Sample)) == 0 || (std::isnan(a) && std::isnan(b));
}

// The first frame that differs, with both values, or an empty text.
template <class Sample>
std::string firstDifference(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    // The loop runs to the length of a, so b must be at least as long. Hexfloat prints the values
    // exactly, where rounded decimals could show two different values as equal.
    for (std::size_t f = 0; f < a.size(); ++f) {
        if (same(a[f], b[f])) continue;
        std::ostringstream text;
        text << "frame " << f << ": " << std::hexfloat << a[f] << " (production) vs " << b[f]
             << " (literal)";
        return text.str();
    }
    return {};
}

// One production engine in each lane set this processor runs, all from the same seeds.
std::vector<std::unique_ptr<Engine>> everyLaneSet() {
    std::vector<std::unique_ptr<Engine>> engines;
    const quillon::LaneSetList runnable = quillon::runnableLaneSets();
    for (int i = 0; i < runnable.count; ++i) {
        engines.push_back(std::make_unique<Engine>(runnable.sets[i]));
        // Confirms that the engine really took the lane set it was given; otherwise a set could be
        // listed as compared without having run.
        EXPECT_EQ(engines.back()->lanes(), runnable.sets[i]);
        // The first engine assigns its seeds to itself and each later one takes them over. Without
        // this the noise, and so the output, could differ between engines for no arithmetic
        // reason.
        engines.back()->state().noiseL = engines.front()->state().noiseL;
        engines.back()->state().noiseR = engines.front()->state().noiseR;
    }
    return engines;
}

// Copies only the noise seeds, so it belongs before the first block, while the engine's other
// memories are still as constructed.
std::unique_ptr<Reference> literalBeside(const Engine& e) {
    auto literal = std::make_unique<Reference>();
    literal->left.noise = e.state().noiseL;
    literal->right.noise = e.state().noiseR;
    return literal;
}

template <class Sample>
void process(Engine& e, const Sample* const* in, Sample* const* out, int frames, float rate) {
    // The branch must be chosen at compile time: the two entry points take different sample types,
    // so the other call would not compile for this Sample.
    if constexpr (std::is_same_v<Sample, float>)
        e.processReplacing(in, out, frames, rate);
    else
        e.processDoubleReplacing(in, out, frames, rate);
}

// One block through the literal engine and every production one, compared byte for byte.
template <class Sample>
void compareBlock(std::vector<std::unique_ptr<Engine>>& engines, Reference& literal,
                  const std::vector<double>& inL, const std::vector<double>& inR,
                  const ReferenceParameters& p, float rate) {
    // The left input sets the frame count, so the right one must be just as long. Parameters must
    // already have been applied to the production engines; p reaches only the literal one here.
    const int frames = static_cast<int>(inL.size());
    std::vector<Sample> sl(inL.begin(), inL.end()), sr(inR.begin(), inR.end());
    std::vector<Sample> bl(frames), br(frames);
    const Sample* in[] = {sl.data(), sr.data()};
    Sample* outB[] = {bl.data(), br.data()};
    // The literal engine runs once, outside the loop, because each run advances its memories. Its
    // single result then serves as the yardstick for every lane set.
    literal.process(in, outB, frames, p, rate);
    for (auto& e : engines) {
        SCOPED_TRACE(quillon::laneSetName(e->lanes()));
        std::vector<Sample> al(frames), ar(frames);
        Sample* outA[] = {al.data(), ar.data()};
        process(*e, in, outA, frames, rate);
        // A failed ASSERT leaves only this function, skipping the remaining lane sets; the caller
        // has to check for the failure itself.
        ASSERT_EQ(firstDifference(al, bl), "") << "left";
        ASSERT_EQ(firstDifference(ar, br), "") << "right";
        ASSERT_EQ(e->state().noiseL, literal.left.noise);
        ASSERT_EQ(e->state().noiseR, literal.right.noise);
    }
}

// The memories as well, channel by channel.
void compareMemories(const Engine& e, const Reference& literal) {
    SCOPED_TRACE(quillon::laneSetName(e.lanes()));
    const auto& s = e.state();
    const quillon::reference::Channel* channels[] = {&literal.left, &literal.right};
    for (int ch = 0; ch < quillon::channelCount; ++ch) {
        const auto& c = *channels[ch];
        SCOPED_TRACE(::testing::Message() << "channel " << ch);
        // The engine stores band rows in pairs with the channel as the last index, so the literal
        // row 5 is found at pair 2, half 1. EXPECT lets the loops go on and report every memory
        // that differs.
        for (int r = 0; r < quillon::bandRows; ++r)
            for (int k = 0; k < quillon::bandColumns; ++k) {
                EXPECT_TRUE(same(s.bandMain[r / 2][k][r % 2][ch], c.bandMain[r][k]))
                    << r << ' ' << k;
                EXPECT_TRUE(same(s.bandDelta[r / 2][k][r % 2][ch], c.bandDelta[r][k]))
                    << r << ' ' << k;
            }
        for (int i = 0; i < quillon::speakerSections; ++i) {
            EXPECT_TRUE(same(s.speakerLowMain[i][ch], c.speakerLowMain[i])) << i;
            EXPECT_TRUE(same(s.speakerLowDelta[i][ch], c.speakerLowDelta[i])) << i;
            EXPECT_TRUE(same(s.speakerHighMain[i][ch], c.speakerHighMain[i])) << i;
            EXPECT_TRUE(same(s.speakerHighDelta[i][ch], c.speakerHighDelta[i])) << i;
        }
        for (int k = 0; k < quillon::windowColumns; ++k) {
            EXPECT_TRUE(same(s.windowNew[k][ch], c.windowNew[k])) << k;
            EXPECT_TRUE(same(s.windowMid[k][ch], c.windowMid[k])) << k;
            EXPECT_TRUE(same(s.windowOld[k][ch], c.windowOld[k])) << k;
            EXPECT_TRUE(same(s.windowSum[k][ch], c.windowSum[k])) << k;
            EXPECT_TRUE(same(s.windowPhase[k][ch], c.windowPhase[k])) << k;
        }
    }
    // The speed values are shared by both channels, hence outside the loop. They are compared with
    // plain equality, so a NaN here would fail even if both sides held one.
    EXPECT_EQ(s.speedPrev, literal.speedPrev);
    EXPECT_EQ(s.speedTarget, literal.speedTarget);
}

// One randomized run: a sequence of blocks through every engine from the same seeds.
void runCase(std::uint32_t seed, int blocks, bool heavy) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << (heavy ? " (heavy)" : ""));
    // The generator's own sequence is fixed by the standard but the distributions' results are
    // not, so a seed is sure to repeat its run only with the same standard library.
    std::mt19937 rng(seed);
    auto engines = everyLaneSet();
    auto literal = literalBeside(*engines.front());

    const float rates[] = {26500.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
    double phase = 0.0;
    ReferenceParameters p = drawParameters(rng, heavy);
    for (int block = 0; block < blocks; ++block) {
        // Parameters change in about one block out of four and otherwise carry over, so runs
        // contain both settled stretches and jumps.
        if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) p = drawParameters(rng, heavy);
        for (auto& e : engines) apply(*e, p);
        // One block in five gets an arbitrary rate within the range, the others one of the seven
        // listed, so the rate usually changes between blocks while the memories carry on.
        const float rate = std::uniform_int_distribution<int>(0, 4)(rng) == 0
                               ? std::uniform_real_distribution<float>(26500.0f, 192000.0f)(rng)
                               : rates[std::uniform_int_distribution<int>(0, 6)(rng)];
        const int pickSize = std::uniform_int_distribution<int>(0, 9)(rng);
        // One block in ten is empty, one in ten is a single frame, one in ten may reach 4096
        // frames, and the rest have 2 to 700.
        const int frames = pickSize == 0   ? 0
                           : pickSize == 1 ? std::uniform_int_distribution<int>(1, 4096)(rng)
                           : pickSize == 2 ? 1
                                           : std::uniform_int_distribution<int>(2, 700)(rng);
        const Signal signalL = drawSignal(rng);
        // Half the time the right channel shares the left one's kind, though its samples are still
        // drawn separately. Otherwise one channel can be silent or non-finite beside an ordinary
        // one.
        const Signal signalR =
            std::uniform_int_distribution<int>(0, 1)(rng) ? signalL : drawSignal(rng);
        std::vector<double> inL(frames), inR(frames);
        for (int f = 0; f < frames; ++f) {
            // The phase runs on across blocks and through other signal kinds, so music does not
            // restart at a block boundary.
            phase += 0.031;
            inL[f] = drawSample(rng, signalL, phase);
            inR[f] = drawSample(rng, signalR, phase * 1.01);
        }
        const bool floatPath = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
        SCOPED_TRACE(::testing::Message()
                     << "block " << block << ", " << frames << " frames at " << rate << " Hz, "
                     << (floatPath ? "float" : "double") << ", parameters " << p.compression << ' '
                     << p.presence << ' ' << p.high << ' ' << p.mid << ' ' << p.low << ' ' << p.sub
                     << ' ' << p.speakerHigh << ' ' << p.speakerLow << ' ' << p.speed << ' '
                     << p.output << ", signals " << static_cast<int>(signalL) << ' '
                     << static_cast<int>(signalR));
        if (floatPath)
            compareBlock<float>(engines, *literal, inL, inR, p, rate);
        else
            compareBlock<double>(engines, *literal, inL, inR, p, rate);
        // The failure flag holds for the whole test, so once a seed has failed, each later seed
        // stops after its first block.
        if (::testing::Test::HasFatalFailure()) return;
    }
    for (const auto& e : engines) compareMemories(*e, *literal);
}

TEST(ProductionMatchesLiteral, RandomRuns) {
    std::string compared;
    // These engines are built only for their names, which go to the log and the test report to
    // show what this machine actually covered.
    for (const auto& e : everyLaneSet())
        compared += std::string(" ") + quillon::laneSetName(e->lanes());
    std::printf("[   NOTE   ] lane sets compared:%s\n", compared.c_str());
    RecordProperty("lanes", compared);
    for (std::uint32_t seed = 1; seed <= 40; ++seed) runCase(seed, 12, false);
}

TEST(ProductionMatchesLiteral, HeaviestSettings) {
    for (std::uint32_t seed = 1001; seed <= 1006; ++seed) runCase(seed, 8, true);
}

// A column phase written from outside takes the plain pass-by-pass route; it must
// agree as well.
TEST(ProductionMatchesLiteral, PhasesOutOfStep) {
    auto engines = everyLaneSet();
    auto literal = literalBeside(*engines.front());
    // Only one column of the left channel moves, which puts it out of step with the other columns
    // and with the right channel. The literal engine must get the same value.
    for (auto& e : engines) e->state().windowPhase[3][quillon::channelLeft] = 0.25;
    literal->left.windowPhase[3] = 0.25;
    std::vector<double> inL(900), inR(900);
    for (int f = 0; f < 900; ++f) inL[f] = inR[f] = 0.4 * std::sin(0.05 * f);
    // No parameters are applied to the engines here, so the comparison relies on their initial
    // settings matching a default ReferenceParameters.
    compareBlock<double>(engines, *literal, inL, inR, ReferenceParameters{}, 44100.0f);
}

// Windows written from outside, with the phase mid-window so that long runs pass before
// the next close: levels whose totals stay below 100 (0.5: 20 passes × 9 × 0.5 = 90),
// cross it within a frame (0.6), or lie far below the normal range. Twenty passes at
// the slowest speed.
TEST(ProductionMatchesLiteral, WindowsWrittenFromOutside) {
    // By the same count, 0.6 reaches 20 × 9 × 0.6 = 108, and 4.0 passes 100 in the third pass (3 ×
    // 9 × 4 = 108).
    for (const double window : {0.5, 0.6, 4.0, 0x1p-1000}) {
        SCOPED_TRACE(::testing::Message() << "windows " << window);
        auto engines = everyLaneSet();
        auto literal = literalBeside(*engines.front());
        quillon::reference::Channel* channels[] = {&literal->left, &literal->right};
        for (int ch = 0; ch < quillon::channelCount; ++ch) {
            // Old, middle and new windows and the phase are written alike on both sides; the
            // running sums keep their initial values.
            for (int k = 0; k < quillon::bandStages; ++k) {
                channels[ch]->windowOld[k] = channels[ch]->windowMid[k] = window;
                channels[ch]->windowNew[k] = window;
                channels[ch]->windowPhase[k] = 0.5;
                for (auto& e : engines) {
                    e->state().windowOld[k][ch] = e->state().windowMid[k][ch] = window;
                    e->state().windowNew[k][ch] = window;
                    e->state().windowPhase[k][ch] = 0.5;
                }
            }
        }
        ReferenceParameters p;
        p.compression = 1.0f;
        p.speed = 0.0f;
        for (auto& e : engines) apply(*e, p);
        constexpr int frames = 600;
        std::vector<double> inL(frames), inR(frames);
        for (int f = 0; f < frames; ++f) {
            inL[f] = 0.4 * std::sin(0.05 * f);
            inR[f] = 0.3 * std::sin(0.07 * f);
        }
        compareBlock<double>(engines, *literal, inL, inR, p, 44100.0f);
    }
}

}  // namespace
