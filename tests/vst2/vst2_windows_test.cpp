// What a Windows host relies on beyond what the module tests check: both export names
// lead to the one entry point, and on 32-bit x86 every call through the record follows
// cdecl (the caller removes the arguments) and works whatever the stack's alignment,
// since Win32 promises only 4 bytes. Built for Windows only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bits.h"
#include "tools/host/library.h"
#include "tools/host/vst2_host.h"

namespace {

using quillon::host::Instance;
using quillon::host::Library;
using quillon::host::Module;

TEST(WindowsModule, MainIsTheEntryPoint) {
    std::string error;
    auto library = Library::open(QUILLON_MODULE_PATH, error);
    ASSERT_TRUE(library) << error;
    void* entry = library->symbol("VSTPluginMain");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(library->symbol("main"), entry);
    EXPECT_EQ(library->symbol("DllMain"), nullptr);
}

#if defined(__i386__)

}  // namespace

// callShifted(function, words, count, offset, removed): calls `function` with the `count`
// 32-bit argument words on the stack and the stack pointer `offset` bytes past a 16-byte
// boundary at the call. Returns what the function leaves in eax; `removed` receives the
// bytes of arguments the callee took off the stack itself (0 for cdecl).
extern "C" std::uint32_t callShifted(const void* function, const std::uint32_t* words, int count,
                                     int offset, int* removed);
asm(R"(
    .text
    .globl _callShifted
_callShifted:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ecx
    leal 64(,%ecx,4), %eax
    subl %eax, %esp
    andl $-16, %esp
    addl 20(%ebp), %esp
    movl 12(%ebp), %esi
    xorl %edx, %edx
1:  cmpl %ecx, %edx
    jge 2f
    movl (%esi,%edx,4), %eax
    movl %eax, (%esp,%edx,4)
    incl %edx
    jmp 1b
2:  movl %esp, %ebx
    call *8(%ebp)
    movl %esp, %ecx
    subl %ebx, %ecx
    movl 24(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

std::uint32_t word(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}
std::uint32_t word(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::uint32_t word(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

template <class Function>
const void* address(Function f) {
    const void* p;
    static_assert(sizeof p == sizeof f, "function and object pointers differ");
    std::memcpy(&p, &f, sizeof p);
    return p;
}

// One instance driven only through shifted calls; every call must leave the stack as
// it found it.
struct ShiftedHost {
    int offset;
    AEffect* effect = nullptr;

    std::uint32_t call(const void* function, std::vector<std::uint32_t> words) const {
        int removed = -1;
        const std::uint32_t result =
            callShifted(function, words.data(), static_cast<int>(words.size()), offset, &removed);
        EXPECT_EQ(removed, 0) << "the callee removed its arguments (not cdecl), offset " << offset;
        return result;
    }
    std::uint32_t dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                           void* ptr = nullptr, float opt = 0.0f) const {
        return call(address(effect->dispatcher),
                    {word(effect), word(opcode), word(index), word(value), word(ptr), word(opt)});
    }
};

constexpr int frames = 300;

// The same settings and input for every run: a few parameter changes and two blocks of
// each sample type.
template <class Process, class ProcessDouble, class SetParameter>
std::vector<double> run(Process process, ProcessDouble processDouble, SetParameter setParameter) {
    std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
    std::vector<double> dinL(frames), dinR(frames), doutL(frames), doutR(frames);
    std::vector<double> result;
    for (int block = 0; block < 2; ++block) {
        setParameter(0, block == 0 ? 0.9f : 0.4f);
        setParameter(6, 1.0f);
        for (int k = 0; k < frames; ++k) {
            inL[k] = static_cast<float>(((k * 37 + block * 11) % 200) - 100) / 120.0f;
            inR[k] = static_cast<float>(((k * 53 + block * 7) % 160) - 80) / 90.0f;
            dinL[k] = inL[k];
            dinR[k] = inR[k];
        }
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        process(in, out);
        double* din[2] = {dinL.data(), dinR.data()};
        double* dout[2] = {doutL.data(), doutR.data()};
        processDouble(din, dout);
        result.insert(result.end(), outL.begin(), outL.end());
        result.insert(result.end(), outR.begin(), outR.end());
        result.insert(result.end(), doutL.begin(), doutL.end());
        result.insert(result.end(), doutR.begin(), doutR.end());
    }
    return result;
}

TEST(WindowsModule, Win32CallsAreCdeclAndTakeAnyStackAlignment) {
    std::string error;
    auto module = Module::load(QUILLON_MODULE_PATH, error);
    ASSERT_TRUE(module) << error;

    // Reference: the same work through ordinary calls from this compiler.
    std::srand(5);
    auto instance = Instance::create(module, error);
    ASSERT_TRUE(instance) << error;
    instance->open();
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(frames);
    instance->setMains(true);
    const std::vector<double> expected =
        run([&](float** in, float** out) { instance->process(in, out, frames); },
            [&](double** in, double** out) { instance->processDouble(in, out, frames); },
            [&](VstInt32 index, float value) { instance->setParameter(index, value); });

    for (int offset : {0, 4, 8, 12}) {
        ShiftedHost host{offset};
        std::srand(5);
        host.effect = reinterpret_cast<AEffect*>(static_cast<std::uintptr_t>(host.call(
            address(module->entryPoint()), {word(address(&quillon::host::defaultHostCallback))})));
        ASSERT_NE(host.effect, nullptr);
        AEffect* e = host.effect;
        host.dispatch(effOpen);
        host.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        host.dispatch(effSetBlockSize, 0, frames);
        host.dispatch(effMainsChanged, 0, 1);
        char name[kVstMaxEffectNameLen + 1] = {};
        EXPECT_EQ(host.dispatch(effGetEffectName, 0, 0, name), 1u);
        EXPECT_STRNE(name, "");
        const std::vector<double> shifted = run(
            [&](float** in, float** out) {
                host.call(address(e->processReplacing),
                          {word(e), word(in), word(out), word(frames)});
            },
            [&](double** in, double** out) {
                host.call(address(e->processDoubleReplacing),
                          {word(e), word(in), word(out), word(frames)});
            },
            [&](VstInt32 index, float value) {
                host.call(address(e->setParameter), {word(e), word(index), word(value)});
            });
        EXPECT_EQ(host.dispatch(effClose), 1u);
        EXPECT_TRUE(sameBits(shifted, expected, "shifted calls")) << "stack offset " << offset;
    }
}

#endif

}  // namespace
