// The one way text is written into a host's buffer: bounded, zero-padded and always closed.
#pragma once

#include <cstddef>

namespace quillon {

// Copies at most maxChars characters of source (up to its first zero byte) into dest,
// fills the rest of positions 0..maxChars-1 with zero bytes and writes a zero byte at
// position maxChars: exactly maxChars + 1 bytes, whatever source holds. A null source
// counts as the empty text; dest must hold maxChars + 1 bytes.
inline void copyText(char* dest, const char* source, std::size_t maxChars) noexcept {
    std::size_t i = 0;
    if (source != nullptr)
        for (; i < maxChars && source[i] != '\0'; ++i) dest[i] = source[i];
    for (; i <= maxChars; ++i) dest[i] = '\0';
}

}  // namespace quillon
