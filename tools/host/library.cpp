// Loading a shared library by path: dlopen, or LoadLibrary on Windows.
#include "tools/host/library.h"

#include <utility>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quillon::host {

namespace {

#if defined(_WIN32)
// The path as Windows takes it: UTF-8 to UTF-16. Empty when it is not valid UTF-8.
std::wstring widePath(const std::string& path) {
    // An empty path and a badly encoded one both come back empty, and open reports them with the
    // same message.
    if (path.empty()) return {};
    const int size = static_cast<int>(path.size());
    // The first call only measures. No terminator is counted, since the byte count is explicit:
    // "C:/é" is 5 bytes of UTF-8 and gives a length of 4, which the second call then fills
    // exactly.
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, wide.data(), length);
    return wide;
}

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    // ALLOCATE_BUFFER makes the system store the address of its own buffer in text, hence the cast
    // of &text. The buffer goes back through LocalFree, which accepts the null of a failed call.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 ? std::string(text, length) : std::string();
    LocalFree(text);
    // System messages end in a full stop and a line break; cutting them lets the code follow
    // directly, as in "Access is denied (5)".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return (message.empty() ? std::string("error") : message) + " (" + std::to_string(code) + ")";
}
#endif

}  // namespace

Library::Library(void* handle, std::string path) noexcept
    : handle_(handle), path_(std::move(path)) {}

#if defined(_WIN32)

Library::~Library() { FreeLibrary(static_cast<HMODULE>(handle_)); }

std::unique_ptr<Library> Library::open(const std::string& path, std::string& error) {
    const std::wstring wide = widePath(path);
    if (wide.empty()) {
        error = "cannot load " + path + ": not a valid UTF-8 path";
        return nullptr;
    }
    // A library that fails to load is reported here, never in a dialog box.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE handle = LoadLibraryW(wide.c_str());
    // Read before the error mode is restored, because a later system call may overwrite the
    // thread's last error.
    const DWORD code = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (handle == nullptr) {
        error = "cannot load " + path + ": " + systemMessage(code);
        return nullptr;
    }
    return std::unique_ptr<Library>(new Library(handle, path));
}

void* Library::symbol(const char* name) const noexcept {
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    void* result = nullptr;
    static_assert(sizeof result == sizeof address, "function and object pointers differ");
    std::memcpy(&result, &address, sizeof result);
    return result;
}

#else

Library::~Library() { dlclose(handle_); }

std::unique_ptr<Library> Library::open(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first call; RTLD_LOCAL keeps
    // this library's symbols from resolving references in libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears the message it returns, so it is called once and its answer kept.
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
        return nullptr;
    }
    return std::unique_ptr<Library>(new Library(handle, path));
}

void* Library::symbol(const char* name) const noexcept { return dlsym(handle_, name); }

#endif

}  // namespace quillon::host
