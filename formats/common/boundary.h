// What every library needs where a host calls in: one way to export an entry point,
// creation and calls that let no exception out, and reading or writing exactly so many
// bytes through a host's stream that moves them in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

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

// Reads exactly size bytes into buffer however many calls the stream needs: read(at, wanted)
// answers how many bytes it gave. False when it gives none, fails (a negative answer) or
// claims more than asked before size bytes arrived. Never asks for more than size, so a
// stream that holds more after them is left there.
template <class Read>
bool readExactly(Read&& read, unsigned char* buffer, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t got = read(buffer + done, size - done);
        if (got <= 0 || static_cast<std::uint64_t>(got) > size - done) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The same for writing: write(at, count) answers how many bytes it took.
template <class Write>
bool writeExactly(Write&& write, const unsigned char* buffer, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t put = write(buffer + done, size - done);
        if (put <= 0 || static_cast<std::uint64_t>(put) > size - done) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace quillon
