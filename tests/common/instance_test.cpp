// The instance layer every shell stands on: its block rules against the engine driven
// directly, the state's changed flag, the stream helpers and the creation guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "formats/common/boundary.h"
#include "formats/common/instance.h"
#include "tests/support/bits.h"

namespace {

using quillon::Engine;
using quillon::Instance;

template <class Sample>
struct Stereo {
    explicit Stereo(std::size_t frames, Sample value = Sample(0))
        : left(frames, value), right(frames, value) {}
    std::vector<Sample> left, right;
    // Points into the two vectors, so it must be declared after them. A copied Stereo would still
    // point at the original's samples.
    Sample* channels[2] = {left.data(), right.data()};
};

// An instance and an engine that drew the same seeds.
struct Pair {
    Pair() {
        // Making either object draws from rand(), so the sequence is rewound before each. Without
        // the second srand the engine would get later numbers, and its output could not be
        // compared bit for bit.
        std::srand(7);
        instance = std::make_unique<Instance>();
        std::srand(7);
        engine = std::make_unique<Engine>();
    }
    std::unique_ptr<Instance> instance;
    std::unique_ptr<Engine> engine;
};

TEST(Instance, RunsAtTheDefaultRateUntilToldAndStoresDoublesAsSingles) {
    Instance instance;
    EXPECT_EQ(instance.sampleRate(), 44100.0f);
    // Floats near 48000 lie 1/256 apart, so the extra 0.000001 vanishes when the rate is stored as
    // a single.
    instance.setSampleRate(48000.000001);
    EXPECT_EQ(instance.sampleRate(), 48000.0f);
    instance.setValue(3, 0.1);
    EXPECT_TRUE(sameBits(instance.value(3), 0.1f));
    // One past the last index, 9: the write has no effect and the read answers 0.
    instance.setValue(10, 0.5f);  // ignored
    EXPECT_EQ(instance.value(10), 0.0f);
}

TEST(Instance, BlocksAreTheEnginesWithTheRulesForEmptyBlocksAndMissingBuffers) {
    Pair p;
    p.instance->setSampleRate(96000.0f);
    Stereo<float> a(300, 0.25f), b(300, 0.25f);
    // An empty block needs no buffers and moves the ramp as the engine's does.
    EXPECT_TRUE(p.instance->process<float>(nullptr, nullptr, 0));
    // The engine gets the same empty block, as both must have moved their ramps equally for the
    // comparison below to hold.
    p.engine->processReplacing(a.channels, a.channels, 0, 96000.0f);
    // Missing outputs: refused, nothing moves; a shell can ask first.
    float* half[2] = {b.channels[0], nullptr};
    // One null channel is enough to refuse a block that has frames; with 0 frames the pointers
    // don't matter.
    EXPECT_FALSE(Instance::canProcess(half, 300));
    EXPECT_TRUE(Instance::canProcess(half, 0));
    EXPECT_TRUE(Instance::canProcess(b.channels, 300));
    // The two refused calls have no counterpart on the engine. Had either advanced the instance or
    // written to the left channel, which is also the next block's input, the comparison after the
    // real block would show it.
    EXPECT_FALSE(p.instance->process<float>(b.channels, half, 300));
    EXPECT_FALSE(p.instance->process<float>(b.channels, nullptr, 300));
    EXPECT_TRUE(p.instance->process<float>(b.channels, b.channels, 300));
    p.engine->processReplacing(a.channels, a.channels, 300, 96000.0f);
    EXPECT_TRUE(sameBits(b.left, a.left, "left"));
    EXPECT_TRUE(sameBits(b.right, a.right, "right"));

    // Missing inputs are silence, in either precision.
    Stereo<double> silent(200), out(200, 9.0), expected(200);
    // The output starts at 9.0, so samples left unwritten would stand out. The engine is given
    // real zeros for the same 200 frames, and both go on from the state the float block left.
    EXPECT_TRUE(p.instance->process<double>(nullptr, out.channels, 200));
    p.engine->processDoubleReplacing(silent.channels, expected.channels, 200, 96000.0f);
    EXPECT_TRUE(sameBits(out.left, expected.left, "left"));
    EXPECT_TRUE(sameBits(out.right, expected.right, "right"));
}

TEST(Instance, LoadingStateSaysWhetherAnyValueChanged) {
    Instance instance;
    unsigned char bytes[quillon::stateSize];
    instance.saveState(bytes);
    // Starts true so that the false below proves the load wrote it; the bytes were just saved from
    // this same instance, so nothing can differ.
    bool changed = true;
    EXPECT_TRUE(instance.loadState(bytes, sizeof bytes, &changed));
    EXPECT_FALSE(changed);
    const float nearZero = -0.0f;  // -0 loads unchanged and differs from +0 in its bits
    instance.setValue(0, 0.0f);
    // The first four bytes hold value 0. Since -0.0f == 0.0f, a changed flag found with == would
    // stay false here; the values must be compared by their bits.
    std::memcpy(bytes, &nearZero, 4);
    EXPECT_TRUE(instance.loadState(bytes, sizeof bytes, &changed));
    EXPECT_TRUE(changed);
    // One byte short, then no data at all: both are refused, and value 0 keeps the -0 loaded
    // before.
    EXPECT_FALSE(instance.loadState(bytes, sizeof bytes - 1, &changed));
    EXPECT_FALSE(instance.loadState(nullptr, sizeof bytes, &changed));
    EXPECT_TRUE(sameBits(instance.value(0), -0.0f));
}

TEST(Instance, StateMovesThroughAHostsStreamInAnyPieces) {
    Instance from;
    for (std::size_t i = 0; i < quillon::paramCount; ++i) from.setValue(i, 0.05f * float(i));
    unsigned char expected[quillon::stateSize];
    from.saveState(expected);
    std::vector<unsigned char> stream;
    EXPECT_TRUE(from.saveStateTo([&](const unsigned char* at, std::size_t count) -> std::int64_t {
        // Takes at most 7 bytes per call, so the writer must go on from the count returned rather
        // than assume that everything it offered was taken.
        const std::size_t n = std::min<std::size_t>(count, 7);
        stream.insert(stream.end(), at, at + n);
        return static_cast<std::int64_t>(n);
    }));
    ASSERT_EQ(stream.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(stream.data(), expected, sizeof expected), 0);

    stream.push_back(99);  // what follows the state stays in the stream
    // The first pass offers the whole state and one byte more; the second ends after 20 bytes,
    // partway through the state.
    for (const std::size_t ends : {stream.size(), std::size_t{20}}) {
        Instance to;
        std::size_t at = 0;
        bool changed = false;
        const bool loaded = to.loadStateFrom(
            [&](unsigned char* into, std::size_t wanted) -> std::int64_t {
                // Once at reaches ends this gives 0, which tells the reader that the stream is
                // over. With 20 bytes the pieces are six of 3, one of 2, then 0.
                const std::size_t n = std::min({wanted, std::size_t{3}, ends - at});
                std::memcpy(into, stream.data() + at, n);
                at += n;
                return static_cast<std::int64_t>(n);
            },
            &changed);
        EXPECT_EQ(loaded, ends == stream.size());
        EXPECT_EQ(changed, loaded);  // the defaults differ from the values saved
        EXPECT_EQ(at, loaded ? sizeof expected : ends);
        unsigned char now[quillon::stateSize];
        to.saveState(now);
        // The bytes match exactly when the load succeeded, so a state cut short must not leave the
        // instance holding the saved values.
        EXPECT_EQ(std::memcmp(now, expected, sizeof now) == 0, loaded);
    }
}

TEST(Boundary, StreamsMoveExactlyTheBytesAskedInAnyPieces) {
    const std::vector<unsigned char> source = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Each case drives both helpers: readExactly asks for 5 of the 9 source bytes, writeExactly
    // hands over all 9. A piece of 4 makes the read 4 + 1 and the write 4 + 4 + 1. In the last
    // case the stream moves what was asked but claims one more, 6 for 5 or 10 for 9, and that must
    // count as failure.
    struct Case {
        std::int64_t piece;  // at most this many per call; 0: the stream ends, -1: it fails
        std::int64_t lie;    // added to what the stream claims to have moved
        bool succeeds;
    } cases[] = {{9, 0, true},  {1, 0, true},   {4, 0, true},
                 {0, 0, false}, {-1, 0, false}, {9, 1, false}};
    for (const Case& c : cases) {
        std::size_t at = 0;
        unsigned char in[5] = {};
        const bool read = quillon::readExactly(
            [&](unsigned char* to, std::size_t wanted) -> std::int64_t {
                // A piece of 0 or -1 is returned as it stands, with no byte moved: end of stream
                // or error.
                if (c.piece <= 0) return c.piece;
                const std::size_t n = std::min<std::size_t>(wanted, std::size_t(c.piece));
                std::memcpy(to, source.data() + at, n);
                at += n;
                return static_cast<std::int64_t>(n) + c.lie;
            },
            in, sizeof in);
        EXPECT_EQ(read, c.succeeds) << c.piece << " " << c.lie;
        if (c.succeeds) {
            EXPECT_EQ(at, sizeof in);  // nothing past what was asked
            EXPECT_EQ(std::memcmp(in, source.data(), sizeof in), 0);
        }
        std::vector<unsigned char> sink;
        const bool written = quillon::writeExactly(
            [&](const unsigned char* from, std::size_t count) -> std::int64_t {
                if (c.piece <= 0) return c.piece;
                const std::size_t n = std::min<std::size_t>(count, std::size_t(c.piece));
                sink.insert(sink.end(), from, from + n);
                return static_cast<std::int64_t>(n) + c.lie;
            },
            source.data(), source.size());
        EXPECT_EQ(written, c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ(sink, source);
        }
    }
}

struct Throws {
    // The argument picks the outcome, so one type serves for both a creation that works and one
    // that throws.
    explicit Throws(bool fail) {
        if (fail) throw std::runtime_error("construction failed");
    }
};

TEST(Boundary, NoExceptionLeavesCreationOrACall) {
    Throws* made = quillon::createGuarded<Throws>(false);
    EXPECT_NE(made, nullptr);
    // The caller owns what createGuarded returns.
    delete made;
    EXPECT_EQ(quillon::createGuarded<Throws>(true), nullptr);
    // The first argument is the answer when the call throws. An int is thrown, not a
    // std::exception, so the guard has to catch everything. The lambda spells out its return type
    // because a body that only throws would be deduced as void.
    EXPECT_EQ(quillon::guarded(-1, []() -> int { throw 3; }), -1);
    EXPECT_EQ(quillon::guarded(-1, [] { return 4; }), 4);
    int calls = 0;
    // The form without a fallback value, for calls that return nothing: the throw is swallowed,
    // and the count shows the call ran once and was not repeated.
    quillon::guarded([&] {
        ++calls;
        throw 5;
    });
    EXPECT_EQ(calls, 1);
}

}  // namespace
