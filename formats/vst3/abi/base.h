// The VST3 binary interface, part one: the basic types, result codes and interface ids,
// FUnknown, IPluginBase and IBStream. Written from the published interface, not copied:
// every interface lists its methods in vtable order (slot numbers in the comments), every
// struct its fields in memory order, and the layouts hosts depend on are asserted.
#pragma once

#include <cstdint>
#include <cstring>

// Methods use the platform's COM calling convention: stdcall on 32-bit Windows, the
// default everywhere else (x86-64 Windows ignores the keyword).
#if defined(_WIN32)
#define QUILLON_VST3_CALL __stdcall
#else
#define QUILLON_VST3_CALL
#endif

namespace quillon::vst3 {

using int8 = char;  // as the interface spells it: TUID bytes are plain char
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

using tresult = int32;
using TBool = uint8;  // one byte, 0 or 1
using char8 = char;
using char16 = char16_t;  // UTF-16 code unit on every platform (wchar_t is 4 bytes on Linux)
using TChar = char16;
using String128 = TChar[128];    // 128 UTF-16 units, zero-terminated
using FIDString = const char8*;  // a zero-terminated ASCII id (class and interface ids: 16 bytes)
using TUID = int8[16];

static_assert(sizeof(TBool) == 1 && sizeof(TChar) == 2 && sizeof(String128) == 256);
static_assert(sizeof(TUID) == 16);

// Result codes. Linux and macOS use small numbers; Windows the COM HRESULTs.
#if defined(_WIN32)
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// A 16-byte interface or class id, built from the four 32-bit words it is written as
// (XXXXXXXX-XXXXXXXX-XXXXXXXX-XXXXXXXX). Outside Windows each word is stored most
// significant byte first. Windows stores it as a COM GUID: the first word little-endian,
// the second as two little-endian 16-bit halves, the last two words as on Linux.
struct Uid {
    int8 bytes[16];
};
static_assert(sizeof(Uid) == 16);

namespace detail {
constexpr int8 byteOf(uint32 word, int shift) {
    return static_cast<int8>(static_cast<uint8>((word >> shift) & 0xFFu));
}
}  // namespace detail

constexpr Uid makeUid(uint32 w1, uint32 w2, uint32 w3, uint32 w4) {
    using detail::byteOf;
#if defined(_WIN32)
    return Uid{{byteOf(w1, 0), byteOf(w1, 8), byteOf(w1, 16), byteOf(w1, 24), byteOf(w2, 16),
                byteOf(w2, 24), byteOf(w2, 0), byteOf(w2, 8), byteOf(w3, 24), byteOf(w3, 16),
                byteOf(w3, 8), byteOf(w3, 0), byteOf(w4, 24), byteOf(w4, 16), byteOf(w4, 8),
                byteOf(w4, 0)}};
#else
    return Uid{{byteOf(w1, 24), byteOf(w1, 16), byteOf(w1, 8), byteOf(w1, 0), byteOf(w2, 24),
                byteOf(w2, 16), byteOf(w2, 8), byteOf(w2, 0), byteOf(w3, 24), byteOf(w3, 16),
                byteOf(w3, 8), byteOf(w3, 0), byteOf(w4, 24), byteOf(w4, 16), byteOf(w4, 8),
                byteOf(w4, 0)}};
#endif
}

// True when the 16 bytes at id (may be null: false) are uid.
inline bool sameUid(const int8* id, const Uid& uid) noexcept {
    return id != nullptr && std::memcmp(id, uid.bytes, sizeof uid.bytes) == 0;
}

// Every interface derives from FUnknown alone (single inheritance) and declares only
// pure virtual methods. None has a virtual destructor: it would add slots. Objects are
// destroyed by their own release(); the protected destructors forbid anything else.
class FUnknown {
public:
    // Slot 0. Sets *object to the interface asked for and adds a reference (kResultOk),
    // or sets it to null (kNoInterface).
    virtual tresult QUILLON_VST3_CALL queryInterface(const TUID id, void** object) = 0;
    virtual uint32 QUILLON_VST3_CALL addRef() = 0;   // slot 1: the new count
    virtual uint32 QUILLON_VST3_CALL release() = 0;  // slot 2: the new count; 0 destroys
    static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

protected:
    ~FUnknown() = default;
};

// What components and controllers share: called once after creation with the host's
// context, and once before the last release.
class IPluginBase : public FUnknown {
public:
    virtual tresult QUILLON_VST3_CALL initialize(FUnknown* context) = 0;  // slot 3
    virtual tresult QUILLON_VST3_CALL terminate() = 0;                    // slot 4
    static constexpr Uid iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

protected:
    ~IPluginBase() = default;
};

// A host's byte stream (states are read from and written to it).
class IBStream : public FUnknown {
public:
    enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    // Slot 3. Up to numBytes into buffer; *numBytesRead (may be null) gets the count.
    virtual tresult QUILLON_VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    // Slot 4. Up to numBytes from buffer; *numBytesWritten (may be null) gets the count.
    virtual tresult QUILLON_VST3_CALL write(void* buffer, int32 numBytes,
                                            int32* numBytesWritten) = 0;
    // Slot 5. mode is an IStreamSeekMode; *result (may be null) gets the new position.
    virtual tresult QUILLON_VST3_CALL seek(int64 position, int32 mode, int64* result) = 0;
    virtual tresult QUILLON_VST3_CALL tell(int64* position) = 0;  // slot 6
    static constexpr Uid iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

protected:
    ~IBStream() = default;
};

#if !defined(_WIN32)
// The byte order of the written id, checked on one id whose bytes are known.
static_assert(
    makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802).bytes[0] == static_cast<int8>(0xE8) &&
    makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802).bytes[3] == static_cast<int8>(0x31) &&
    makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802).bytes[5] == static_cast<int8>(0xD5));
#endif

}  // namespace quillon::vst3
