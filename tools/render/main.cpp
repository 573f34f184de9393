// quillon-render: a command-line VST 2.4 host that renders audio files through a
// plug-in (by default the Quillon beside it). Errors are one line on stderr with sox's
// exit codes; outputs appear only when complete.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tools/host/host.h"
#include "tools/render/atomic_file.h"
#include "tools/render/audio_file.h"
#include "tools/render/error.h"
#include "tools/render/options.h"
#include "tools/render/render.h"
#include "tools/render/report.h"

namespace quillon::render {

namespace {

// The largest state file read: far more than any plug-in's chunk.
constexpr long maxStateBytes = 64L << 20;
// Without an input, the host still needs a rate for the plug-in.
constexpr float rateWithoutInput = 44100.0f;

std::string executableDir() {
    std::vector<char> path(4096);
    const ssize_t size = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (size <= 0) return ".";
    const std::string exe(path.data(), static_cast<std::size_t>(size));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

// The Quillon built or installed beside the renderer.
std::string defaultPluginPath() {
    const std::string dir = executableDir();
    std::string tried;
    // Beside it, in the build tree, and where `cmake --install` puts it.
    for (const char* relative : {".", "../plugin", QUILLON_PLUGIN_INSTALL_DIR}) {
        std::string candidate = dir + "/" + relative + "/" + QUILLON_PLUGIN_FILE;
        if (pathExists(candidate)) return candidate;
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    processingError("cannot find the Quillon plug-in (looked for " + tried +
                    "); give --plugin PATH");
}

std::vector<unsigned char> readStateFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) processingError("cannot read " + path + ": " + std::strerror(errno));
    std::vector<unsigned char> bytes;
    unsigned char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (bytes.size() > static_cast<std::size_t>(maxStateBytes)) break;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) processingError("cannot read " + path);
    if (bytes.size() > static_cast<std::size_t>(maxStateBytes))
        processingError(path + " is too large for a state chunk");
    if (bytes.empty()) processingError(path + " is empty, not a state chunk");
    return bytes;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An index (all digits) or a name: exact first, then ignoring case if that is unique.
VstInt32 resolveParam(const host::Instance& instance, const std::string& key) {
    const VstInt32 count = instance.numParams();
    bool digits = true;
    for (char c : key) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        const unsigned long index = key.size() <= 9 ? std::strtoul(key.c_str(), nullptr, 10) : ~0ul;
        if (index >= static_cast<unsigned long>(count))
            usageError("--param " + key + ": no parameter " + key + " (indices 0.." +
                       std::to_string(count - 1) + ")");
        return static_cast<VstInt32>(index);
    }
    std::string names;
    VstInt32 folded = -1;
    int foldedMatches = 0;
    for (VstInt32 i = 0; i < count; ++i) {
        const std::string name = instance.parameterName(i);
        if (name == key) return i;
        if (lower(name) == lower(key)) {
            folded = i;
            ++foldedMatches;
        }
        names += (i == 0 ? "" : ", ") + name;
    }
    if (foldedMatches == 1) return folded;
    usageError("--param " + key + ": unknown parameter \"" + key + "\" (" + names + ")");
}

std::vector<ParamRow> paramRows(const host::Instance& instance) {
    std::vector<ParamRow> rows;
    for (VstInt32 i = 0; i < instance.numParams(); ++i)
        rows.push_back({i, instance.parameterName(i), instance.getParameter(i),
                        instance.parameterDisplay(i), instance.parameterLabel(i)});
    return rows;
}

// Resumes the instance for a render and suspends it again however the render ends.
class Running {
public:
    explicit Running(const host::Instance& instance) : instance_(instance) {
        instance_.setMains(true);
        instance_.dispatch(effStartProcess);
    }
    ~Running() {
        instance_.dispatch(effStopProcess);
        instance_.setMains(false);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    const host::Instance& instance_;
};

int run(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    if (options.help) {
        std::fputs(usageText, stdout);
        return exitSuccess;
    }
    if (options.version) {
        std::printf("quillon-render %s\n", QUILLON_VERSION);
        return exitSuccess;
    }
    const bool rendering = !options.outputPath.empty();
    OutputFormat format;
    if (rendering) format = chooseOutputFormat(options.outputPath, options.format, options.bits);

    installStopHandlers();
    std::unique_ptr<Source> source;
    if (rendering) source = options.inputPath.empty() ? openDemo() : openInput(options.inputPath);
    std::unique_ptr<AtomicFile> stateOut;
    if (!options.stateOut.empty())
        stateOut = std::make_unique<AtomicFile>(options.stateOut, options.overwrite);
    std::unique_ptr<OutputFile> output;
    if (rendering)
        output = std::make_unique<OutputFile>(options.outputPath, format, source->sampleRate(),
                                              options.overwrite);

    const std::string pluginPath =
        options.pluginPath.empty() ? defaultPluginPath() : options.pluginPath;
    std::string error;
    std::shared_ptr<host::Module> module = host::Module::load(pluginPath, error);
    if (!module) processingError(error);
    // Plug-ins that draw from rand() at creation (Quillon seeds its noise so) see this seed.
    if (options.randSeed) std::srand(*options.randSeed);
    std::unique_ptr<host::Instance> instance = host::Instance::create(module, error);
    if (!instance) processingError(error);

    instance->open();
    instance->setSampleRate(rendering ? static_cast<float>(source->sampleRate()) : rateWithoutInput);
    instance->setBlockSize(options.blockSize);
    if (options.doublePrecision && !instance->canDoubleReplacing())
        processingError(pluginPath + " cannot process 64-bit audio (drop --double)");
    const bool chunks = (instance->effect()->flags & effFlagsProgramChunks) != 0;
    if ((!options.stateIn.empty() || stateOut) && !chunks)
        processingError(pluginPath + " keeps no state chunk");

    if (!options.stateIn.empty()) {
        const std::vector<unsigned char> state = readStateFile(options.stateIn);
        instance->setChunk(state.data(), state.size(), true);
    }
    for (const ParamSetting& setting : options.params)
        instance->setParameter(resolveParam(*instance, setting.key), setting.value);
    if (options.listParams) {
        printParams(stdout, paramRows(*instance), options.json);
        std::fflush(stdout);
    }
    if (stateOut) {
        const std::vector<unsigned char> state = instance->getChunk(true);
        if (state.empty()) processingError(pluginPath + " gave no state chunk");
        stateOut->write(state.data(), state.size());
    }

    if (rendering) {
        if (options.doublePrecision) instance->dispatch(effSetProcessPrecision, 0, 1);
        const Running running(*instance);
        const BlockSizes sizes = options.randomBlocksSeed
                                     ? BlockSizes(options.blockSize, *options.randomBlocksSeed)
                                     : BlockSizes(options.blockSize);
        Progress progress(!options.quiet && isatty(STDERR_FILENO) != 0, source->frames(),
                          source->sampleRate());
        RenderSummary summary =
            renderAudio(*source, *instance, *output, sizes, options.doublePrecision, progress);
        progress.finish();
        summary.outputPath = options.outputPath;
        if (!options.quiet) std::fprintf(stderr, "quillon-render: %s\n", formatSummary(summary).c_str());
    }
    if (stateOut) stateOut->commit();
    return exitSuccess;
}

}  // namespace

}  // namespace quillon::render

int main(int argc, char** argv) {
    using namespace quillon::render;
    try {
        return run(argc, argv);
    } catch (const RenderError& e) {
        std::fprintf(stderr, "quillon-render: %s\n", e.what());
        return e.code();
    } catch (const std::bad_alloc&) {
        std::fputs("quillon-render: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillon-render: %s\n", e.what());
    }
    return exitProcessing;
}
