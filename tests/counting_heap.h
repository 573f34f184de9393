// A counting heap for a test binary of its own: replaces the C heap (malloc and its
// relatives) and the global operator new and delete. A module that carries its own C++
// runtime is out of reach of an operator new replacement, but every allocation it makes
// ends in the C heap of the process, which the dynamic linker binds to these definitions.
// Include it in exactly one file of the binary; never in a sanitizer build (they own the
// heap there).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace quillon::test {

// Counts allocations made on this thread while armed.
inline thread_local bool heapArmed = false;
inline thread_local long heapAllocations = 0;

inline void* counted(void* p) {
    if (heapArmed) ++heapAllocations;
    return p;
}

// Allocations made by `call` on this thread.
template <class Call>
long allocationsIn(Call&& call) {
    heapAllocations = 0;
    heapArmed = true;
    call();
    heapArmed = false;
    return heapAllocations;
}

}  // namespace quillon::test

extern "C" {
void* malloc(std::size_t size) { return quillon::test::counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) {
    return quillon::test::counted(__libc_calloc(count, size));
}
void* realloc(void* p, std::size_t size) { return quillon::test::counted(__libc_realloc(p, size)); }
void free(void* p) { __libc_free(p); }
void* memalign(std::size_t alignment, std::size_t size) {
    return quillon::test::counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return quillon::test::counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = quillon::test::counted(p);
    return 0;
}
}

void* operator new(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
