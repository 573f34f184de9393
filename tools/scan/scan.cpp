// quillon-scan: finds plug-ins where hosts look for them and loads each one as a host
// would, so the install tests can check what an installed package or installer left.
//   quillon-scan clap [FOLDER...]   without folders: CLAP_PATH, then the standard folders
//   quillon-scan vst3 [FOLDER...]   without folders: the standard VST3 folders
//   quillon-scan vst2 FOLDER...     VST 2.4 has no standard folder; each host has its list
// As hosts do, it loads each plug-in in a process of its own (itself, run as
// `quillon-scan --one FORMAT PATH`), so a plug-in that crashes or hangs (killed after
// QUILLON_SCAN_TIMEOUT seconds, default 60) is reported as such and the scan goes on.
// Prints a line for each plug-in found; only Quillon's entries are judged: the exit code is
// 0 when Quillon was found and works, 1 when it was not found, 2 when it failed (a third
// party's failure is reported, and changes nothing).
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "formats/clap/abi/clap.h"
#include "tools/host/clap_host.h"
#include "tools/host/vst2_host.h"
#include "tools/host/vst3_host.h"

namespace fs = std::filesystem;
using namespace quillon;

namespace {

// Lists the plug-ins of one format under a set of folders, tries each in a child process and folds
// the results into one exit code. main() takes the folders from the command line or from
// defaultFolders(), find() lists the candidates, and inChild() has scanOne() run on each.
// scanOne() calls the scan function for the format, which prints its findings and fills a Result.
// Only the child's exit code and its printed lines come back, so the Outcome values are the whole
// protocol between the two processes. Both sides flush stdout at the hand-over to keep those lines
// whole and in order.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    // Callers therefore see unset and empty as the same.
    return value == nullptr ? std::string() : std::string(value);
}

std::vector<fs::path> split(const std::string& list) {
#if defined(_WIN32)
    const char separator = ';';
#else
    const char separator = ':';
#endif
    std::vector<fs::path> folders;
    std::size_t start = 0;
    while (start <= list.size()) {
        // The last piece has no separator after it: find gives npos, and min turns that into the
        // list's end. For "/a:/b" the pieces end at 2 and 5, and start then becomes 6, past the
        // size, which ends the loop.
        const std::size_t end = std::min(list.find(separator, start), list.size());
        // Empty pieces are dropped, so "/a::/b" gives two folders and an empty list gives none.
        if (end > start) folders.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

// Folders from CLAP_PATH come before the standard ones. For vst2 the result is empty, so a scan
// without folders searches nothing and ends as not found.
std::vector<fs::path> defaultFolders(const std::string& format) {
    std::vector<fs::path> folders;
#if defined(_WIN32)
    const fs::path common = environment("COMMONPROGRAMFILES");
    if (format == "clap") {
        folders = split(environment("CLAP_PATH"));
        folders.push_back(common / "CLAP");
        const std::string local = environment("LOCALAPPDATA");
        if (!local.empty()) folders.push_back(fs::path(local) / "Programs" / "Common" / "CLAP");
    } else if (format == "vst3") {
        folders.push_back(common / "VST3");
    }
#else
    const fs::path home = environment("HOME");
    if (format == "clap") {
        folders = split(environment("CLAP_PATH"));
        if (!home.empty()) folders.push_back(home / ".clap");
        folders.emplace_back("/usr/lib/clap");
    } else if (format == "vst3") {
        if (!home.empty()) folders.push_back(home / ".vst3");
        folders.emplace_back("/usr/lib/vst3");
        folders.emplace_back("/usr/local/lib/vst3");
    }
#endif
    return folders;
}

// Every entry below folder whose name ends in extension (bundles are not entered).
std::vector<fs::path> find(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    std::error_code error;
    // A standard folder that does not exist is normal. The error_code overload reports it as false
    // instead of throwing.
    if (!fs::is_directory(folder, error)) return found;
    // increment(error) takes the place of ++, which would throw on a file system error. An error
    // ends the walk of this folder and keeps what was found so far.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension().u8string() == extension) {
            found.push_back(it->path());
            // A bundle is a directory that can hold a file with the same extension, as a Windows
            // VST3 bundle does. Entering it would list the same plug-in twice.
            if (it->is_directory(error)) it.disable_recursion_pending();
        }
    }
    return found;
}

