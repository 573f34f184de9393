// Command-line parsing: long options take their value as the next argument or after '='.
#include "tools/render/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/render/error.h"

namespace quillon::render {

const char* const usageText =
    "usage: quillon-render [-i IN] -o OUT [options]   render IN (or the demo) to OUT\n"
    "       quillon-render -o FOLDER/ [options] IN...   render each IN into FOLDER\n"
    "       quillon-render --list-params [--json] [options]\n"
    "       quillon-render --list-presets [--json]\n"
    "\n"
    "  -i, --input FILE      audio file to render (anything libsndfile reads: WAV, AIFF,\n"
    "                        FLAC, Ogg, Opus, MP3, CAF, W64...); mono feeds both inputs;\n"
    "                        \"-\" reads standard input; repeat it (or list the files\n"
    "                        after the options) for a batch; without it the built-in\n"
    "                        demo signal is rendered\n"
    "  -o, --output FILE     stereo output, as long as the input; a file is written to a\n"
    "                        temporary file beside it and renamed when complete (a FIFO\n"
    "                        or device is written directly); \"-\" is standard output\n"
    "                        (a pipe takes wav, au, raw, ogg or opus); for a batch, a\n"
    "                        folder (made if missing): each output takes its input's name\n"
    "      --demo            render the built-in demo signal (8 s at 44100 Hz)\n"
    "      --overwrite       replace an existing output or state file\n"
    "  -t, --format TYPE     wav, aiff/aif, flac, ogg/oga (Vorbis), opus, mp3, caf, w64,\n"
    "                        rf64, au, raw (headerless, little-endian) (default: from the\n"
    "                        output's extension; in a batch, the input's; a WAV file that\n"
    "                        passes 4 GiB becomes RF64)\n"
    "  -b, --bits N          16 or 24 (integer), 32 or 64 (float); default 32, FLAC 24;\n"
    "                        not for ogg, opus, mp3\n"
    "      --quality Q       ogg, opus, mp3: 0 (smallest) to 1 (best); default: the\n"
    "                        encoder's\n"
    "  -j, --jobs N          files of a batch rendered at once (default: one per processor)\n"
    "  -p, --param K=V       set a parameter by name or index to V in 0..1; repeatable\n"
    "      --list-params     print index, name, value and display text of each parameter\n"
    "      --json            ... as JSON\n"
    "      --preset NAME     load Quillon's factory preset NAME before the --param\n"
    "                        settings (which may change single values of it)\n"
    "      --list-presets    print the factory presets: number, name and purpose\n"
    "                        (with --json: name, purpose and values)\n"
    "      --state-in FILE   load a state chunk (exactly as long as the plug-in's:\n"
    "                        40 bytes for Quillon) before the --param settings\n"
    "      --state-out FILE  save the plug-in's state chunk (\"-\": standard output)\n"
    "      --plugin PATH     any stereo VST 2.4 library, a path as for every other option\n"
    "                        (default: the Quillon beside us)\n"
    "      --double          process on the 64-bit path\n"
    "      --block-size N    frames per block, 1..1048576 (default 512)\n"
    "      --random-blocks S block sizes drawn from 1 to N, the sequence fixed by S\n"
    "      --seed N          srand(N) before each plug-in instance is created (Quillon\n"
    "                        seeds its noise from rand(); default 1)\n"
    "  -q, --quiet           no progress bar and no summary (failures are still told)\n"
    "  -h, --help            this text\n"
    "      --version         the renderer's version\n"
    "\n"
    "Exit codes: 0 success; 1 a bad command line or something refused before any work;\n"
    "2 a file or the plug-in failed (in a batch: any file; the others are still\n"
    "rendered); 130 interrupted (SIGINT or SIGTERM).\n";

namespace {

// A whole decimal number from `smallest` to `largest`; anything else (a sign, another
// base, a fraction) gets the one message that names the range.
std::uint64_t parseUnsigned(const std::string& text, const std::string& option,
                            std::uint64_t smallest, std::uint64_t largest) {
    bool digits = !text.empty();
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    errno = 0;
    const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    if (!digits || errno == ERANGE || value < smallest || value > largest)
        usageError(option + ": a whole number from " + std::to_string(smallest) + " to " +
                   std::to_string(largest) + " (not \"" + text + "\")");
    return value;
}

}  // namespace

float parseParamValue(const std::string& text, const std::string& what) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // strtof, not strtod: a decimal goes to the nearest float in one rounding.
    // Decimal only: strtof would also take hexadecimal ("0x1"), "inf" and leading spaces.
    bool decimal = !text.empty();
    for (char c : text)
        decimal = decimal && ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
                              c == '+' || c == '-');
    const float value = decimal ? std::strtof(begin, &end) : 0.0f;
    if (!decimal || end != begin + text.size() || errno == ERANGE || !std::isfinite(value))
        usageError(what + ": \"" + text + "\" is not a number");
    if (!(value >= 0.0f && value <= 1.0f)) usageError(what + ": " + text + " is outside 0..1");
    return value;
}

