// Loading a shared library by path.
#include "tools/host/library.h"

#include <dlfcn.h>

#include <utility>

namespace quillon::host {

Library::Library(void* handle, std::string path) noexcept
    : handle_(handle), path_(std::move(path)) {}

Library::~Library() { dlclose(handle_); }

std::unique_ptr<Library> Library::open(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
        return nullptr;
    }
    return std::unique_ptr<Library>(new Library(handle, path));
}

void* Library::symbol(const char* name) const noexcept { return dlsym(handle_, name); }

}  // namespace quillon::host
