// The one way text is written into a host's buffer: bounded, zero-padded and always closed.
#pragma once

#include <cstddef>

namespace quillon {

// Copies at most maxChars characters of source (up to its first zero byte) into dest,
// fills the rest of positions 0..maxChars-1 with zeros and writes a zero at position
// maxChars: exactly maxChars + 1 characters, whatever source holds. A null source counts
// as the empty text; dest must hold maxChars + 1 characters. Char is char, or a wider unit
// (char16_t for UTF-16) that takes each byte of the ASCII source as its code.
template <class Char>
void copyText(Char* dest, const char* source, std::size_t maxChars) noexcept {
    std::size_t i = 0;
    if (source != nullptr)
        for (; i < maxChars && source[i] != '\0'; ++i)
            dest[i] = static_cast<Char>(static_cast<unsigned char>(source[i]));
    for (; i <= maxChars; ++i) dest[i] = Char(0);
}

// Whether a and b are the same text but for the case of ASCII letters.
inline bool sameIgnoringCase(const char* a, const char* b) noexcept {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// The whole text read as a decimal number below limit (digits only: no sign, no blanks);
// false, value unchanged, for anything else.
inline bool readIndex(const char* text, std::size_t limit, std::size_t& value) noexcept {
    if (text == nullptr || *text == '\0') return false;
    std::size_t n = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        n = n * 10 + std::size_t(*text - '0');
        if (n >= limit) return false;
    }
    value = n;
    return true;
}

}  // namespace quillon
