// Between the description's ASCII texts and the interface's UTF-16 ones.
#pragma once

#include <cstddef>

#include "formats/vst3/abi/base.h"

namespace quillon::vst3 {

// Writes at most units - 1 characters of source (null: the empty text) into dest and
// zero-fills the rest: exactly units code units, always terminated.
inline void copyToUtf16(char16* dest, const char* source, std::size_t units) noexcept {
    std::size_t i = 0;
    if (source != nullptr)
        for (; i + 1 < units && source[i] != '\0'; ++i)
            dest[i] = static_cast<char16>(static_cast<unsigned char>(source[i]));
    for (; i < units; ++i) dest[i] = 0;
}

// Reads a zero-terminated UTF-16 text of at most units - 1 characters into dest (which
// holds units bytes). False for a null text, a character outside ASCII or no terminator
// within units code units.
inline bool copyFromUtf16(char* dest, const char16* source, std::size_t units) noexcept {
    if (source == nullptr) return false;
    for (std::size_t i = 0; i < units; ++i) {
        if (source[i] == 0) {
            dest[i] = '\0';
            return true;
        }
        if (source[i] > 0x7F) return false;
        dest[i] = static_cast<char>(source[i]);
    }
    return false;
}

}  // namespace quillon::vst3