Options parseOptions(int argc, const char* const* argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                hasValue = true;
            }
        }
        auto takeValue = [&]() -> std::string {
            if (hasValue) return value;
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        auto flag = [&](bool& target) {
            if (hasValue) usageError(arg + " takes no value");
            target = true;
        };

        if (arg == "-i" || arg == "--input")
            o.inputs.push_back(takeValue());
        else if (arg == "-o" || arg == "--output")
            o.outputPath = takeValue();
        else if (arg == "--plugin")
            o.pluginPath = takeValue();
        else if (arg == "-t" || arg == "--format")
            o.format = takeValue();
        else if (arg == "-b" || arg == "--bits") {
            const std::string text = takeValue();
            const std::uint64_t bits = parseUnsigned(text, "--bits", 0, 64);
            if (bits != 16 && bits != 24 && bits != 32 && bits != 64)
                usageError("--bits: " + text + " is not 16, 24, 32 or 64");
            o.bits = static_cast<int>(bits);
        } else if (arg == "--quality") {
            const std::string text = takeValue();
            o.quality = parseParamValue(text, "--quality");
        } else if (arg == "-j" || arg == "--jobs") {
            o.jobs = static_cast<unsigned>(parseUnsigned(takeValue(), "--jobs", 1, maxJobs));
        } else if (arg == "-p" || arg == "--param") {
            const std::string setting = takeValue();
            const std::size_t eq = setting.rfind('=');
            if (eq == std::string::npos || eq == 0)
                usageError("--param: \"" + setting + "\" is not NAME=VALUE or INDEX=VALUE");
            const std::string key = setting.substr(0, eq);
            o.params.push_back({key, parseParamValue(setting.substr(eq + 1), "--param " + key)});
        } else if (arg == "--preset") {
            if (!o.preset.empty()) usageError("--preset is given twice");
            o.preset = takeValue();
            if (o.preset.empty()) usageError("--preset needs a name (see --list-presets)");
        } else if (arg == "--state-in")
            o.stateIn = takeValue();
        else if (arg == "--state-out")
            o.stateOut = takeValue();
        else if (arg == "--block-size") {
            o.blockSize = static_cast<std::int32_t>(
                parseUnsigned(takeValue(), "--block-size", 1, maxBlockSize));
        } else if (arg == "--random-blocks") {
            o.randomBlocksSeed = parseUnsigned(takeValue(), "--random-blocks", 0, UINT64_MAX);
        } else if (arg == "--seed") {
            o.randSeed = static_cast<unsigned>(parseUnsigned(takeValue(), "--seed", 0, UINT32_MAX));
        } else if (arg == "--demo")
            flag(o.demo);
        else if (arg == "--overwrite")
            flag(o.overwrite);
        else if (arg == "-q" || arg == "--quiet")
            flag(o.quiet);
        else if (arg == "--double")
            flag(o.doublePrecision);
        else if (arg == "--list-params")
            flag(o.listParams);
        else if (arg == "--list-presets")
            flag(o.listPresets);
        else if (arg == "--json")
            flag(o.json);
        else if (arg == "-h" || arg == "--help")
            flag(o.help);
        else if (arg == "--version")
            flag(o.version);
        else if (arg.size() > 1 && arg[0] == '-')
            usageError("unknown option " + arg);
        else
            o.inputs.push_back(arg);  // a batch's inputs may follow the options
    }
    if (o.help || o.version) return o;
    if (o.demo && !o.inputs.empty()) usageError("--demo and --input exclude each other");
    if (o.json && !o.listParams && !o.listPresets)
        usageError("--json goes with --list-params or --list-presets");
    if (o.json && o.listParams && o.listPresets)
        usageError("--json lists one thing: give --list-params or --list-presets");
    if (!o.preset.empty() && !o.stateIn.empty())
        usageError("--preset and --state-in exclude each other: both load a whole state");
    if (!o.inputs.empty() && o.outputPath.empty()) usageError("--input needs --output");
    if (o.demo && o.outputPath.empty()) usageError("--demo needs --output");
    if (o.listPresets && !o.listParams && o.outputPath.empty() && o.stateOut.empty()) return o;
    if (o.outputPath.empty() && !o.listParams && o.stateOut.empty())
        usageError("nothing to do: give -o OUT (see --help)");
    if (!o.outputPath.empty() && (o.outputPath == o.stateOut || o.outputPath == o.stateIn))
        usageError("the output and the state file are the same file");
    if ((o.listParams || o.listPresets) && (o.outputPath == "-" || o.stateOut == "-"))
        usageError(
            "--list-params and --list-presets print to standard output, where -o - or "
            "--state-out - writes");
    if (o.stateOut == "-" && o.outputPath == "-")
        usageError("the output and the state file are both standard output");
    return o;
}

}  // namespace quillon::render
