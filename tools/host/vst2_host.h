// A small VST 2.4 host: loads a plug-in library, creates instances through its entry
// point and drives them through the AEffect record only. Shared by the module tests and
// the offline renderer. Nothing here throws; failures come back as null plus a reason.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "formats/vst2/abi/aeffect.h"
#include "tools/host/library.h"

namespace quillon::host {

// The callback used when none is given: answers audioMasterVersion with 2400 and every
// other request with 0. [any thread]
VstIntPtr VSTCALLBACK defaultHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                          VstIntPtr value, void* ptr, float opt);

// A loaded VST 2.4 library, unloaded when the last reference goes. Instances hold a
// reference, so the code outlives them.
class Module {
public:
    // Loads `path` and finds its entry point (VSTPluginMain, else main). Returns null
    // and sets `error` when the library does not load or has neither symbol.
    static std::shared_ptr<Module> load(const std::string& path, std::string& error);

    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The entry point as found; calling it directly creates an unchecked instance that
    // the caller must close with effClose.
    VstPluginMainProc entryPoint() const noexcept { return entry_; }
    const std::string& path() const noexcept { return library_->path(); }

private:
    Module(std::unique_ptr<Library> library, VstPluginMainProc entry) noexcept;
    std::unique_ptr<Library> library_;
    VstPluginMainProc entry_;
};

// One plug-in instance; the destructor sends effClose. Not copyable.
class Instance {
public:
    // Calls the entry point with `callback` and checks the record: not null, magic
    // kEffectMagic, a dispatcher, two inputs and two outputs, processReplacing. On failure
    // returns null and sets `error`; a record with the right magic that fails a later
    // check is closed again with effClose.
    static std::unique_ptr<Instance> create(std::shared_ptr<Module> module, std::string& error,
                                            audioMasterCallback callback = defaultHostCallback);

    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* effect() const noexcept { return effect_; }

    // The dispatcher, with the unused arguments defaulted.
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) const;

    // Lifecycle requests as a host sends them.
    void open() const;                           // effOpen
    void setSampleRate(float sampleRate) const;  // effSetSampleRate
    void setBlockSize(VstInt32 frames) const;    // effSetBlockSize
    void setMains(bool on) const;                // effMainsChanged
    bool canDoubleReplacing() const noexcept;    // effFlagsCanDoubleReplacing is set

    // Parameters, through the record's direct entries and the dispatcher's text requests.
    // The text helpers hand the plug-in a generous zeroed buffer and keep the text up to
    // its first zero byte.
    VstInt32 numParams() const noexcept { return effect_->numParams; }
    void setParameter(VstInt32 index, float value) const;
    float getParameter(VstInt32 index) const;
    std::string parameterName(VstInt32 index) const;     // effGetParamName
    std::string parameterDisplay(VstInt32 index) const;  // effGetParamDisplay
    std::string parameterLabel(VstInt32 index) const;    // effGetParamLabel
    // Any text request answered into a buffer (effGetEffectName, effGetProgramName...).
    std::string text(VstInt32 opcode, VstInt32 index = 0) const;

    // State: a copy of the chunk (empty when the plug-in answers 0 or a null pointer),
    // and loading one; returns the dispatcher's answer.
    std::vector<unsigned char> getChunk(bool isPreset) const;
    VstIntPtr setChunk(const void* data, std::size_t size, bool isPreset) const;

    // [audio thread] One block: two input and two output channel pointers.
    void process(float** inputs, float** outputs, VstInt32 frames) const;
    // Does nothing unless canDoubleReplacing().
    void processDouble(double** inputs, double** outputs, VstInt32 frames) const;

private:
    Instance(std::shared_ptr<Module> module, AEffect* effect) noexcept;
    std::shared_ptr<Module> module_;
    AEffect* effect_;
};

}  // namespace quillon::host
