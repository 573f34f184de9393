// What every library needs where a host calls in: one way to export an entry point,
// creation and calls that let no exception out, and reading or writing exactly so many
// bytes through a host's stream that moves them in pieces (stream.h).
#pragma once

#include <new>
#include <utility>

#include "formats/common/stream.h"

// An exported entry point. On Windows the module's .def file (cmake/QuillonModule.cmake)
// is its whole export table; elsewhere hidden visibility and a version script leave only
// the symbols marked here.
#if defined(_WIN32)
#define QUILLON_EXPORT extern "C"
#else
#define QUILLON_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace quillon {

// A new T, or null when storage or construction fails. Throws nothing.
template <class T, class... Args>
T* createGuarded(Args&&... args) noexcept {
    try {
        return new (std::nothrow) T(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;  // construction threw after the storage was obtained: it is released
    }
}

// body(), or fallback when it throws.
template <class Result, class Body>
Result guarded(Result fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// body() for a call that answers nothing; what it throws ends there.
template <class Body>
void guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace quillon
