// The module's factory and its entry points: GetPluginFactory, ModuleEntry and ModuleExit
// (InitDll and ExitDll on Windows). Nothing else leaves the library (formats/vst3/CMakeLists.txt).
#include <atomic>
#include <cstring>

#include "description/identity.h"
#include "description/text.h"
#include "formats/common/boundary.h"
#include "formats/vst3/abi/factory.h"
#include "formats/vst3/plugin.h"

namespace quillon::vst3 {

namespace {

constexpr const char* category = "Audio Module Class";  // an audio effect or instrument
constexpr const char* subCategories = "Fx|Dynamics";
constexpr const char* interfaceVersion = "VST 3.7.0";  // the interface revision declared here

// The one factory of the module, in static storage: each GetPluginFactory hands out a
// reference, and the last release leaves nothing to free.
class Factory final : public IPluginFactory3 {
public:
    tresult QUILLON_VST3_CALL queryInterface(const TUID id, void** object) override {
        if (object == nullptr) return kInvalidArgument;
        if (sameUid(id, FUnknown::iid) || sameUid(id, IPluginFactory::iid) ||
            sameUid(id, IPluginFactory2::iid) || sameUid(id, IPluginFactory3::iid)) {
            *object = this;
            addRef();
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

    uint32 QUILLON_VST3_CALL addRef() override {
        return references.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    // A release beyond the references handed out leaves the count at zero.
    uint32 QUILLON_VST3_CALL release() override {
        uint32 count = references.load(std::memory_order_relaxed);
        while (count > 0 && !references.compare_exchange_weak(count, count - 1)) {
        }
        return count > 0 ? count - 1 : 0;
    }

    tresult QUILLON_VST3_CALL getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr) return kInvalidArgument;
        copyText(info->vendor, vendorName, PFactoryInfo::kNameSize - 1);
        copyText(info->url, "", PFactoryInfo::kURLSize - 1);
        copyText(info->email, "", PFactoryInfo::kEmailSize - 1);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 QUILLON_VST3_CALL countClasses() override { return 1; }

    tresult QUILLON_VST3_CALL getClassInfo(int32 index, PClassInfo* info) override {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memcpy(info->cid, effectClassId.bytes, sizeof info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        copyText(info->category, category, PClassInfo::kCategorySize - 1);
        copyText(info->name, effectName, PClassInfo::kNameSize - 1);
        return kResultOk;
    }

    tresult QUILLON_VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) override {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memcpy(info->cid, effectClassId.bytes, sizeof info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        copyText(info->category, category, PClassInfo::kCategorySize - 1);
        copyText(info->name, effectName, PClassInfo::kNameSize - 1);
        info->classFlags = 0;  // processor and controller are one object: not distributable
        copyText(info->subCategories, subCategories, PClassInfo2::kSubCategoriesSize - 1);
        copyText(info->vendor, vendorName, PClassInfo2::kVendorSize - 1);
        copyText(info->version, versionText, PClassInfo2::kVersionSize - 1);
        copyText(info->sdkVersion, interfaceVersion, PClassInfo2::kVersionSize - 1);
        return kResultOk;
    }

    tresult QUILLON_VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memcpy(info->cid, effectClassId.bytes, sizeof info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        copyText(info->category, category, PClassInfo::kCategorySize - 1);
        copyText(info->name, effectName, PClassInfo::kNameSize - 1);
        info->classFlags = 0;
        copyText(info->subCategories, subCategories, PClassInfo2::kSubCategoriesSize - 1);
        copyText(info->vendor, vendorName, PClassInfo2::kVendorSize - 1);
        copyText(info->version, versionText, PClassInfo2::kVersionSize - 1);
        copyText(info->sdkVersion, interfaceVersion, PClassInfo2::kVersionSize - 1);
        return kResultOk;
    }

    // A new effect (its engine draws its seeds from rand() here) asked for as interface id.
    tresult QUILLON_VST3_CALL createInstance(FIDString cid, FIDString id, void** object) override {
        if (object == nullptr) return kInvalidArgument;
        *object = nullptr;
        if (!sameUid(cid, effectClassId)) return kNoInterface;
        Effect* effect = createGuarded<Effect>();
        if (effect == nullptr) return kOutOfMemory;
        const tresult result = effect->queryInterface(id, object);
        effect->release();  // the creation's reference: the caller's is the only one left
        return result;
    }

    // The host context is not needed: nothing is kept.
    tresult QUILLON_VST3_CALL setHostContext(FUnknown*) override { return kResultOk; }

private:
    std::atomic<uint32> references{0};
};

Factory factory;
std::atomic<int> moduleEntries{0};

}  // namespace

}  // namespace quillon::vst3

using quillon::vst3::IPluginFactory;

QUILLON_EXPORT IPluginFactory* GetPluginFactory();

// One reference per call, for the caller to release. Works without ModuleEntry too.
IPluginFactory* GetPluginFactory() {
    quillon::vst3::factory.addRef();
    return &quillon::vst3::factory;
}

// Hosts may enter the module more than once and exit as often: the module needs no set-up
// of its own, so only the count is kept, and an exit without an entry fails.
namespace {

bool enterModule() {
    quillon::vst3::moduleEntries.fetch_add(1);
    return true;
}

bool exitModule() {
    int count = quillon::vst3::moduleEntries.load();
    while (count > 0 && !quillon::vst3::moduleEntries.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0;
}

}  // namespace

#if defined(_WIN32)
QUILLON_EXPORT bool InitDll();
QUILLON_EXPORT bool ExitDll();
bool InitDll() { return enterModule(); }
bool ExitDll() { return exitModule(); }
#else
QUILLON_EXPORT bool ModuleEntry(void* dlopenHandle);
QUILLON_EXPORT bool ModuleExit();
bool ModuleEntry(void*) { return enterModule(); }
bool ModuleExit() { return exitModule(); }
#endif
