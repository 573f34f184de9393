// Loading a plug-in library and driving one instance through its AEffect record.
#include "tools/host/vst2_host.h"

#include <cstring>
#include <utility>

namespace quillon::host {

namespace {

// Generous: a plug-in that writes past the interface's limit still stays inside.
constexpr std::size_t textBufferSize = 256;

}  // namespace

// A plug-in may ask for the host version from inside its entry point, before any AEffect exists,
// so the effect argument is ignored. Plug-ins commonly refuse to start when the version comes back
// as 0.
VstIntPtr VSTCALLBACK defaultHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                          float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// ---- Module ----

Module::Module(std::unique_ptr<Library> library, VstPluginMainProc entry) noexcept
    : library_(std::move(library)), entry_(entry) {}

Module::~Module() = default;

std::shared_ptr<Module> Module::load(const std::string& path, std::string& error) {
    std::unique_ptr<Library> library = Library::open(path, error);
    if (!library) return nullptr;
    // VSTPluginMain is tried first; main is the name older plug-ins export, and is looked up only
    // when the first is missing.
    VstPluginMainProc entry = library->function<VstPluginMainProc>("VSTPluginMain");
    if (entry == nullptr) entry = library->function<VstPluginMainProc>("main");
    if (entry == nullptr) {
        error = path + " exports neither VSTPluginMain nor main";
        return nullptr;
    }
    return std::shared_ptr<Module>(new Module(std::move(library), entry));
}

// ---- Instance ----

Instance::Instance(std::shared_ptr<Module> module, AEffect* effect) noexcept
    : module_(std::move(module)), effect_(effect) {}

// The body runs before module_ is released, so the library is still loaded while the plug-in
// handles effClose.
Instance::~Instance() { dispatch(effClose); }

std::unique_ptr<Instance> Instance::create(std::shared_ptr<Module> module, std::string& error,
                                           audioMasterCallback callback) {
    if (!module) {
        error = "no module";
        return nullptr;
    }
    // The plug-in can already call back during this call, so the callback has to be ready for use
    // before an Instance exists.
    AEffect* effect = module->entryPoint()(callback);
    if (effect == nullptr) {
        error = module->path() + ": the entry point returned no instance";
        return nullptr;
    }
    if (effect->magic != kEffectMagic) {
        // Not an AEffect we can trust: do not call into it, not even to close it.
        error = module->path() + ": the instance has a wrong magic number";
        return nullptr;
    }
    // Closing goes through the dispatcher too, so without one there is no way to send effClose
    // here.
    if (effect->dispatcher == nullptr) {
        error = module->path() + ": the instance has no dispatcher";
        return nullptr;
    }
    if (effect->numInputs != 2 || effect->numOutputs != 2) {
        error = module->path() + ": the instance has " + std::to_string(effect->numInputs) +
                " inputs and " + std::to_string(effect->numOutputs) + " outputs, not 2 and 2";
        // No Instance owns the record yet, so its destructor cannot send effClose; each rejection
        // from here on has to send it by hand before returning.
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        return nullptr;
    }
    if (effect->processReplacing == nullptr) {
        error = module->path() + ": the instance cannot process replacing";
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        return nullptr;
    }
    // From here the Instance owns the record and shares the module. The module is moved only now
    // because the error messages above still need its path.
    return std::unique_ptr<Instance>(new Instance(std::move(module), effect));
}

VstIntPtr Instance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                             float opt) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Instance::open() const { dispatch(effOpen); }
// The rate travels in the float argument, while setBlockSize and setMains pass their numbers in
// value; a number in the wrong slot would reach the plug-in as 0.
void Instance::setSampleRate(float sampleRate) const {
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
}
void Instance::setBlockSize(VstInt32 frames) const { dispatch(effSetBlockSize, 0, frames); }
void Instance::setMains(bool on) const { dispatch(effMainsChanged, 0, on ? 1 : 0); }

// Both the flag and the function pointer are required, since a plug-in may set one without the
// other. processDouble relies on this check before it calls through the pointer.
bool Instance::canDoubleReplacing() const noexcept {
    return (effect_->flags & effFlagsCanDoubleReplacing) != 0 &&
           effect_->processDoubleReplacing != nullptr;
}

void Instance::setParameter(VstInt32 index, float value) const {
    if (effect_->setParameter != nullptr) effect_->setParameter(effect_, index, value);
}

// A record without a getParameter entry reads as 0.0, which a caller cannot tell from a real value
// of 0.
float Instance::getParameter(VstInt32 index) const {
    return effect_->getParameter != nullptr ? effect_->getParameter(effect_, index) : 0.0f;
}

// The buffer starts zeroed, so a plug-in that ignores the request yields an empty string. The last
// byte is zeroed again after the call, so that text filling all 256 bytes still ends, at 255
// characters.
std::string Instance::text(VstInt32 opcode, VstInt32 index) const {
    char buffer[textBufferSize] = {};
    dispatch(opcode, index, 0, buffer);
    buffer[textBufferSize - 1] = '\0';
    return buffer;
}

std::string Instance::parameterName(VstInt32 index) const { return text(effGetParamName, index); }
std::string Instance::parameterDisplay(VstInt32 index) const {
    return text(effGetParamDisplay, index);
}
std::string Instance::parameterLabel(VstInt32 index) const { return text(effGetParamLabel, index); }

std::vector<unsigned char> Instance::getChunk(bool isPreset) const {
    void* data = nullptr;
    // The plug-in stores the address of its own memory in data and returns the size in bytes. The
    // index chooses the scope: 1 for the current preset, 0 for the whole bank.
    const VstIntPtr size = dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Copied at once because the memory stays the plug-in's, which may reuse or free it later.
    return std::vector<unsigned char>(bytes, bytes + size);
}

VstIntPtr Instance::setChunk(const void* data, std::size_t size, bool isPreset) const {
    // The dispatcher takes only a non-const pointer, so the cast is there for the signature; the
    // byte count goes in value.
    return dispatch(effSetChunk, isPreset ? 1 : 0, static_cast<VstIntPtr>(size),
                    const_cast<void*>(data));
}

// No null check is needed on processReplacing: create turns away any record without it.
void Instance::process(float** inputs, float** outputs, VstInt32 frames) const {
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

void Instance::processDouble(double** inputs, double** outputs, VstInt32 frames) const {
    if (canDoubleReplacing()) effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
}

}  // namespace quillon::host
