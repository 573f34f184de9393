// A counting heap for a test binary of its own: replaces the C heap (malloc and its
// relatives) and the global operator new and delete. A module that carries its own C++
// runtime is out of reach of an operator new replacement, but every allocation it makes
// ends in the C heap of the process, which the dynamic linker binds to these definitions.
// Include it in exactly one file of the binary; never in a sanitizer build (they own the
// heap there). On Windows a DLL calls msvcrt's heap through its import table instead:
// countHeapOf points those imports of the module at counting functions.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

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

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace quillon::test {

inline void* (*heapMalloc)(std::size_t);
inline void* (*heapCalloc)(std::size_t, std::size_t);
inline void* (*heapRealloc)(void*, std::size_t);
inline char* (*heapStrdup)(const char*);
inline void* (*heapAlignedMalloc)(std::size_t, std::size_t);

inline void* countedMalloc(std::size_t size) { return counted(heapMalloc(size)); }
inline void* countedCalloc(std::size_t count, std::size_t size) {
    return counted(heapCalloc(count, size));
}
inline void* countedRealloc(void* p, std::size_t size) { return counted(heapRealloc(p, size)); }
inline char* countedStrdup(const char* text) {
    return static_cast<char*>(counted(heapStrdup(text)));
}
inline void* countedAlignedMalloc(std::size_t size, std::size_t alignment) {
    return counted(heapAlignedMalloc(size, alignment));
}

// Points the module's import of `name` from `dll` at `replacement`, keeping the original
// in `original`; false when the module does not import it.
template <class Function>
bool redirectImport(HMODULE module, const char* dll, const char* name, Function replacement,
                    Function& original) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        const auto* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            Function current = nullptr;
            std::memcpy(&current, &slots->u1.Function, sizeof current);
            if (current == replacement) return true;  // counted already (a module loaded twice)
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                           &protection);
            std::memcpy(&original, &slots->u1.Function, sizeof original);
            std::memcpy(&slots->u1.Function, &replacement, sizeof replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

// Counts the heap calls of the module that holds `address`, from now on; false when the
// module is not found or does not import the heap from msvcrt.
inline bool countHeapOf(const void* address) {
    HMODULE handle = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<const char*>(address), &handle))
        return false;
    bool found = redirectImport(handle, "msvcrt.dll", "malloc", &countedMalloc, heapMalloc);
    found = redirectImport(handle, "msvcrt.dll", "calloc", &countedCalloc, heapCalloc) && found;
    found = redirectImport(handle, "msvcrt.dll", "realloc", &countedRealloc, heapRealloc) && found;
    // Imported only where the module needs them (aligned new of the engine on 32-bit x86).
    redirectImport(handle, "msvcrt.dll", "_strdup", &countedStrdup, heapStrdup);
    redirectImport(handle, "msvcrt.dll", "_aligned_malloc", &countedAlignedMalloc,
                   heapAlignedMalloc);
    return found;
}

}  // namespace quillon::test

#else
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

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

namespace quillon::test {

// The dynamic linker already binds every module's heap calls to the definitions above.
inline bool countHeapOf(const void*) { return true; }

}  // namespace quillon::test

#endif