// What one file showed. Both flags can be set when a file holds several plug-ins; scanOne() then
// lets failed win.
struct Result {
    bool quillon = false;
    bool failed = false;
};

// Tries every plug-in the file's factory offers. One that does not activate marks the whole file
// as failed, even if the others work.
void scanClap(const fs::path& file, Result& result) {
    std::string error;
    auto module = clap_test::ClapModule::load(file.u8string(), error);
    if (!module) {
        std::printf("clap %s: %s\n", file.u8string().c_str(), error.c_str());
        result.failed = true;
        return;
    }
    const clap_plugin_factory* factory = module->factory();
    const std::uint32_t count = factory->get_plugin_count(factory);
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_plugin_descriptor* d = factory->get_plugin_descriptor(factory, i);
        // Each plug-in gets a host of its own, declared before the plug-in is created and alive
        // until after destroy(), because the plug-in may call back into the host record until
        // then.
        clap_test::TestHost host;
        const clap_plugin* plugin = factory->create_plugin(factory, &host.record, d->id);
        // The order matters: && stops at the first failure, so activate() is called only after a
        // successful init(). It asks for 48000 Hz and blocks of 1 to 512 frames.
        const bool works =
            plugin != nullptr && plugin->init(plugin) && plugin->activate(plugin, 48000.0, 1, 512);
        // Only an activated plug-in may be deactivated, but one that was created must be destroyed
        // even when init() failed.
        if (works) plugin->deactivate(plugin);
        if (plugin != nullptr) plugin->destroy(plugin);
        std::printf("clap %s: %s \"%s\" by %s, version %s%s\n", file.u8string().c_str(), d->id,
                    d->name, d->vendor, d->version, works ? ", activated" : ", FAILED to activate");
        if (!works) result.failed = true;
        // The id inside the file decides, so a renamed file still counts.
        if (works && std::string(d->id) == "com.corvane.quillon") result.quillon = true;
    }
}

// Loads and enters the module, lists its classes and creates one component. The class list is only
// printed; the component decides whether the plug-in works.
void scanVst3(const fs::path& bundle, Result& result) {
    std::string error;
    auto module = vst3::test::Vst3Module::load(bundle.generic_u8string(), QUILLON_VST3_ARCH, error);
    if (!module || !module->enter()) {
        std::printf("vst3 %s: %s\n", bundle.u8string().c_str(),
                    module ? "entry failed" : error.c_str());
        result.failed = true;
        return;
    }
    {
        // The inner block ends the life of the factory and component references before
        // module->exit(), since the objects behind them run the module's code.
        vst3::test::Ref<vst3::IPluginFactory> factory(module->factory());
        const vst3::int32 count = factory->countClasses();
        for (vst3::int32 i = 0; i < count; ++i) {
            vst3::PClassInfo info{};
            factory->getClassInfo(i, &info);
            std::printf("vst3 %s: class \"%s\" (%s)\n", bundle.u8string().c_str(), info.name,
                        info.category);
        }
        vst3::test::Ref<vst3::IComponent> component = module->create<vst3::IComponent>();
        if (component) {
            std::printf("vst3 %s: created its component\n", bundle.u8string().c_str());
            // Here the bundle's file name decides, unlike in the CLAP and VST 2.4 scans, which ask
            // the plug-in itself.
            if (bundle.filename() == "Quillon.vst3") result.quillon = true;
        } else {
            std::printf("vst3 %s: FAILED to create its component\n", bundle.u8string().c_str());
            result.failed = true;
        }
    }
    module->exit();
}

