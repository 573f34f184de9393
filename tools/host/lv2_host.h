// A small LV2 host: loads a bundle's binary with the shared Library loader, finds the plug-in
// by its URI through lv2_descriptor (as a host does once the bundle's manifest has named the
// binary) and makes instances through the descriptor. Reading the description, the .ttl
// files, is lilv's part (the LV2 tests use it); this needs only the binary, so it runs on any
// target the bundle is built for. Nothing here throws; LV2's headers come from lv2-dev.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tools/host/library.h"

namespace quillon::host {

// A loaded LV2 binary and the descriptor of one plug-in in it.
class Lv2Module {
public:
    // Loads binary and looks for uri among its descriptors; null with error set when either
    // fails.
    static std::shared_ptr<Lv2Module> load(const std::string& binary, const std::string& uri,
                                           std::string& error) {
        auto library = Library::open(binary, error);
        if (!library) return nullptr;
        const auto entry = library->function<LV2_Descriptor_Function>("lv2_descriptor");
        if (entry == nullptr) {
            error = binary + " exports no lv2_descriptor";
            return nullptr;
        }
        for (std::uint32_t i = 0; const LV2_Descriptor* d = entry(i); ++i)
            if (d->URI != nullptr && uri == d->URI)
                return std::shared_ptr<Lv2Module>(new Lv2Module(std::move(library), entry, d));
        error = binary + " describes no " + uri;
        return nullptr;
    }
    Lv2Module(const Lv2Module&) = delete;
    Lv2Module& operator=(const Lv2Module&) = delete;

    LV2_Descriptor_Function entry() const noexcept { return entry_; }
    const LV2_Descriptor* descriptor() const noexcept { return descriptor_; }
    // The bundle: the binary's folder, with the closing slash LV2 asks for.
    std::string bundle() const {
        const std::string& path = library_->path();
        return path.substr(0, path.find_last_of('/') + 1);
    }

private:
    Lv2Module(std::unique_ptr<Library> library, LV2_Descriptor_Function entry,
              const LV2_Descriptor* descriptor) noexcept
        : library_(std::move(library)), entry_(entry), descriptor_(descriptor) {}
    std::unique_ptr<Library> library_;
    LV2_Descriptor_Function entry_;
    const LV2_Descriptor* descriptor_;
};

// One instance, given no host features; cleaned up when it goes. activate, deactivate and
// run as a host calls them (activate and deactivate only where the plug-in has them).
class Lv2Instance {
public:
    static std::unique_ptr<Lv2Instance> create(std::shared_ptr<Lv2Module> module, double rate) {
        const LV2_Feature* const noFeatures[] = {nullptr};
        const LV2_Descriptor* d = module->descriptor();
        const std::string bundle = module->bundle();
        LV2_Handle handle = d->instantiate(d, rate, bundle.c_str(), noFeatures);
        if (handle == nullptr) return nullptr;
        return std::unique_ptr<Lv2Instance>(new Lv2Instance(std::move(module), handle));
    }
    ~Lv2Instance() { module_->descriptor()->cleanup(handle_); }
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void connect(std::uint32_t port, void* data) const {
        module_->descriptor()->connect_port(handle_, port, data);
    }
    void activate() const {
        if (module_->descriptor()->activate != nullptr) module_->descriptor()->activate(handle_);
    }
    void run(std::uint32_t frames) const { module_->descriptor()->run(handle_, frames); }
    void deactivate() const {
        if (module_->descriptor()->deactivate != nullptr)
            module_->descriptor()->deactivate(handle_);
    }

private:
    Lv2Instance(std::shared_ptr<Lv2Module> module, LV2_Handle handle) noexcept
        : module_(std::move(module)), handle_(handle) {}
    std::shared_ptr<Lv2Module> module_;
    LV2_Handle handle_;
};

}  // namespace quillon::host
