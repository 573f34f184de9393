// A small VST3 host for the tests: finds the module inside the built bundle as hosts do,
// loads it with the shared Library loader, and offers the host-side objects a plug-in is
// handed (a memory stream, a block's parameter changes) and a reference holder.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "formats/vst3/abi/audio.h"
#include "formats/vst3/abi/base.h"
#include "formats/vst3/abi/controller.h"
#include "formats/vst3/abi/factory.h"
#include "tools/host/library.h"

namespace quillon::vst3::test {

// Holds one reference to an interface and releases it when it goes.
template <class Interface>
class Ref {
public:
    Ref() = default;
    explicit Ref(Interface* held) noexcept : held_(held) {}
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : held_(other.held_) { other.held_ = nullptr; }

    Interface* get() const noexcept { return held_; }
    Interface* operator->() const noexcept { return held_; }
    explicit operator bool() const noexcept { return held_ != nullptr; }
    // For an out-parameter: the slot to fill (releases what was held).
    void** out() noexcept {
        reset();
        return reinterpret_cast<void**>(&held_);
    }
    // Gives the reference up without releasing it; returns what release() returned.
    uint32 release() noexcept {
        const uint32 count = held_->release();
        held_ = nullptr;
        return count;
    }
    void reset() noexcept {
        if (held_ != nullptr) held_->release();
        held_ = nullptr;
    }

private:
    Interface* held_ = nullptr;
};

// Asks object for the interface; empty when it is refused.
template <class Interface>
Ref<Interface> query(FUnknown* object) {
    Ref<Interface> result;
    if (object->queryInterface(Interface::iid.bytes, result.out()) != kResultOk) result.reset();
    return result;
}

// The module at <bundle>/Contents/<arch>-linux/<bundle name>.so (Windows:
// <arch>-win/<bundle name>.vst3), the path hosts build.
class Vst3Module {
public:
    static std::unique_ptr<Vst3Module> load(const std::string& bundle, const std::string& arch,
                                            std::string& error);
    const std::string& path() const noexcept { return library_->path(); }
    void* symbol(const char* name) const noexcept { return library_->symbol(name); }

#if defined(_WIN32)
    bool enter() const { return entry_(); }  // InitDll
#else
    bool enter() const { return entry_(nullptr); }  // ModuleEntry, given no handle
#endif
    bool exit() const { return exit_(); }
    // One new reference, for the caller.
    IPluginFactory* factory() const { return getFactory_(); }
    // A new instance of Quillon's class through the factory, asked for as Interface.
    template <class Interface>
    Ref<Interface> create() const {
        Ref<IPluginFactory> f(factory());
        Ref<Interface> result;
        if (f->createInstance(classId().bytes, Interface::iid.bytes, result.out()) != kResultOk)
            result.reset();
        return result;
    }
    // The first class the factory lists.
    Uid classId() const;

private:
    using GetFactory = IPluginFactory* (*)();
#if defined(_WIN32)
    using Entry = bool (*)();
#else
    using Entry = bool (*)(void*);
#endif
    using Exit = bool (*)();
    explicit Vst3Module(std::unique_ptr<host::Library> library) noexcept;
    std::unique_ptr<host::Library> library_;
    GetFactory getFactory_ = nullptr;
    Entry entry_ = nullptr;
    Exit exit_ = nullptr;
};

// A host's memory stream. Reads hand out at most readChunk bytes per call (to check that
// the plug-in reads on until it has what it needs). Not reference counted: it lives on
// the test's stack and the plug-in must not keep it.
class MemoryStream final : public IBStream {
public:
    explicit MemoryStream(std::vector<unsigned char> bytes = {}, int32 readChunk = 1 << 30)
        : bytes_(std::move(bytes)), readChunk_(readChunk) {}

    tresult QUILLON_VST3_CALL queryInterface(const TUID id, void** object) override;
    uint32 QUILLON_VST3_CALL addRef() override { return 1; }
    uint32 QUILLON_VST3_CALL release() override { return 1; }
    tresult QUILLON_VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult QUILLON_VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult QUILLON_VST3_CALL seek(int64 position, int32 mode, int64* result) override;
    tresult QUILLON_VST3_CALL tell(int64* position) override;

    const std::vector<unsigned char>& bytes() const noexcept { return bytes_; }
    std::size_t position() const noexcept { return position_; }
    int reads = 0;

private:
    std::vector<unsigned char> bytes_;
    std::size_t position_ = 0;
    int32 readChunk_;
};

// One parameter's points in a block.
class ValueQueue final : public IParamValueQueue {
public:
    struct Point {
        int32 offset;
        ParamValue value;
    };
    ValueQueue(ParamID id, std::vector<Point> points) : id_(id), points_(std::move(points)) {}

    tresult QUILLON_VST3_CALL queryInterface(const TUID id, void** object) override;
    uint32 QUILLON_VST3_CALL addRef() override { return 1; }
    uint32 QUILLON_VST3_CALL release() override { return 1; }
    ParamID QUILLON_VST3_CALL getParameterId() override { return id_; }
    int32 QUILLON_VST3_CALL getPointCount() override { return static_cast<int32>(points_.size()); }
    tresult QUILLON_VST3_CALL getPoint(int32 index, int32& sampleOffset,
                                       ParamValue& value) override;
    tresult QUILLON_VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

private:
    ParamID id_;
    std::vector<Point> points_;
};

// A block's parameter changes: queues in the order added.
class ParameterChanges final : public IParameterChanges {
public:
    void add(ParamID id, std::vector<ValueQueue::Point> points) {
        queues_.push_back(std::make_unique<ValueQueue>(id, std::move(points)));
    }
    bool empty() const noexcept { return queues_.empty(); }

    tresult QUILLON_VST3_CALL queryInterface(const TUID id, void** object) override;
    uint32 QUILLON_VST3_CALL addRef() override { return 1; }
    uint32 QUILLON_VST3_CALL release() override { return 1; }
    int32 QUILLON_VST3_CALL getParameterCount() override {
        return static_cast<int32>(queues_.size());
    }
    IParamValueQueue* QUILLON_VST3_CALL getParameterData(int32 index) override;
    IParamValueQueue* QUILLON_VST3_CALL addParameterData(const ParamID& id, int32& index) override;

private:
    std::vector<std::unique_ptr<ValueQueue>> queues_;
};

// UTF-16 to ASCII for comparisons (a character outside ASCII shows as '?').
std::string ascii(const char16* text, std::size_t units);
std::u16string utf16(const std::string& text);

}  // namespace quillon::vst3::test
