// quillon-render: a command-line VST 2.4 host that renders audio files through a
// plug-in (by default the Quillon beside it). Errors are one line on stderr with sox's
// exit codes; outputs appear only when complete.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "description/command_line.h"
#include "description/preset_files.h"
#include "description/presets.h"
#include "tools/host/vst2_host.h"
#include "tools/render/atomic_file.h"
#include "tools/render/audio_file.h"
#include "tools/render/error.h"
#include "tools/render/options.h"
#include "tools/render/presets.h"
#include "tools/render/render.h"
#include "tools/render/report.h"

namespace quillon::render {

namespace {

// The largest state file read: far more than any plug-in's chunk.
constexpr long maxStateBytes = 64L << 20;
// Without an input, the host still needs a rate for the plug-in.
constexpr float rateWithoutInput = 44100.0f;

// The folder of the running binary, taken from the link the kernel keeps, so it depends neither on
// the current folder nor on how the program was called. When the link cannot be read the current
// folder stands in.
std::string executableDir() {
    std::vector<char> path(4096);
    const ssize_t size = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (size <= 0) return ".";
    // readlink() adds no terminating zero, so the string is built from the returned size.
    const std::string exe(path.data(), static_cast<std::size_t>(size));
    const std::size_t slash = exe.rfind('/');
    // For a binary directly under the root this gives "", which still works because the caller
    // appends "/" before the next part.
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

// The Quillon built or installed beside the renderer.
std::string defaultPluginPath() {
    const std::string dir = executableDir();
    std::string tried;
    // Beside it, in the build tree, and where `cmake --install` puts it.
    for (const char* relative : {".", "../formats/vst2", QUILLON_PLUGIN_INSTALL_DIR}) {
        // The first candidate that exists wins, so a plug-in beside the renderer hides one in the
        // build tree or the install folder. Those that fail are collected for the error message.
        std::string candidate = dir + "/" + relative + "/" + QUILLON_PLUGIN_FILE;
        if (pathExists(candidate)) return candidate;
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    processingError("cannot find the Quillon plug-in (looked for " + tried +
                    "); give --plugin PATH");
}

// What a library that is not a VST 2.4 module is, for the refusal: "a CLAP plug-in",
// or "" when it is none of the formats known here.
std::string otherPluginKind(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return "";
    // The bundle formats are folders and are told apart by what lies in them; only a plain file is
    // opened as a library.
    if (S_ISDIR(info.st_mode)) {
        if (pathExists(path + "/manifest.ttl")) return "an LV2 bundle";
        if (pathExists(path + "/Contents")) return "a VST3 bundle";
        return "";
    }
    // RTLD_LOCAL keeps the library's symbols from serving later loads, and RTLD_LAZY lets it open
    // even when some function it calls cannot be resolved.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) return "";
    // Each format is recognised by the entry point its hosts look up. The first match decides for
    // a library that exports several.
    const char* kind = dlsym(handle, "clap_entry") != nullptr         ? "a CLAP plug-in"
                       : dlsym(handle, "lv2_descriptor") != nullptr   ? "an LV2 plug-in"
                       : dlsym(handle, "GetPluginFactory") != nullptr ? "a VST3 plug-in"
                                                                      : "";
    // `kind` points to a literal of this program, not into the library, so it stays valid after
    // the close.
    dlclose(handle);
    return kind;
}

// As every other path option: a bare name is a file in the current folder, never one
// looked for on the system's library path.
std::string pluginFilePath(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

// Compares device and inode rather than the text of the paths, so "a.wav", "./a.wav" and a link to
// it count as one file. A path that does not exist is the same as nothing.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first;
    struct stat second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Reads in pieces and checks the limit as it goes, so an endless or huge input stops just past 64
// MiB instead of filling the memory. A file of exactly that size is still accepted.
std::vector<unsigned char> readFileBytes(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) processingError("cannot read " + path + ": " + std::strerror(errno));
    std::vector<unsigned char> bytes;
    unsigned char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (bytes.size() > static_cast<std::size_t>(maxStateBytes)) break;
    }
    // The error flag has to be read before fclose(), which ends the stream's life.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) processingError("cannot read " + path);
    if (bytes.size() > static_cast<std::size_t>(maxStateBytes))
        processingError(path + " is too large for a state chunk");
    return bytes;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for bytes above 127.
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
        // Nine digits are at most 999999999, which fits a VstInt32. A longer key becomes the
        // largest unsigned long, so the range check below refuses it instead of letting it wrap to
        // a valid index.
        const unsigned long index = key.size() <= 9 ? std::strtoul(key.c_str(), nullptr, 10) : ~0ul;
        if (index >= static_cast<unsigned long>(count))
            usageError("--param " + key + ": no parameter " + key + " (indices 0.." +
                       std::to_string(count - 1) + ")");
        return static_cast<VstInt32>(index);
    }
    std::string names;
    // `folded` holds the last match that ignores case and foldedMatches how many there were. With
    // parameters "Gain" and "GAIN", the key "GAIN" returns at once as exact, while "gain" matches
    // two and is refused.
    VstInt32 folded = -1;
    int foldedMatches = 0;
    for (VstInt32 i = 0; i < count; ++i) {
        const std::string name = instance.parameterName(i);
        if (name == key) return i;
        if (lower(name) == lower(key)) {
            folded = i;
            ++foldedMatches;
        }
        // The names are gathered on the way so that the refusal can list every parameter.
        names += (i == 0 ? "" : ", ") + name;
    }
    if (foldedMatches == 1) return folded;
    usageError("--param " + key + ": unknown parameter \"" + key + "\" (" + names + ")");
}

// Takes the values as they stand at the call, so the listing shows a loaded state and the --param
// settings only if they were applied before.
std::vector<ParameterRow> paramRows(const host::Instance& instance) {
    std::vector<ParameterRow> rows;
    for (VstInt32 i = 0; i < instance.numParams(); ++i)
        rows.push_back({i, instance.parameterName(i), instance.getParameter(i),
                        instance.parameterDisplay(i), instance.parameterLabel(i)});
    return rows;
}

// Resumes the instance for a render and suspends it again however the render ends.
class Running {
public:
    // The plug-in is switched on before it is told that processing starts; the destructor undoes
    // the two steps in reverse order. Rate, block size and precision are therefore set before a
    // Running is made.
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
    // Only a reference: the instance must outlive this object, so it has to be declared before it.
    const host::Instance& instance_;
};

// The size of the state the plug-in keeps now: what a state file must hold.
std::size_t currentStateSize(const host::Instance& instance, const std::string& pluginPath) {
    // The size is measured on a live instance, as only the plug-in knows it. An empty chunk is an
    // error here, since no file could be compared with it.
    const std::vector<unsigned char> state = instance.getChunk(true);
    if (state.empty()) processingError(pluginPath + " gave no state chunk");
    return state.size();
}

// What every file's instance is given, resolved once before any work.
struct Settings {
    // Filled by run() with the help of the first instance and read-only from then on, which is why
    // the workers of a batch can share one object without a lock.
    std::string pluginPath;
    // Shared by all instances, and held here so that the library stays loaded between the end of
    // one and the start of the next.
    std::shared_ptr<host::Module> module;
    unsigned seed = 1;  // srand() before each instance: every file renders as if alone
    std::vector<unsigned char> state;  // empty: none loaded
    // Index and value in the order given. The names are already resolved, and when an index
    // appears twice the later value is the one that stays.
    std::vector<std::pair<VstInt32, float>> params;
    float outputValue = -1.0f;  // the plug-in's "Output" setting; below 0: it has none
    bool preset = false;        // a factory preset was loaded
};

// Instances are created one at a time: each sees the same rand() sequence.
std::mutex creationMutex;

std::unique_ptr<host::Instance> createInstance(const Settings& settings, float sampleRate,
                                               const Options& options) {
    std::string error;
    std::unique_ptr<host::Instance> instance;
    {
        const std::lock_guard<std::mutex> lock(creationMutex);
        // rand() has one state for the whole process, so seeding and creating must happen under
        // the same lock; otherwise another worker could reseed or draw numbers in between.
        std::srand(settings.seed);
        instance = host::Instance::create(settings.module, error);
    }
    if (!instance) processingError(error);
    instance->open();
    instance->setSampleRate(sampleRate);
    instance->setBlockSize(options.blockSize);
    // run() makes its first instance through this function too, so a plug-in without 64-bit
    // processing is refused before an output is begun.
    if (options.doublePrecision && !instance->canDoubleReplacing())
        processingError(settings.pluginPath + " cannot process 64-bit audio (drop --double)");
    // The state goes in before the parameters. The other way round it would overwrite them, and
    // --param could no longer adjust a preset or a state file.
    if (!settings.state.empty())
        instance->setChunk(settings.state.data(), settings.state.size(), true);
    for (const auto& [index, value] : settings.params) instance->setParameter(index, value);
    return instance;
}

// Whether the plug-in keeps Quillon's state, so that Quillon's presets fit it.
bool keepsQuillonState(const host::Instance& probe, const std::string& pluginPath) {
    // The flag is tested first: currentStateSize() ends with an error when there is no chunk,
    // whereas a plug-in that keeps none should just answer false here.
    return (probe.effect()->flags & effFlagsProgramChunks) != 0 &&
           currentStateSize(probe, pluginPath) == stateSize;
}

// --preset: the preset's state, loaded as --state-in loads a state file, so that the
// --param settings apply over it. Only a plug-in with Quillon's state takes it.
void loadPreset(host::Instance& probe, Settings& settings, const std::string& name) {
    std::vector<unsigned char> state = presetState(name);
    if (!keepsQuillonState(probe, settings.pluginPath))
        processingError("--preset: " + settings.pluginPath +
                        " does not keep Quillon's state; its presets are Quillon's");
    // The first instance gets the state before the vector is moved into the settings, as it cannot
    // be relied on to hold the bytes afterwards.
    probe.setChunk(state.data(), state.size(), true);
    settings.state = std::move(state);
    settings.preset = true;
}

// --state-in: the bare chunk (as long as the plug-in's), or a Quillon .fxp or .vstpreset;
// says which it read. Other preset files are refused, named.
void loadStateFile(host::Instance& probe, Settings& settings, const Options& options) {
    const std::string& path = options.stateIn;
    std::vector<unsigned char> bytes = readFileBytes(path);
    // Recognising the file comes first, because only a bare chunk has its length compared with the
    // plug-in's own state; the other kinds carry their state inside a larger file.
    const StateFileContent content = readStateFile(bytes.data(), bytes.size());
    if (content.error != nullptr) usageError("--state-in " + path + ": " + content.error);
    if (content.kind == StateFileKind::bare) {
        const std::size_t expected = currentStateSize(probe, settings.pluginPath);
        // The length is the only check a bare chunk gets, so it must match exactly; a file one
        // byte longer or shorter is refused with both sizes.
        if (bytes.size() != expected)
            usageError("--state-in " + path + ": the file holds " + std::to_string(bytes.size()) +
                       " bytes; the plug-in's state is " + std::to_string(expected) + " bytes");
        settings.state = std::move(bytes);
    } else {
        if (!keepsQuillonState(probe, settings.pluginPath))
            processingError("--state-in " + path + " is " + stateFileKindText(content.kind) +
                            " of Quillon, and " + settings.pluginPath +
                            " does not keep Quillon's state");
        // Copies only the state out of the preset file, so that later instances receive the same
        // kind of bytes as from a bare chunk.
        settings.state.assign(content.state, content.state + content.stateBytes);
        std::string what = stateFileKindText(content.kind);
        if (content.programName[0] != '\0')
            what += std::string(", preset \"") + content.programName + "\"";
        if (!options.quiet)
            std::fprintf(stderr, "quillon-render: note: --state-in %s: read the state from %s\n",
                         path.c_str(), what.c_str());
    }
    // The first instance takes the state as well, so that the parameter listing, --state-out and
    // the "Output" value read later all reflect it.
    probe.setChunk(settings.state.data(), settings.state.size(), true);
}

// Prints what a render left to tell: its notes (unless quiet), the summary line (a batch
// marks it as its own) and the warning of an input that ended early.
void report(const RenderSummary& summary, bool quiet) {
    // Quiet drops the notes and the summary but not the warning below: an input that ended early
    // is reported in either case.
    if (!quiet)
        for (const std::string& note : summary.notes)
            std::fprintf(stderr, "quillon-render: note: %s\n", note.c_str());
    if (!quiet) std::fprintf(stderr, "quillon-render: %s\n", formatSummary(summary).c_str());
    if (!summary.shortWarning.empty())
        std::fprintf(stderr, "quillon-render: warning: %s\n", summary.shortWarning.c_str());
}

// One input rendered to one output; the source is open and the output checked.
RenderSummary renderOne(Source& source, const SinkTarget& target, const OutputFormat& format,
                        const Settings& settings, const Options& options, bool showProgress) {
    // The instance comes before the output, so a plug-in that fails to start leaves no output
    // begun. Destruction runs in reverse: the plug-in is suspended by `running` before the output
    // and the instance go.
    std::unique_ptr<host::Instance> instance =
        createInstance(settings, static_cast<float>(source.sampleRate()), options);
    const Metadata kept = options.noMetadata
                              ? Metadata{}
                              : keptMetadata(source.metadata(), metadataHeldBy(format.name),
                                             source.sampleRate(), format.bits, format.isFloat);
    OutputFile output(target, format, source.sampleRate(), options.overwrite, source.frames(), kept,
                      settings.seed);
    // The precision has to be chosen while the plug-in is still suspended, so this stands before
    // `running`.
    if (options.doublePrecision) instance->dispatch(effSetProcessPrecision, 0, 1);
    const Running running(*instance);
    // With a seed the block sizes vary but repeat from run to run; each file starts its own
    // sequence from that seed, so its sizes do not depend on its place in a batch.
    const BlockSizes sizes = options.randomBlocksSeed
                                 ? BlockSizes(options.blockSize, *options.randomBlocksSeed)
                                 : BlockSizes(options.blockSize);
    Progress progress(showProgress, source.frames(), source.sampleRate());
    RenderSummary summary =
        renderAudio(source, *instance, output, sizes, options.doublePrecision, progress);
    progress.finish();
    summary.outputPath = target.name;
    // Looks at the settings after the audio has gone through, so it also catches a value that
    // became NaN or infinite during the render. The names are joined with commas.
    for (VstInt32 i = 0; i < instance->numParams(); ++i)
        if (!std::isfinite(instance->getParameter(i)))
            summary.nonFiniteSettings +=
                (summary.nonFiniteSettings.empty() ? "" : ", ") + instance->parameterName(i);
    summary.outputValue = settings.outputValue;
    // Compares what the source had with what was kept. A lossy name found by the render takes the
    // place of the format's general title.
    summary.metadataText =
        describeMetadata(source.metadata(), kept,
                         summary.lossyName.empty() ? formatTitle(format.name) : summary.lossyName,
                         options.noMetadata);
    summary.notes = source.notes();
    summary.notes.insert(summary.notes.end(), output.notes().begin(), output.notes().end());
    if (settings.preset && source.sampleRate() != presetVoicingRate)
        summary.notes.push_back("the factory presets are voiced at " +
                                std::to_string(presetVoicingRate) + " Hz; at " +
                                std::to_string(source.sampleRate()) +
                                " Hz their speaker chains sound otherwise (see the manual)");
    // Only a promised length can be missed; an estimated or unknown one says nothing when it
    // differs. With 48000 frames promised and 47000 rendered the text reads "input ends after
    // 47000 of 48000 frames", followed by the decoder's reason if it gave one.
    if (source.promisesLength() && summary.frames < source.frames()) {
        summary.shortWarning = source.name() + ": input ends after " +
                               std::to_string(summary.frames) + " of " +
                               std::to_string(source.frames()) + " frames";
        if (!source.endReason().empty()) summary.shortWarning += " (" + source.endReason() + ")";
        summary.shortWarning += options.allowShort
                                    ? "; the output holds what there was"
                                    : "; the output holds what there was (--allow-short "
                                      "accepts it with exit 0)";
    }
    return summary;
}

// The exit code a finished render leaves.
int renderCode(const RenderSummary& summary, const Options& options) {
    // The condition is the whole "or": a complete input succeeds, and so does a short one under
    // --allow-short. The warning text doubles as the flag for a short input, so it must stay empty
    // otherwise.
    return summary.shortWarning.empty() || options.allowShort ? exitSuccess : exitShort;
}

// stat() follows links, so a link to a folder counts as one. A path that cannot be examined does
// not.
bool isFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Trailing slashes are dropped first, so "takes/one/" gives "one" instead of an empty name.
std::string baseName(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A batch's output for `input`: its name in `folder`, the extension from --format or
// the input's own.
std::string batchOutputName(const std::string& folder, const std::string& input,
                            const std::string& extension) {
    // Only the last extension is replaced: "in/take.1.wav" with "flac" becomes "take.1.flac". A
    // leading dot does not start an extension, so ".wav" with "wav" becomes ".wav.wav". `folder`
    // must not be empty, as its last character is read.
    std::string name = baseName(input);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::string path = folder;
    if (path.back() != '/') path += '/';
    return path + name + "." + extension;
}

// One input of a batch and what became of it. A single worker fills each entry, and the totals are
// taken after the workers have been joined, so the fields need no lock.
struct BatchFile {
    std::string input;
    std::string output;
    // Stays false until the render has finished, so a file that threw or was skipped after a stop
    // request counts as failed.
    bool ok = false;
    std::string line;  // the failure
    RenderSummary summary;
    int code = exitSuccess;
};

// The output type of a batch's input: --format, else the input's extension (none: WAV).
std::string batchType(const std::string& input, const Options& options) {
    if (!options.format.empty()) return options.format;
    const std::string extension = extensionOf(input);
    return extension.empty() ? "wav" : extension;
}

// Renders one file of a batch and reports failure by throwing; the worker turns that into the
// file's own line. The checks run from cheap to costly, and the output is created only inside
// renderOne().
void renderBatchFile(BatchFile& file, const Settings& settings, const Options& options) {
    std::unique_ptr<Source> source = openInput(file.input, options.rawIn);
    const std::string type = batchType(file.input, options);
    // A type from --format was already checked for the whole batch; one taken from the input's
    // extension can only fail for this file.
    if (options.format.empty() && !isOutputType(type))
        usageError(file.input + ": \"." + type +
                   "\" cannot be written (give --format: " + outputTypesText + ")");
    const OutputFormat format = chooseOutputFormat(file.output, type, options);
    const SinkTarget target = probeSink(file.output);
    // Needs the source open, since whether the format fits depends on the input's sample rate.
    checkOutput(format, source->sampleRate(), target);
    file.summary = renderOne(*source, target, format, settings, options, false);
    file.code = renderCode(file.summary, options);
    file.ok = true;
}

int runBatch(const std::vector<std::string>& inputs, const Settings& settings,
             const Options& options) {
    const std::string& folder = options.outputPath;
    // The result is dropped; the call is made so that a --format that cannot be used stops the
    // batch once, before the folder is made, instead of failing for every file.
    if (!options.format.empty()) (void)chooseOutputFormat(folder, options.format, options);
    // Sized once and never grown, so the references the workers hold into it stay valid.
    std::vector<BatchFile> files(inputs.size());
    std::set<std::string> outputs;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i] == "-") usageError("standard input cannot be part of a batch");
        files[i].input = inputs[i];
        const std::string type = batchType(inputs[i], options);
        // An extension that cannot be written is kept as it is here. The refusal then comes from
        // renderBatchFile() for that file, and the others are still rendered.
        files[i].output =
            batchOutputName(folder, inputs[i], isOutputType(type) ? outputExtension(type) : type);
        // With --format wav, "a/x.wav" and "b/x.flac" would both become "x.wav" in the folder.
        // This is found before anything is rendered, as one result would otherwise replace or
        // block the other.
        if (!outputs.insert(files[i].output).second)
            usageError("two inputs would both be written to " + files[i].output);
    }

