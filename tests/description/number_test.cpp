// The number reader behind every text a host types into a parameter: what it reads and
// where it stops (a table of the grammar's edges), the nearest double for any length of
// digits, and the range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "description/description.h"
#include "description/number.h"

namespace {

using quillon::NumberRead;
using Outcome = NumberRead::Outcome;

constexpr double unchanged = 42.0;
constexpr double infinity = HUGE_VAL;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(NumberReader, ReadsWhatItReadsAndStopsWhereItStops) {
    struct Case {
        std::string text;
        Outcome outcome;
        std::size_t used;
        double value;  // for nan: any NaN
    };
    const Case cases[] = {
        {"0.250000", Outcome::read, 8, 0x1p-2},
        {"1e-3", Outcome::read, 4, 0x1.0624dd2f1a9fcp-10},
        {"-3", Outcome::read, 2, -3.0},
        {"0,5", Outcome::read, 1, 0.0},  // whatever the process's locale
        {"-0", Outcome::read, 2, -0.0},
        {"-.5", Outcome::read, 3, -0.5},
        {"5.", Outcome::read, 2, 5.0},
        // No blanks, no '+', no lone sign or point.
        {"", Outcome::notANumber, 0, unchanged},
        {" 1", Outcome::notANumber, 0, unchanged},
        {"\t1", Outcome::notANumber, 0, unchanged},
        {"\n1", Outcome::notANumber, 0, unchanged},
        {"+1", Outcome::notANumber, 0, unchanged},
        {"--1", Outcome::notANumber, 0, unchanged},
        {".", Outcome::notANumber, 0, unchanged},
        {"Huge!", Outcome::notANumber, 0, unchanged},
        // Infinities and NaNs in any case; an incomplete "(chars)" is not part of the NaN.
        {"inf", Outcome::read, 3, infinity},
        {"-INFINITY", Outcome::read, 9, -infinity},
        {"infin", Outcome::read, 3, infinity},
        {"nan(12_ab)", Outcome::read, 10, NAN},
        {"nan(", Outcome::read, 3, NAN},
        // No hexadecimal; an exponent only when complete.
        {"0x10", Outcome::read, 1, 0.0},
        {"0X1p3", Outcome::read, 1, 0.0},
        {"1e", Outcome::read, 1, 1.0},
        {"1e+", Outcome::read, 1, 1.0},
        {"1E+5x", Outcome::read, 4, 1e5},
        {"1e5e5", Outcome::read, 3, 1e5},
        // The range: the largest double and beyond, the smallest subnormal and below.
        {"1.7976931348623158e308", Outcome::read, 22, 0x1.fffffffffffffp+1023},
        {"1.7976931348623159e308", Outcome::outOfRange, 22, unchanged},
        {"-1e400", Outcome::outOfRange, 6, unchanged},
        {"1e99999999999999999999", Outcome::outOfRange, 22, unchanged},
        {"2.4703282292062328e-324", Outcome::read, 23, 0x1p-1074},
        {"2.4703282292062327e-324", Outcome::outOfRange, 23, unchanged},
        {"1e-400", Outcome::outOfRange, 6, unchanged},
        {"0e-400", Outcome::read, 6, 0.0},
        // Ties to even, and any digit far past a tie breaks it.
        {"9007199254740993", Outcome::read, 16, 0x1p+53},
        {"9007199254740995", Outcome::read, 16, 0x1.0000000000002p+53},
        {"9007199254740993." + std::string(900, '0') + "1", Outcome::read, 918,
         0x1.0000000000001p+53},
        // Long digit strings.
        {"0." + std::string(3000, '3'), Outcome::read, 3002, 0x1.5555555555555p-2},
        {std::string(3000, '0') + "0.5e1", Outcome::read, 3005, 5.0},
        {"0." + std::string(5000, '0') + "1", Outcome::outOfRange, 5003, unchanged},
        {"1" + std::string(5000, '0'), Outcome::outOfRange, 5001, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        double value = unchanged;
        const char* first = c.text.data();
        const NumberRead read = quillon::readNumber(first, first + c.text.size(), value);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(static_cast<std::size_t>(read.end - first), c.used);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_TRUE(sameBits(value, c.value)) << value;
    }
    // The end of the range given is the end of the text.
    double value = unchanged;
    const char* digits = "0.12345";
    EXPECT_EQ(quillon::readNumber(digits, digits + 3, value).end, digits + 3);
    EXPECT_EQ(value, 0.1);
}

TEST(NumberReader, EveryDoubleReadsBackFromItsShortestDecimals) {
    std::mt19937_64 rng(29);
    for (int i = 0; i < 100000; ++i) {
        std::uint64_t bits = rng();
        double x = 0.0;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        char text[64];
        std::snprintf(text, sizeof text, i % 2 == 0 ? "%.17g" : "%.17e", x);
        double read = 0.0;
        const NumberRead result = quillon::readNumber(text, text + std::strlen(text), read);
        ASSERT_EQ(result.outcome, Outcome::read) << text;
        ASSERT_TRUE(sameBits(read, x)) << text << " read as " << read;
    }
}

TEST(NumberReader, ParametersReadTheTextsOfTheirValues) {
    // Leading blanks and tabs are the parameter texts' own, not the number's.
    double value = unchanged;
    EXPECT_TRUE(quillon::parseDisplayText(0, " \t0.5", value));
    EXPECT_EQ(value, 0.5);
    for (const char* text : {"\n0.5", "+0.5", "0x0.8", "inf0"}) {
        value = unchanged;
        EXPECT_FALSE(quillon::parseDisplayText(0, text, value)) << text;
        EXPECT_EQ(value, unchanged);
    }
    EXPECT_TRUE(quillon::parseDisplayText(0, "INF", value));
    EXPECT_EQ(value, 1.0);
    EXPECT_TRUE(quillon::parseDisplayText(0, "-0", value));
    EXPECT_TRUE(sameBits(value, -0.0));
}

}  // namespace
