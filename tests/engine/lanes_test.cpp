// Each lane operation against the scalar operation it stands for, lane by lane, bit for
// bit, at the values where encodings part: signed zeros, subnormals, infinities, NaN.
// Built with the machine's lanes (engine_tests) and with the plain ones (lanes_plain_tests).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "engine/lanes.h"

namespace {

using Lanes = quillon::baseline::Pair;
namespace lane = quillon::baseline;

std::uint64_t bits(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// volatile, so the compiler computes nothing here at build time (its folding of NaN need
// not be the machine's).
volatile double specials[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              0.5,
                              3.0e300,
                              4.9e-324,  // the smallest subnormal
                              -2.2e-308,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN()};
constexpr int specialCount = sizeof specials / sizeof specials[0];

std::string pairText(double a, double b) { return std::to_string(a) + ", " + std::to_string(b); }

TEST(Lanes, ArithmeticIsTheScalarArithmeticInEachLane) {
    for (int i = 0; i < specialCount; ++i) {
        for (int j = 0; j < specialCount; ++j) {
            const double a = specials[i], b = specials[j];
            const double c = specials[(i + 5) % specialCount], d = specials[(j + 7) % specialCount];
            SCOPED_TRACE("left " + pairText(a, b) + ", right " + pairText(c, d));
            const Lanes x = lane::lanes(a, c), y = lane::lanes(b, d);
            EXPECT_EQ(bits(lane::leftLane(x + y)), bits(a + b));
            EXPECT_EQ(bits(lane::rightLane(x + y)), bits(c + d));
            EXPECT_EQ(bits(lane::leftLane(x - y)), bits(a - b));
            EXPECT_EQ(bits(lane::rightLane(x - y)), bits(c - d));
            EXPECT_EQ(bits(lane::leftLane(x * y)), bits(a * b));
            EXPECT_EQ(bits(lane::rightLane(x * y)), bits(c * d));
            EXPECT_EQ(bits(lane::leftLane(lane::absolute(x))), bits(std::fabs(a)));
            EXPECT_EQ(bits(lane::rightLane(lane::absolute(x))), bits(std::fabs(c)));
            // Where a > b, the first choice; otherwise (NaN included) the second.
            const Lanes mask = lane::greater(x, y);
            const Lanes picked = lane::select(mask, x, y);
            EXPECT_EQ(bits(lane::leftLane(picked)), bits(a > b ? a : b));
            EXPECT_EQ(bits(lane::rightLane(picked)), bits(c > d ? c : d));
            EXPECT_EQ(lane::anyLane(mask), a > b || c > d);
            EXPECT_EQ(lane::allLanes(mask), a > b && c > d);
        }
    }
}

// The engine bounds a level with minimum(level, 1): fmin's result for every level, NaN
// and infinities included (b is never NaN, and never a zero of the other sign).
TEST(Lanes, MinimumIsFminForTheBoundsTheEngineUses) {
    for (const double bound : {1.0, 0.5, -2.0, std::numeric_limits<double>::infinity()}) {
        for (int i = 0; i < specialCount; ++i) {
            const double a = specials[i], c = specials[(i + 3) % specialCount];
            SCOPED_TRACE("left " + pairText(a, bound) + ", right " + pairText(c, bound));
            const Lanes m = lane::minimum(lane::lanes(a, c), lane::broadcastPair(bound));
            EXPECT_EQ(bits(lane::leftLane(m)), bits(std::fmin(a, bound)));
            EXPECT_EQ(bits(lane::rightLane(m)), bits(std::fmin(c, bound)));
        }
    }
}

TEST(Lanes, LoadAndStoreKeepTheChannelsInPlace) {
    alignas(16) double pair[2] = {specials[10], specials[1]};  // NaN left, -0 right
    const Lanes v = lane::loadLanes(pair);
    EXPECT_EQ(bits(lane::leftLane(v)), bits(pair[0]));
    EXPECT_EQ(bits(lane::rightLane(v)), bits(pair[1]));
    alignas(16) double out[2] = {};
    lane::storeLanes(out, lane::lanes(specials[6], specials[8]));
    EXPECT_EQ(bits(out[0]), bits(specials[6]));
    EXPECT_EQ(bits(out[1]), bits(specials[8]));
    EXPECT_EQ(bits(lane::rightLane(lane::broadcastPair(specials[7]))), bits(specials[7]));
}

}  // namespace