    // The folder is looked for again when mkdir() fails, because another process may have made it
    // in the meantime, which is just as good. Only the last part of the path is created, not
    // missing parents.
    if (!isFolder(folder) && mkdir(folder.c_str(), 0777) != 0 && !isFolder(folder))
        usageError("cannot make the output folder " + folder + ": " + std::strerror(errno));

    std::mutex printMutex;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            // The atomic increment gives each index to exactly one worker, and a slow file holds
            // up no one but its own worker.
            const std::size_t i = next++;
            if (i >= files.size()) return;
            BatchFile& file = files[i];
            // After a stop request the workers still run through the remaining files, but only
            // mark them as not rendered, so that the totals add up.
            if (stopRequested()) {
                file.line = file.input + ": not rendered (interrupted)";
                continue;
            }
            // No exception may leave a worker, as that would end the whole process; each one
            // becomes this file's failure and the loop goes on.
            try {
                renderBatchFile(file, settings, options);
            } catch (const RenderError& e) {
                file.line = e.what();
            } catch (const std::bad_alloc&) {
                file.line = file.input + ": out of memory";
            } catch (const std::exception& e) {
                file.line = file.input + ": " + e.what();
            }
            // Some messages already name the input and some do not; the name is put in front only
            // where it is absent.
            if (!file.ok && file.line.find(file.input) == std::string::npos)
                file.line = file.input + ": " + file.line;
            // Held until the file's lines are all printed, so that the notes and summary of two
            // files never mix.
            const std::lock_guard<std::mutex> lock(printMutex);
            if (file.ok)
                report(file.summary, options.quiet);
            else
                std::fprintf(stderr, "quillon-render: FAILED %s\n", file.line.c_str());
        }
    };
    // hardware_concurrency() may return 0 when the count is unknown, hence at least 1. No more
    // workers run than there are files: 8 jobs for 3 files make 3.
    unsigned jobs =
        options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, files.size()));
    std::vector<std::thread> workers;
    // Counting starts at 1 because the calling thread does a share of the work itself; with one
    // job no thread is started.
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();

    std::size_t failed = 0;
    std::size_t endedEarly = 0;
    // The workers are joined by now, so the entries are read without a lock.
    for (const BatchFile& file : files) {
        failed += file.ok ? 0 : 1;
        endedEarly += file.ok && !file.summary.shortWarning.empty() ? 1 : 0;
    }
    const std::string early = endedEarly > 0 ? " (" + std::to_string(endedEarly) +
                                                   " of them from inputs that ended early)"
                                             : "";
    if (!options.quiet || failed > 0 || endedEarly > 0)
        std::fprintf(stderr, "quillon-render: %zu file%s: %zu rendered%s, %zu failed\n",
                     files.size(), files.size() == 1 ? "" : "s", files.size() - failed,
                     early.c_str(), failed);
    // An interruption outranks failed files, which its skipped files would otherwise always look
    // like, and a failure outranks an input that ended early.
    if (stopRequested()) return exitInterrupted;
    if (failed > 0) return exitProcessing;
    int code = exitSuccess;
    // No file failed at this point, so the codes differ only by inputs that ended early; the
    // largest one speaks for the batch.
    for (const BatchFile& file : files) code = std::max(code, file.code);
    return code;
}

