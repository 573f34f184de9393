// The VST3 binary interface, part two: the plug-in factory a module hands out through
// GetPluginFactory, its three revisions and the records it fills.
#pragma once

#include <cstddef>

#include "formats/vst3/abi/base.h"

namespace quillon::vst3 {

struct PFactoryInfo {
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,  // the classes' texts are UTF-16 (getClassInfoUnicode)
    };
    static constexpr int32 kNameSize = 64, kURLSize = 256, kEmailSize = 128;
    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);

struct PClassInfo {
    static constexpr int32 kManyInstances = 0x7FFFFFFF;  // cardinality: no limit
    static constexpr int32 kCategorySize = 32, kNameSize = 64;
    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};
static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
              offsetof(PClassInfo, name) == 52);

// Class flags of PClassInfo2 and PClassInfoW.
enum ComponentFlags : uint32 {
    kDistributable = 1 << 0,  // processor and controller may run in different processes
    kSimpleModeSupported = 1 << 1,
};

struct PClassInfo2 {
    static constexpr int32 kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128;
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];  // "Fx|Dynamics": sub-categories joined by '|'
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);

// PClassInfo2 with the name, vendor and versions in UTF-16.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[PClassInfo2::kSubCategoriesSize];
    char16 vendor[PClassInfo2::kVendorSize];
    char16 version[PClassInfo2::kVersionSize];
    char16 sdkVersion[PClassInfo2::kVersionSize];
};
static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);

class IPluginFactory : public FUnknown {
public:
    virtual tresult QUILLON_VST3_CALL getFactoryInfo(PFactoryInfo* info) = 0;           // slot 3
    virtual int32 QUILLON_VST3_CALL countClasses() = 0;                                 // slot 4
    virtual tresult QUILLON_VST3_CALL getClassInfo(int32 index, PClassInfo* info) = 0;  // slot 5
    // Slot 6. A new instance of class cid, asked for as interface id: *object holds one
    // reference for the caller, or null with an error.
    virtual tresult QUILLON_VST3_CALL createInstance(FIDString cid, FIDString id,
                                                     void** object) = 0;
    static constexpr Uid iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult QUILLON_VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) = 0;  // slot 7
    static constexpr Uid iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult QUILLON_VST3_CALL getClassInfoUnicode(int32 index,
                                                          PClassInfoW* info) = 0;  // slot 8
    virtual tresult QUILLON_VST3_CALL setHostContext(FUnknown* context) = 0;       // slot 9
    static constexpr Uid iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

protected:
    ~IPluginFactory3() = default;
};

}  // namespace quillon::vst3