// Goes one step further than the other two scans: it runs a block of sound through the plug-in and
// checks the output for NaN and infinity.
void scanVst2(const fs::path& file, Result& result) {
    std::string error;
    auto module = host::Module::load(file.u8string(), error);
    std::unique_ptr<host::Instance> instance;
    // A failed load and a failed create both leave instance null and share the one error branch
    // below.
    if (module) instance = host::Instance::create(module, error);
    if (!instance) {
        std::printf("vst2 %s: %s\n", file.u8string().c_str(), error.c_str());
        result.failed = true;
        return;
    }
    instance->open();
    // Sample rate and block size are set before the mains go on, because a VST 2.4 plug-in expects
    // them to change only while it is suspended.
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(256);
    instance->setMains(true);
    std::vector<float> in(256), left(256), right(256);
    // A sine at half of full scale, 0.05 radians a sample: one cycle takes about 126 samples, so
    // the block holds two. Both input channels point to this same buffer.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    float* inputs[] = {in.data(), in.data()};
    float* outputs[] = {left.data(), right.data()};
    instance->process(inputs, outputs, 256);
    instance->setMains(false);
    bool finite = true;
    for (std::size_t i = 0; i < left.size(); ++i)
        finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
    const std::string name = instance->text(effGetEffectName);
    std::printf("vst2 %s: \"%s\", processed a block%s\n", file.u8string().c_str(), name.c_str(),
                finite ? "" : " with non-finite output");
    if (!finite) result.failed = true;
    if (finite && name == "Quillon") result.quillon = true;
}

// What the child that loaded one plug-in says, as its exit code.
enum Outcome : int { quillonWorks = 0, otherWorks = 1, loadFailed = 2 };

int scanOne(const std::string& format, const fs::path& file) {
    Result result;
    if (format == "clap") {
        scanClap(file, result);
    } else if (format == "vst3") {
        scanVst3(file, result);
    } else {
        scanVst2(file, result);
    }
    // The forked child leaves through _exit(), which does not flush stdio; without this its
    // printed lines would be lost when stdout is a file or a pipe.
    std::fflush(stdout);
    // Tested first, so a file with a working Quillon and another plug-in that failed is reported
    // as loadFailed.
    if (result.failed) return loadFailed;
    return result.quillon ? quillonWorks : otherWorks;
}

int timeoutSeconds() {
    // atoi gives 0 for empty text and for text that is no number, so unset, "abc" and "-5" all
    // fall back to 60.
    const int seconds = std::atoi(environment("QUILLON_SCAN_TIMEOUT").c_str());
    return seconds > 0 ? seconds : 60;
}