// Listings and a state go to standard output: a reader that closed it is told as a pipe.
void flushStandardOutput() {
    // ferror() also catches a write that failed before this flush. errno may no longer hold a
    // reason then, so EIO takes its place.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        writeError("standard output", errno != 0 ? errno : EIO);
}

// Parses and refuses first, then opens the input, loads the plug-in, settles the state and
// parameters on a first instance, serves the listings and finally renders. Errors leave by
// exception and become an exit code in main().
int run(int argc, char** argv) {
    // A closed pipe is a failed write with its own message and code, not a silent death.
    signal(SIGPIPE, SIG_IGN);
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
    // Several inputs, a trailing slash or an existing folder make a batch. One input with "-o
    // out/" is therefore a batch of one, written under the input's own name. back() is reached
    // only when the output path is not empty.
    const bool batch =
        rendering && (options.inputs.size() > 1 || options.outputPath.back() == '/' ||
                      (!options.inputs.empty() && isFolder(options.outputPath)));

    if (batch && options.inputs.empty())
        usageError(options.outputPath + " is a folder: give the files to render into it");
    if (batch && pathExists(options.outputPath) && !isFolder(options.outputPath))
        usageError(options.outputPath + " is a file: with several inputs, -o must be a folder");
    // With two inputs, "-o mix.wav" most likely means a file, so no folder of that name is made
    // unasked. "mix.wav/" or a folder that already exists goes through.
    if (batch && !isFolder(options.outputPath) && options.outputPath.back() != '/' &&
        isOutputType(extensionOf(options.outputPath)))
        usageError("-o must be a folder when there are several inputs (" + options.outputPath +
                   " is named as an audio file; end it with / for a folder of that name)");
    // The state is written only after the plug-in has been loaded and set up, so an unusable
    // folder is reported here, before that work.
    if (!options.stateOut.empty() && options.stateOut != "-")
        checkFolderWritable(options.stateOut, options.stateOut);
    // Everything that can be refused is refused before any work: the output's type,
    // where it goes, and whether the input's rate fits it.
    OutputFormat format;
    // Filled in here for a single render and used after the plug-in is ready; a batch leaves all
    // three unused and has its own for each file.
    SinkTarget target;
    std::unique_ptr<Source> source;
    if (rendering && !batch) {
        format = chooseOutputFormat(options.outputPath, options.format, options);
        target = probeSink(options.outputPath);
        if (target.kind == SinkKind::file && !options.overwrite && pathExists(target.path))
            usageError(options.outputPath + " exists (add --overwrite to replace it)");
        // Rendering a file onto itself is allowed with --overwrite, since the output takes its
        // place only when complete. The user is told, as the source is gone afterwards.
        if (!options.inputs.empty() && options.inputs.front() != "-" && !options.quiet &&
            target.kind == SinkKind::file && sameFile(options.inputs.front(), target.path))
            std::fprintf(stderr,
                         "quillon-render: note: %s is also the input; the source is "
                         "replaced when the render completes\n",
                         options.outputPath.c_str());
    }
    if (options.listPresets) {
        printPresets(stdout, options.json);
        flushStandardOutput();
        // With nothing to render and no state to write, the listing ends here, so it works without
        // a plug-in being found or loaded.
        if (!rendering && options.stateOut.empty()) return exitSuccess;
    }
    installStopHandlers();
    if (rendering && !batch) {
        // The input is opened before the plug-in is loaded, so that a bad one is refused early and
        // its sample rate is known for the first instance.
        source =
            options.inputs.empty() ? openDemo() : openInput(options.inputs.front(), options.rawIn);
        checkOutput(format, source->sampleRate(), target);
    }

    Settings settings;
    settings.pluginPath =
        options.pluginPath.empty() ? defaultPluginPath() : pluginFilePath(options.pluginPath);
    // Without a given seed the value is fixed, not taken from the clock, so two runs start the
    // plug-in with the same rand() sequence.
    settings.seed = options.randSeed.value_or(1);
    std::string error;
    settings.module = host::Module::load(settings.pluginPath, error);
    if (!settings.module) {
        // Asked only after loading failed: a file that is a plug-in of another format gets a
        // message naming it, and anything else the loader's own error.
        const std::string kind = otherPluginKind(settings.pluginPath);
        if (!kind.empty())
            usageError(options.pluginPath + " is " + kind +
                       "; quillon-render loads VST 2.4 modules" + " (Quillon's is Quillon.so)");
        processingError(error);
    }

    // A first instance answers what the plug-in is: its parameters and its state's size.
    std::unique_ptr<host::Instance> probe = createInstance(
        settings, source ? static_cast<float>(source->sampleRate()) : rateWithoutInput, options);
    // Checked before the state options are used, so that a plug-in without chunks gets this plain
    // message instead of a failure while reading or comparing sizes.
    const bool chunks = (probe->effect()->flags & effFlagsProgramChunks) != 0;
    if ((!options.stateIn.empty() || !options.stateOut.empty()) && !chunks)
        processingError(settings.pluginPath + " keeps no state chunk");
    // State, then preset, then parameters: the same order in which createInstance() applies them,
    // so the first instance ends up with the settings each file's instance will have.
    if (!options.stateIn.empty()) loadStateFile(*probe, settings, options);
    if (!options.preset.empty()) loadPreset(*probe, settings, options.preset);
    for (const ParamSetting& setting : options.params) {
        // Names are resolved once, here. The files' instances use the stored index, and an unknown
        // name stops the run before anything is rendered.
        const VstInt32 index = resolveParam(*probe, setting.key);
        probe->setParameter(index, setting.value);
        settings.params.emplace_back(index, setting.value);
    }
    // Read after the state and all parameters are in, as those may change it. If no parameter has
    // this name, outputValue stays at -1, which marks it as absent.
    for (VstInt32 i = 0; i < probe->numParams(); ++i)
        if (probe->parameterName(i) == "Output") settings.outputValue = probe->getParameter(i);
    if (options.listParams) {
        std::fputs(parameterListing(paramRows(*probe), options.json).c_str(), stdout);
        flushStandardOutput();
    }
    // Declared out here because the file is written now but put in place only at the very end.
    std::unique_ptr<AtomicFile> stateOut;
    if (!options.stateOut.empty()) {
        // Taken from the first instance after the --param settings, so the saved state includes
        // them and can be given back with --state-in.
        const std::vector<unsigned char> state = probe->getChunk(true);
        if (state.empty()) processingError(settings.pluginPath + " gave no state chunk");
        if (options.stateOut == "-") {
            std::fwrite(state.data(), 1, state.size(), stdout);
            flushStandardOutput();
        } else {
            // Until commit() the file does not appear under its name, so an exception from the
            // render below leaves no new state file behind.
            stateOut = std::make_unique<AtomicFile>(options.stateOut, options.overwrite);
            stateOut->write(state.data(), state.size());
            if (!stateOut->note().empty() && !options.quiet)
                std::fprintf(stderr, "quillon-render: note: %s\n", stateOut->note().c_str());
        }
    }

    int code = exitSuccess;
    if (batch) {
        // The first instance has answered everything and is released before the real ones are
        // made. The module stays loaded through `settings`.
        probe.reset();
        code = runBatch(options.inputs, settings, options);
    } else if (rendering) {
        probe.reset();
        // Progress is drawn only on a terminal, so a log that collects stderr does not fill up
        // with it.
        const RenderSummary summary = renderOne(*source, target, format, settings, options,
                                                !options.quiet && isatty(STDERR_FILENO) != 0);
        report(summary, options.quiet);
        code = renderCode(summary, options);
    }
    // Reached when the render returned, even with a code for a short input or for failed files in
    // a batch; only an exception skips it.
    if (stateOut) stateOut->commit();
    return code;
}

}  // namespace

}  // namespace quillon::render

// Turns whatever run() throws into one line on stderr and an exit code. A RenderError brings its
// own code; the others fall through to the common one at the end.
int main(int argc, char** argv) {
    using namespace quillon::render;
    try {
        return run(argc, argv);
    } catch (const RenderError& e) {
        std::fprintf(stderr, "quillon-render: %s\n", e.what());
        return e.code();
    } catch (const std::bad_alloc&) {
        // A fixed text, so that reporting exhausted memory does not itself need to build a string.
        // This handler must precede the general one, since std::bad_alloc is a std::exception.
        std::fputs("quillon-render: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillon-render: %s\n", e.what());
    }
    return exitProcessing;
}
