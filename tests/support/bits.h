// Bit-for-bit comparison for every test: a value's bit pattern (a NaN equals itself, -0 is
// not +0), and two runs of samples compared to the last bit, naming the first difference.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

template <class Sample>
bool sameBits(Sample a, Sample b) {
    return bitsOf(a) == bitsOf(b);
}

// Success when both runs hold the same samples to the bit; otherwise a failure that names
// what is compared, the first differing sample and both values.
template <class Sample>
::testing::AssertionResult sameBits(const std::vector<Sample>& actual,
                                    const std::vector<Sample>& expected, const char* what = "") {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << what << ": " << actual.size() << " samples, " << expected.size() << " expected";
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (!sameBits(actual[i], expected[i]))
            return ::testing::AssertionFailure() << what << ": first difference at sample " << i
                                                 << ", " << actual[i] << " against " << expected[i];
    return ::testing::AssertionSuccess();
}
