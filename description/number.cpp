// The number reader: the text's digits held as a decimal of up to 800 significant digits
// (enough to round any double correctly; a nonzero digit beyond them is remembered), scaled
// by powers of two until its integer part holds the 53 bits of the double, then rounded.
#include "description/number.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace quillon {

namespace {

// A decimal 0.d[0]d[1]...d[count-1] x 10^point; no trailing zero digits are kept.
struct Decimal {
    static constexpr int maxDigits = 800;
    unsigned char digit[maxDigits];  // 0..9
    int count = 0;
    int point = 0;
    bool truncated = false;  // a nonzero digit past the digits held
    bool negative = false;
};

// The most one step of a shift multiplies or divides by: 2^60 keeps every partial product
// of a digit (below 10 x 2^60) inside 64 bits.
constexpr int maxShift = 60;
// The double's mantissa bits below the leading one, exponent bits and exponent bias.
constexpr int mantissaBits = 52;
constexpr int exponentBits = 11;
constexpr int bias = -1023;
// Beyond these decimal exponents every value overflows, or rounds to zero.
constexpr int overflowPoint = 310;
constexpr int underflowPoint = -330;

void trim(Decimal& d) noexcept {
    while (d.count > 0 && d.digit[d.count - 1] == 0) --d.count;
    if (d.count == 0) d.point = 0;
}

// d times 2^k, 0 < k <= maxShift: worked from the last digit up, the digits that no longer
// fit dropped from the end (remembered when not zero).
void leftShift(Decimal& d, int k) noexcept {
    constexpr int room = Decimal::maxDigits + 20;  // 2^60 adds at most 19 digits
    unsigned char out[room];
    int w = room;
    std::uint64_t n = 0;
    for (int r = d.count - 1; r >= 0; --r) {
        n += std::uint64_t{d.digit[r]} << k;
        out[--w] = static_cast<unsigned char>(n % 10);
        n /= 10;
    }
    while (n > 0) {
        out[--w] = static_cast<unsigned char>(n % 10);
        n /= 10;
    }
    const int produced = room - w;
    d.point += produced - d.count;
    const int kept = produced < Decimal::maxDigits ? produced : Decimal::maxDigits;
    std::memcpy(d.digit, out + w, static_cast<std::size_t>(kept));
    for (int i = kept; i < produced; ++i)
        if (out[w + i] != 0) d.truncated = true;
    d.count = kept;
    trim(d);
}

// d divided by 2^k, 0 < k <= maxShift: long division from the first digit.
void rightShift(Decimal& d, int k) noexcept {
    int r = 0;  // digits read
    int w = 0;  // digits written
    std::uint64_t n = 0;
    // Enough leading digits for the first quotient digit.
    for (; (n >> k) == 0; ++r) {
        if (r >= d.count) {
            if (n == 0) {
                d.count = 0;
                d.point = 0;
                return;
            }
            while ((n >> k) == 0) {
                n *= 10;
                ++r;
            }
            break;
        }
        n = n * 10 + d.digit[r];
    }
    d.point -= r - 1;
    const std::uint64_t mask = (std::uint64_t{1} << k) - 1;
    for (; r < d.count; ++r) {
        d.digit[w++] = static_cast<unsigned char>(n >> k);
        n = (n & mask) * 10 + d.digit[r];
    }
    while (n > 0) {
        const auto next = static_cast<unsigned char>(n >> k);
        if (w < Decimal::maxDigits)
            d.digit[w++] = next;
        else if (next > 0)
            d.truncated = true;
        n = (n & mask) * 10;
    }
    d.count = w;
    trim(d);
}

// d times 2^k for any k.
void shift(Decimal& d, int k) noexcept {
    if (d.count == 0) return;
    for (; k > maxShift; k -= maxShift) leftShift(d, maxShift);
    for (; k < -maxShift; k += maxShift) rightShift(d, maxShift);
    if (k > 0) leftShift(d, k);
    if (k < 0) rightShift(d, -k);
}

// Whether the digits from position at on round the integer d[0..at-1] up: above half, or
// exactly half with an odd last digit (or anything truncated past the half).
bool roundsUp(const Decimal& d, int at) noexcept {
    if (at < 0 || at >= d.count) return false;
    if (d.digit[at] == 5 && at + 1 == d.count) {
        if (d.truncated) return true;
        return at > 0 && d.digit[at - 1] % 2 == 1;
    }
    return d.digit[at] >= 5;
}

// The integer part of d, rounded to nearest, ties to even; d's point is at most 20.
std::uint64_t roundedInteger(const Decimal& d) noexcept {
    std::uint64_t n = 0;
    int i = 0;
    for (; i < d.point && i < d.count; ++i) n = n * 10 + d.digit[i];
    for (; i < d.point; ++i) n *= 10;
    if (roundsUp(d, d.point)) ++n;
    return n;
}

// The double nearest d: its bits, and whether it lies beyond the range (overflow) or is not
// zero but rounds to zero (underflow).
std::uint64_t doubleBits(Decimal& d, bool& outOfRange) noexcept {
    constexpr int infiniteExponent = (1 << exponentBits) - 1 + bias;
    constexpr std::uint64_t leadingBit = std::uint64_t{1} << mantissaBits;
    outOfRange = false;
    int exponent = bias;
    std::uint64_t mantissa = 0;
    if (d.count == 0) {
        // zero
    } else if (d.point > overflowPoint) {
        outOfRange = true;
        exponent = infiniteExponent;
    } else if (d.point < underflowPoint) {
        outOfRange = true;
    } else {
        // Powers of two for bringing a decimal point of 0..8 digits to 0, roughly.
        constexpr int powers[] = {1, 3, 6, 9, 13, 16, 19, 23, 26};
        constexpr int powerCount = sizeof powers / sizeof powers[0];
        exponent = 0;
        while (d.point > 0) {  // down into [0.5, 1)
            const int n = d.point >= powerCount ? 27 : powers[d.point];
            shift(d, -n);
            exponent += n;
        }
        while (d.point < 0 || (d.point == 0 && d.digit[0] < 5)) {  // up into [0.5, 1)
            const int n = -d.point >= powerCount ? 27 : powers[-d.point];
            shift(d, n);
            exponent -= n;
        }
        --exponent;                 // [0.5, 1) is [1, 2) one power lower
        if (exponent < bias + 1) {  // below the normal range: a subnormal's fixed exponent
            const int n = bias + 1 - exponent;
            shift(d, -n);
            exponent += n;
        }
        if (exponent - bias >= (1 << exponentBits) - 1) {
            outOfRange = true;
            exponent = infiniteExponent;
        } else {
            shift(d, 1 + mantissaBits);
            mantissa = roundedInteger(d);
            if (mantissa == 2 * leadingBit) {  // rounding carried into a new bit
                mantissa >>= 1;
                ++exponent;
                if (exponent - bias >= (1 << exponentBits) - 1) {
                    outOfRange = true;
                    exponent = infiniteExponent;
                    mantissa = 0;
                }
            }
            if ((mantissa & leadingBit) == 0) exponent = bias;  // subnormal
            if (mantissa == 0) outOfRange = true;               // rounded to zero
        }
    }
    std::uint64_t bits = mantissa & (leadingBit - 1);
    bits |= static_cast<std::uint64_t>((exponent - bias) & ((1 << exponentBits) - 1))
            << mantissaBits;
    if (d.negative) bits |= std::uint64_t{1} << 63;
    return bits;
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether [at, last) starts with word (lower case) in any case.
bool startsWith(const char* at, const char* last, const char* word) noexcept {
    for (; *word != '\0'; ++at, ++word)
        if (at == last || lower(*at) != *word) return false;
    return true;
}

// "inf", "infinity" or "nan" with its optional "(chars)", after the sign; null for none.
const char* readSpecial(const char* at, const char* last, bool negative, double& value) noexcept {
    if (startsWith(at, last, "inf")) {
        const char* end = at + (startsWith(at, last, "infinity") ? 8 : 3);
        constexpr double infinity = std::numeric_limits<double>::infinity();
        value = negative ? -infinity : infinity;
        return end;
    }
    if (!startsWith(at, last, "nan")) return nullptr;
    const char* end = at + 3;
    if (end != last && *end == '(') {
        const char* c = end + 1;
        while (c != last && (isDigit(*c) || (lower(*c) >= 'a' && lower(*c) <= 'z') || *c == '_'))
            ++c;
        if (c != last && *c == ')') end = c + 1;
    }
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    value = negative ? -nan : nan;
    return end;
}

// A digit into d: leading zeros only move the point, digits past the room are remembered.
void take(Decimal& d, char c, bool& started) noexcept {
    const auto digit = static_cast<unsigned char>(c - '0');
    if (!started && digit == 0) return;
    started = true;
    if (d.count < Decimal::maxDigits)
        d.digit[d.count++] = digit;
    else if (digit != 0)
        d.truncated = true;
}

}  // namespace

NumberRead readNumber(const char* first, const char* last, double& value) noexcept {
    const NumberRead none{first, NumberRead::Outcome::notANumber};
    if (first == nullptr || first == last) return none;
    const char* at = first;
    Decimal d;
    d.negative = *at == '-';
    if (d.negative) ++at;
    if (const char* end = readSpecial(at, last, d.negative, value))
        return {end, NumberRead::Outcome::read};

    // The point's place counts every integer digit after the leading zeros, and every zero
    // of the fraction before its first other digit; it saturates far beyond either range.
    constexpr long long farAway = 1LL << 40;
    long long point = 0;
    bool started = false;
    bool anyDigit = false;
    for (; at != last && isDigit(*at); ++at) {
        anyDigit = true;
        take(d, *at, started);
        if (started && point < farAway) ++point;
    }
    if (at != last && *at == '.') {
        ++at;
        for (; at != last && isDigit(*at); ++at) {
            anyDigit = true;
            if (!started && *at == '0' && point > -farAway) --point;
            take(d, *at, started);
        }
    }
    if (!anyDigit) return none;
    // The exponent, when it is complete.
    if (at != last && (*at == 'e' || *at == 'E')) {
        const char* e = at + 1;
        const bool down = e != last && *e == '-';
        if (e != last && (*e == '-' || *e == '+')) ++e;
        if (e != last && isDigit(*e)) {
            long long exponent = 0;
            for (; e != last && isDigit(*e); ++e)
                if (exponent < farAway) exponent = exponent * 10 + (*e - '0');
            point += down ? -exponent : exponent;
            at = e;
        }
    }
    trim(d);
    if (d.count > 0) {
        if (point > overflowPoint + 1) point = overflowPoint + 1;
        if (point < underflowPoint - 1) point = underflowPoint - 1;
        d.point = static_cast<int>(point);
    }
    bool outOfRange = false;
    const std::uint64_t bits = doubleBits(d, outOfRange);
    if (outOfRange) return {at, NumberRead::Outcome::outOfRange};
    std::memcpy(&value, &bits, sizeof value);
    return {at, NumberRead::Outcome::read};
}

}  // namespace quillon
