// quillon-scan: finds plug-ins where hosts look for them and loads each one as a host
// would, so the install tests can check what an installed package or installer left.
//   quillon-scan clap [FOLDER...]   without folders: CLAP_PATH, then the standard folders
//   quillon-scan vst3 [FOLDER...]   without folders: the standard VST3 folders
//   quillon-scan vst2 FOLDER...     VST 2.4 has no standard folder; each host has its list
// Prints a line for each plug-in found and loaded; the exit code is 0 when Quillon was
// among them, 1 when it was not, 2 when something found failed to load.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "formats/clap/abi/clap.h"
#include "tools/host/clap_host.h"
#include "tools/host/vst2_host.h"
#include "tools/host/vst3_host.h"

namespace fs = std::filesystem;
using namespace quillon;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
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
        const std::size_t end = std::min(list.find(separator, start), list.size());
        if (end > start) folders.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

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
    if (!fs::is_directory(folder, error)) return found;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension().u8string() == extension) {
            found.push_back(it->path());
            if (it->is_directory(error)) it.disable_recursion_pending();
        }
    }
    return found;
}

struct Result {
    bool quillon = false;
    bool failed = false;
};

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
        clap_test::TestHost host;
        const clap_plugin* plugin = factory->create_plugin(factory, &host.record, d->id);
        const bool works =
            plugin != nullptr && plugin->init(plugin) && plugin->activate(plugin, 48000.0, 1, 512);
        if (works) plugin->deactivate(plugin);
        if (plugin != nullptr) plugin->destroy(plugin);
        std::printf("clap %s: %s \"%s\" by %s, version %s%s\n", file.u8string().c_str(), d->id,
                    d->name, d->vendor, d->version, works ? ", activated" : ", FAILED to activate");
        if (!works) result.failed = true;
        if (works && std::string(d->id) == "com.corvane.quillon") result.quillon = true;
    }
}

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
            if (bundle.filename() == "Quillon.vst3") result.quillon = true;
        } else {
            std::printf("vst3 %s: FAILED to create its component\n", bundle.u8string().c_str());
            result.failed = true;
        }
    }
    module->exit();
}

void scanVst2(const fs::path& file, Result& result) {
    std::string error;
    auto module = host::Module::load(file.u8string(), error);
    std::unique_ptr<host::Instance> instance;
    if (module) instance = host::Instance::create(module, error);
    if (!instance) {
        std::printf("vst2 %s: %s\n", file.u8string().c_str(), error.c_str());
        result.failed = true;
        return;
    }
    instance->open();
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(256);
    instance->setMains(true);
    std::vector<float> in(256), left(256), right(256);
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

}  // namespace

int main(int argc, char** argv) {
    const std::string format = argc > 1 ? argv[1] : "";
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
    Result result;
    for (const fs::path& folder : folders) {
        std::printf("%s: searching %s\n", format.c_str(), folder.u8string().c_str());
        if (format == "clap") {
            for (const fs::path& file : find(folder, ".clap")) scanClap(file, result);
        } else if (format == "vst3") {
            for (const fs::path& bundle : find(folder, ".vst3")) scanVst3(bundle, result);
        } else {
            for (const fs::path& file : find(folder, vst2Extension)) scanVst2(file, result);
        }
    }
    if (result.failed) return 2;
    if (!result.quillon) std::printf("%s: Quillon not found\n", format.c_str());
    return result.quillon ? 0 : 1;
}
