// Reading a decimal number out of a host's text, the same way in every build and locale:
// the grammar and the rounding of C++17's from_chars for a double, written out so that no
// build depends on a C++ library's floating-point from_chars or on the process's locale.
#pragma once

namespace quillon {

struct NumberRead {
    enum class Outcome { read, notANumber, outOfRange };
    const char* end;  // just past the number read; first when nothing was read
    Outcome outcome;
};

// Reads the longest number at the start of [first, last): an optional '-' (no '+', no
// leading blanks), then "inf", "infinity" or "nan" with an optional "(chars)" of letters,
// digits and '_' (any case), or decimal digits with at most one point and at least one
// digit, and an exponent ('e' or 'E', an optional sign, digits) when it is complete. The
// value is the nearest double, ties to even. A value beyond the double range, or one that
// is not zero but rounds to zero, is outOfRange and leaves value as it was; so does text
// that is no number (notANumber). Hexadecimal is not read: "0x1" is the number 0, ending
// before the 'x'. Allocates nothing; any length of digits is read exactly.
NumberRead readNumber(const char* first, const char* last, double& value) noexcept;

}  // namespace quillon
