// The tests' VST3 host objects.
#include "tools/host/vst3_host.h"

#include <algorithm>
#include <cstring>

namespace quillon::vst3::test {

Vst3Module::Vst3Module(std::unique_ptr<host::Library> library) noexcept
    : library_(std::move(library)) {}

// Builds the path of the binary inside the bundle, loads it and looks up its three entry points;
// none of them is called here. On Linux, bundle "/tmp/Gain.vst3" with arch "x86_64" gives
// "/tmp/Gain.vst3/Contents/x86_64-linux/Gain.so".
std::unique_ptr<Vst3Module> Vst3Module::load(const std::string& bundle, const std::string& arch,
                                             std::string& error) {
    // Hosts take the module's name from the bundle's: <name>.vst3 holds <name>.so.
    const std::size_t slash = bundle.find_last_of('/');
    // A path that ends in a slash leaves an empty name here and is refused below as no bundle.
    const std::string file = bundle.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = file.rfind(".vst3");
    if (dot == std::string::npos) {
        error = bundle + " is not a .vst3 bundle";
        return nullptr;
    }
#if defined(_WIN32)
    // On Windows the inner binary keeps the .vst3 extension, unlike the .so used elsewhere.
    const std::string path = bundle + "/Contents/" + arch + "-win/" + file.substr(0, dot) + ".vst3";
    const char* entryName = "InitDll";
    const char* exitName = "ExitDll";
#else
    const std::string path = bundle + "/Contents/" + arch + "-linux/" + file.substr(0, dot) + ".so";
    const char* entryName = "ModuleEntry";
    const char* exitName = "ModuleExit";
#endif
    std::unique_ptr<host::Library> library = host::Library::open(path, error);
    if (!library) return nullptr;
    std::unique_ptr<Vst3Module> module(new Vst3Module(std::move(library)));
    module->getFactory_ = module->library_->function<GetFactory>("GetPluginFactory");
    module->entry_ = module->library_->function<Entry>(entryName);
    module->exit_ = module->library_->function<Exit>(exitName);
    if (module->getFactory_ == nullptr || module->entry_ == nullptr || module->exit_ == nullptr) {
        error = path + " lacks GetPluginFactory, " + entryName + " or " + exitName;
        return nullptr;
    }
    return module;
}

// Looks only at the factory's class at index 0, so a module with several classes is known here by
// its first.
Uid Vst3Module::classId() const {
    Ref<IPluginFactory> f(factory());
    PClassInfo info{};
    f->getClassInfo(0, &info);
    Uid id{};
    std::memcpy(id.bytes, info.cid, sizeof id.bytes);
    return id;
}

namespace {

// Shared by the queryInterface methods below: an object answers to FUnknown and to its one
// interface. For any other id the result is nulled, so the caller is not left with a stale
// pointer.
template <class Interface>
tresult answer(Interface* self, const TUID id, void** object) {
    if (sameUid(id, FUnknown::iid) || sameUid(id, Interface::iid)) {
        *object = self;
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

}  // namespace

// ---- MemoryStream ----

tresult MemoryStream::queryInterface(const TUID id, void** object) {
    return answer<IBStream>(this, id, object);
}

// Hands out at most readChunk_ bytes a call, so readers have to loop. With 10 bytes and a chunk of
// 4, requests for 10 return 4, 4, 2 and then 0. The end is a count of 0 with kResultOk, not an
// error.
tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    reads += 1;
    if (numBytes < 0) return kInvalidArgument;
    // Cannot wrap below zero as long as position_ stays within the data, which is why seek refuses
    // targets past the end.
    const std::size_t left = bytes_.size() - position_;
    const std::size_t count =
        std::min({left, static_cast<std::size_t>(numBytes), static_cast<std::size_t>(readChunk_)});
    if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(count);
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytes < 0) return kInvalidArgument;
    const auto count = static_cast<std::size_t>(numBytes);
    // Grows only by what passes the end: with 10 bytes and position 8, writing 4 overwrites two
    // and extends the data to 12.
    if (bytes_.size() < position_ + count) bytes_.resize(position_ + count);
    std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += count;
    if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
    return kResultOk;
}

// Any mode other than kIBSeekCur and kIBSeekEnd counts from the start.
tresult MemoryStream::seek(int64 position, int32 mode, int64* result) {
    int64 base = 0;
    if (mode == kIBSeekCur) base = static_cast<int64>(position_);
    if (mode == kIBSeekEnd) base = static_cast<int64>(bytes_.size());
    const int64 target = base + position;
    // The end itself is a valid target, where a write appends: with 10 bytes, 10 is accepted and
    // 11 refused. A refused seek leaves the position as it was.
    if (target < 0 || target > static_cast<int64>(bytes_.size())) return kInvalidArgument;
    position_ = static_cast<std::size_t>(target);
    if (result != nullptr) *result = target;
    return kResultOk;
}

tresult MemoryStream::tell(int64* position) {
    if (position == nullptr) return kInvalidArgument;
    *position = static_cast<int64>(position_);
    return kResultOk;
}

// ---- Parameter changes ----

tresult ValueQueue::queryInterface(const TUID id, void** object) {
    return answer<IParamValueQueue>(this, id, object);
}

tresult ValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    sampleOffset = points_[static_cast<std::size_t>(index)].offset;
    value = points_[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

// Points are kept in the order they are added, neither sorted by offset nor merged, so two points
// at the same offset both stay.
tresult ValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    index = getPointCount();
    points_.push_back({sampleOffset, value});
    return kResultOk;
}

tresult ParameterChanges::queryInterface(const TUID id, void** object) {
    return answer<IParameterChanges>(this, id, object);
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= getParameterCount()) return nullptr;
    return queues_[static_cast<std::size_t>(index)].get();
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    // Taken before add, while queues_.back() is read after it; the two name the same queue only
    // while add appends exactly one.
    index = getParameterCount();
    add(id, {});
    return queues_.back().get();
}

// Stops at the first zero or after units characters, so an unterminated fixed array can be passed.
// Anything outside ASCII becomes '?', once per unit: a surrogate pair gives two.
std::string ascii(const char16* text, std::size_t units) {
    std::string result;
    for (std::size_t i = 0; i < units && text[i] != 0; ++i)
        result += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return result;
}

std::u16string utf16(const std::string& text) {
    std::u16string result;
    // Each byte becomes one unit. The step through unsigned char prevents sign extension where
    // char is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (char c : text) result += static_cast<char16>(static_cast<unsigned char>(c));
    return result;
}

}  // namespace quillon::vst3::test
