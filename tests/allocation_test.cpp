// The audio path and the parameter entries of the built module never allocate. This
// binary replaces the C heap (malloc and its relatives) and the global operator new and
// delete with counting versions. The module carries its own C++ runtime, whose operator
// new is out of reach of any replacement here, but every allocation it makes ends in the
// C heap of the process, which the dynamic linker binds to these definitions: the
// counter sees the module's allocations whatever runtime it was linked with. The first
// test proves that it does. Not built under the sanitizers, which own the heap there.
// On Windows the DLL calls msvcrt's heap through its import table, which the counter
// points at its own functions once the module is loaded.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "tests/module_under_test.h"
#include "tools/host/host.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#endif

namespace {

// Counts allocations made on this thread while armed.
thread_local bool armed = false;
thread_local long allocations = 0;

void* counted(void* p) {
    if (armed) ++allocations;
    return p;
}

}  // namespace

#if defined(_WIN32)

namespace {

void* (*heapMalloc)(std::size_t);
void* (*heapCalloc)(std::size_t, std::size_t);
void* (*heapRealloc)(void*, std::size_t);
char* (*heapStrdup)(const char*);

void* countedMalloc(std::size_t size) { return counted(heapMalloc(size)); }
void* countedCalloc(std::size_t count, std::size_t size) { return counted(heapCalloc(count, size)); }
void* countedRealloc(void* p, std::size_t size) { return counted(heapRealloc(p, size)); }
char* countedStrdup(const char* text) { return static_cast<char*>(counted(heapStrdup(text))); }

// Points the module's import of `name` from `dll` at `replacement`, keeping the original
// in `original`; false when the module does not import it.
template <class Function>
bool redirectImport(HMODULE module, const char* dll, const char* name, Function replacement,
                    Function& original) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            std::memcpy(&original, &slots->u1.Function, sizeof original);
            std::memcpy(&slots->u1.Function, &replacement, sizeof replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

// The module under test, its heap imports counted from the first call on.
std::shared_ptr<quillon::host::Module> countedModule() {
    static const std::shared_ptr<quillon::host::Module> module = [] {
        auto loaded = quillonModule();
        if (!loaded) return loaded;
        HMODULE handle = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<const char*>(loaded->entryPoint()), &handle);
        EXPECT_NE(handle, nullptr);
        EXPECT_TRUE(redirectImport(handle, "msvcrt.dll", "malloc", &countedMalloc, heapMalloc));
        EXPECT_TRUE(redirectImport(handle, "msvcrt.dll", "calloc", &countedCalloc, heapCalloc));
        EXPECT_TRUE(redirectImport(handle, "msvcrt.dll", "realloc", &countedRealloc, heapRealloc));
        redirectImport(handle, "msvcrt.dll", "_strdup", &countedStrdup, heapStrdup);
        return loaded;
    }();
    return module;
}

}  // namespace

#else

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

extern "C" {
void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
void* realloc(void* p, std::size_t size) { return counted(__libc_realloc(p, size)); }
void free(void* p) { __libc_free(p); }
void* memalign(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = counted(p);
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

namespace {

std::shared_ptr<quillon::host::Module> countedModule() { return quillonModule(); }

}  // namespace

#endif

namespace {

using quillon::host::Instance;
using quillon::host::Module;

// Allocations made by `call` on this thread.
template <class Call>
long allocationsIn(Call&& call) {
    allocations = 0;
    armed = true;
    call();
    armed = false;
    return allocations;
}

TEST(Allocation, TheCounterSeesTheModulesAllocations) {
    auto module = countedModule();
    ASSERT_TRUE(module);
    AEffect* effect = nullptr;
    // The instance is built by the module's own operator new.
    EXPECT_GT(allocationsIn([&] { effect = module->entryPoint()(quillon::host::defaultHostCallback); }), 0);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Settings to try: defaults, the ends of the range, random values, and values a careless
// host might send (negative, huge, infinite, NaN), each with a few sample rates.
std::vector<std::vector<float>> settingsToTry() {
    std::vector<std::vector<float>> all = {
        {0.5f, 0.8f, 0.7f, 0.5f, 0.7f, 0.4f, 0.8f, 0.4f, 0.3f, 1.0f},
        std::vector<float>(10, 0.0f),
        std::vector<float>(10, 1.0f),
        std::vector<float>(10, -1.0f),
        std::vector<float>(10, 1e30f),
        std::vector<float>(10, inf),
        std::vector<float>(10, nan),
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 6; ++i) {
        std::vector<float> v(10);
        for (float& x : v) x = unit(rng);
        all.push_back(v);
    }
    return all;
}

TEST(Allocation, ProcessingAndParametersNeverAllocate) {
    auto module = countedModule();
    ASSERT_TRUE(module);
    std::string error;
    auto instance = Instance::create(module, error);
    ASSERT_TRUE(instance) << error;
    AEffect* effect = instance->effect();
    const int blockSizes[] = {0, 1, 2, 3, 64, 511, 512, 1024, 4096, 8192};
    std::vector<float> fL(8192, 0.25f), fR(8192, -0.5f);
    std::vector<double> dL(8192, 0.25), dR(8192, -0.5);
    std::vector<float> oL(8192), oR(8192);
    std::vector<double> odL(8192), odR(8192);
    float* fIn[2] = {fL.data(), fR.data()};
    float* fOut[2] = {oL.data(), oR.data()};
    double* dIn[2] = {dL.data(), dR.data()};
    double* dOut[2] = {odL.data(), odR.data()};

    for (float rate : {44100.0f, 8000.0f, 192000.0f, 0.0f, -44100.0f, nan}) {
        instance->setSampleRate(rate);
        for (const auto& settings : settingsToTry()) {
            SCOPED_TRACE(::testing::Message() << "rate " << rate << ", first setting " << settings[0]);
            EXPECT_EQ(allocationsIn([&] {
                          for (VstInt32 i = 0; i < 10; ++i) effect->setParameter(effect, i, settings[i]);
                          effect->setParameter(effect, -1, 0.5f);
                          effect->setParameter(effect, 10, 0.5f);
                          volatile float sink = 0.0f;
                          for (VstInt32 i = -1; i <= 10; ++i) sink = sink + effect->getParameter(effect, i);
                      }),
                      0);
            for (int n : blockSizes) {
                EXPECT_EQ(allocationsIn([&] {
                              effect->processReplacing(effect, fIn, fOut, n);
                              effect->processDoubleReplacing(effect, dIn, dOut, n);
                              effect->processReplacing(effect, fIn, fIn, n);  // in place
                              effect->processDoubleReplacing(effect, dIn, dIn, n);
                          }),
                          0)
                    << "block of " << n;
            }
        }
    }
}

}  // namespace