// Runs `--one format file` in a child process: its outcome, or loadFailed with `how` saying
// why there is none (a crash, a hang).
#if defined(_WIN32)
Outcome inChild(const std::string& format, const fs::path& file, std::string& how) {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        // When the buffer is too small the call fills it and returns its full size, so only a
        // smaller length proves the path is whole. Otherwise the buffer doubles and the call is
        // repeated.
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    // Widening char by char is enough for the plain ASCII format names.
    const std::wstring wideFormat(format.begin(), format.end());
    // The quotes keep paths with spaces as one argument each. The string is not const because
    // CreateProcessW may write to its command line.
    std::wstring line = L"\"" + self + L"\" --one " + wideFormat + L" \"" + file.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The child writes to the same output, so lines still buffered here would otherwise appear
    // after the child's.
    std::fflush(stdout);
    if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        how = "could not start a process to load it";
        return loadFailed;
    }
    // Starts as a failure, so the outcome stays loadFailed if the exit code cannot be read.
    DWORD code = static_cast<DWORD>(loadFailed);
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds()) * 1000) ==
        WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess only starts the end of the process; this waits until it is really gone.
        WaitForSingleObject(process.hProcess, INFINITE);
        how = "hung: no answer in " + std::to_string(timeoutSeconds()) + " s";
    } else {
        GetExitCodeProcess(process.hProcess, &code);
        // scanOne() returns only 0 to 2, so a larger code did not come from it. An access
        // violation, for example, ends the process with 0xC0000005.
        if (code > static_cast<DWORD>(loadFailed)) {
            char text[64];
            std::snprintf(text, sizeof text, "crashed (exception 0x%08lX)",
                          static_cast<unsigned long>(code));
            how = text;
        }
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // An empty how means the code is within 0 to 2, so the cast gives a named Outcome.
    return how.empty() ? static_cast<Outcome>(code) : loadFailed;
}
#else
Outcome inChild(const std::string& format, const fs::path& file, std::string& how) {
    // fork copies the stdio buffer too. Text left in it would be printed twice, once by each
    // process.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        how = "could not start a process to load it";
        return loadFailed;
    }
    // The child runs the scan directly, without starting the program again. _exit skips the exit
    // handlers and static destructors it inherited from the parent.
    if (child == 0) _exit(scanOne(format, file));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds());
    int status = 0;
    pid_t done = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, so the loop looks every 10 ms
    // until it ends or the deadline passes. done is still 0 only in the second case.
    while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(child, SIGKILL);
        // Collects the killed child, which would otherwise stay as a zombie for the rest of the
        // scan.
        waitpid(child, &status, 0);
        how = "hung: no answer in " + std::to_string(timeoutSeconds()) + " s";
        return loadFailed;
    }
    if (WIFSIGNALED(status)) {
        how = std::string("crashed (") + strsignal(WTERMSIG(status)) + ")";
        return loadFailed;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : static_cast<int>(loadFailed);
    // scanOne() has no such value, so something else, such as the plug-in calling exit itself,
    // ended the child.
    if (code > loadFailed) {
        how = "exited with " + std::to_string(code);
        return loadFailed;
    }
    return static_cast<Outcome>(code);
}
#endif

// Quillon's own entries are the ones that say they are Quillon, and any file named for it.
bool namedQuillon(const fs::path& file) { return file.stem() == "Quillon"; }

}  // namespace

int main(int argc, char** argv) {
    const std::string format = argc > 1 ? argv[1] : "";
    // The child's entry on Windows. It must come before the format check, which would reject
    // "--one".
    if (format == "--one" && argc == 4) return scanOne(argv[2], fs::u8path(argv[3]));
    if (format != "clap" && format != "vst3" && format != "vst2") {
        std::fprintf(stderr, "usage: quillon-scan clap|vst3|vst2 [FOLDER...]\n");
        return 64;
    }
    std::vector<fs::path> folders;
    for (int i = 2; i < argc; ++i) folders.emplace_back(fs::u8path(argv[i]));
    if (folders.empty()) folders = defaultFolders(format);
#if defined(_WIN32)
    const std::string vst2Extension = ".dll";
#else
    const std::string vst2Extension = ".so";
#endif
    const std::string extension = format == "clap"   ? ".clap"
                                  : format == "vst3" ? ".vst3"
                                                     : vst2Extension;
    bool quillon = false;
    bool quillonFailed = false;
    for (const fs::path& folder : folders) {
        std::printf("%s: searching %s\n", format.c_str(), folder.u8string().c_str());
        for (const fs::path& file : find(folder, extension)) {
            std::string how;
            const Outcome outcome = inChild(format, file, how);
            // how is set only when the child gave no verdict of its own; otherwise the child has
            // already printed its lines.
            if (!how.empty())
                std::printf("%s %s: %s\n", format.c_str(), file.u8string().c_str(), how.c_str());
            // otherWorks matches neither branch: another plug-in that works does not affect the
            // result.
            if (outcome == quillonWorks) {
                quillon = true;
            } else if (outcome == loadFailed) {
                if (namedQuillon(file)) {
                    quillonFailed = true;
                } else {
                    std::printf("%s %s: a third party's plug-in, not judged\n", format.c_str(),
                                file.u8string().c_str());
                }
            }
        }
    }
    // Checked before success, so one broken copy of Quillon outweighs a working one in another
    // folder.
    if (quillonFailed) return 2;
    if (!quillon) std::printf("%s: Quillon not found\n", format.c_str());
    return quillon ? 0 : 1;
}
