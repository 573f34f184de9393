// A shared library loaded for its entry points, the way hosts load plug-ins: dlopen with
// RTLD_NOW | RTLD_LOCAL, or LoadLibrary on Windows (the path in UTF-8). Every format's host code
// (the VST host here, the tests' small hosts of other formats) loads through this one class.
// Nothing here throws.
#pragma once

#include <cstring>
#include <memory>
#include <string>

namespace quillon::host {

class Library {
public:
    // Loads `path`; null with `error` set when it does not load.
    static std::unique_ptr<Library> open(const std::string& path, std::string& error);
    ~Library();  // unloads
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The address of an exported symbol, or null.
    void* symbol(const char* name) const noexcept;

    // An exported function, as a pointer of type Function, or null.
    template <class Function>
    Function function(const char* name) const noexcept {
        void* address = symbol(name);
        Function result = nullptr;
        static_assert(sizeof result == sizeof address, "function and object pointers differ");
        if (address != nullptr) std::memcpy(&result, &address, sizeof result);
        return result;
    }

    const std::string& path() const noexcept { return path_; }

private:
    Library(void* handle, std::string path) noexcept;
    void* handle_;
    std::string path_;
};

}  // namespace quillon::host
