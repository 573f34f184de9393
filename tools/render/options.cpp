// Command-line parsing: long options take their value as the next argument or after '='.
#include "tools/render/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/render/error.h"

namespace quillon::render {

// Turns the command line into an Options, or stops with a message through usageError, which the
// code counts on not returning. parseOptions walks the arguments once from left to right, passing
// numeric values through the range-checking helpers, and tests combinations of options only after
// the last argument, so those tests do not depend on the order given. Inputs and parameter
// settings accumulate, a second --preset is refused, and for the other options that take a value
// the last one wins. The text below is not used in parsing, so an option added or changed must be
// edited both here and in parseOptions.
const char* const usageText =
    "usage: quillon-render [-i IN] -o OUT [options]   render IN (or the demo) to OUT\n"
    "       quillon-render -o FOLDER/ [options] IN...   render each IN into FOLDER\n"
    "       quillon-render --list-params [--json] [options]\n"
    "       quillon-render --list-presets [--json]\n"
    "\n"
    "  -i, --input FILE      audio file to render (anything libsndfile reads: WAV, RF64,\n"
    "                        AIFF, FLAC, Ogg, Opus, MP3, CAF, W64...); mono feeds both\n"
    "                        inputs; \"-\" reads standard input (a pipe carries WAV, RF64,\n"
    "                        AIFF, AU, W64, Ogg, Opus; FLAC, CAF and MP3 need a file);\n"
    "                        repeat it (or list the files after the options) for a batch;\n"
    "                        without it the built-in demo signal is rendered\n"
    "      --raw-in R,C,E    the inputs are headerless: rate R, C channels (1 or 2),\n"
    "                        encoding E as --bits (16, 24 integer; 32, 64 float; little-\n"
    "                        endian), e.g. --raw-in 48000,2,24\n"
    "      --allow-short     an input that ends before its header says exits 0, not 3\n"
    "  -o, --output FILE     stereo output, as long as the input; a file is written to a\n"
    "                        temporary file beside it and renamed when complete (a FIFO\n"
    "                        or device is written directly); \"-\" is standard output\n"
    "                        (a pipe takes wav, au, raw, ogg or opus); for a batch, a\n"
    "                        folder (made if missing): each output takes its input's name\n"
    "      --demo            render the built-in demo signal (8 s at 44100 Hz)\n"
    "      --overwrite       replace an existing output or state file (its mode, owner\n"
    "                        and group are kept where they may be set)\n"
    "  -t, --format TYPE     wav, aiff/aif, flac, ogg/oga (Vorbis), opus, mp3, caf, w64,\n"
    "                        rf64, au, raw (headerless, little-endian) (default: from the\n"
    "                        output's extension; in a batch, the input's; a WAV file that\n"
    "                        passes 4 GiB becomes RF64)\n"
    "  -b, --bits N          16 or 24 (integer), 32 or 64 (float); default 32, FLAC 24;\n"
    "                        not for ogg, opus, mp3\n"
    "      --dither D        tpdf or none: TPDF dither at the last bit of integer output\n"
    "                        (default: tpdf for 16 bits, none for 24)\n"
    "      --quality Q       ogg, opus, mp3: 0 (smallest) to 1 (best); default: the\n"
    "                        encoder's (MP3: variable bit rate)\n"
    "      --mp3-bitrate K   MP3 at a constant K kbit/s (32..320 at 32 to 48 kHz, 8..160\n"
    "                        at 16 to 24 kHz, 8..64 below)\n"
    "      --no-metadata     keep none of the input's metadata (broadcast extension,\n"
    "                        texts, cue points, loops)\n"
    "  -j, --jobs N          files of a batch rendered at once (default: one per processor)\n"
    "  -p, --param K=V       set a parameter by name or index to V in 0..1; repeatable\n"
    "      --list-params     print index, name, value and display text of each parameter\n"
    "      --json            ... as JSON\n"
    "      --preset P        load Quillon's factory preset P (its name in any case, or its\n"
    "                        number in --list-presets) before the --param settings (which\n"
    "                        may change single values of it)\n"
    "      --list-presets    print the factory presets: number, name and purpose\n"
    "                        (with --json: name, purpose and values)\n"
    "      --state-in FILE   load a state before the --param settings: the plug-in's\n"
    "                        chunk as --state-out writes it (40 bytes for Quillon), or a\n"
    "                        Quillon .fxp or .vstpreset\n"
    "      --state-out FILE  save the plug-in's state chunk (\"-\": standard output)\n"
    "      --plugin PATH     any stereo VST 2.4 library, a path as for every other option\n"
    "                        (default: the Quillon beside us)\n"
    "      --double          process on the 64-bit path\n"
    "      --block-size N    frames per block, 1..1048576 (default 512)\n"
    "      --random-blocks S block sizes drawn from 1 to N, the sequence fixed by S\n"
    "      --seed N          srand(N) before each plug-in instance is created (Quillon\n"
    "                        seeds its noise from rand()); it seeds the dither too\n"
    "                        (default 1)\n"
    "  -q, --quiet           no progress bar, summary or notes (failures and warnings\n"
    "                        are still told)\n"
    "  -h, --help            this text\n"
    "      --version         the renderer's version\n"
    "\n"
    "Exit codes: 0 success; 1 a bad command line or something refused before any work;\n"
    "2 an input, the plug-in or a write failed (in a batch: any file; the others are\n"
    "still rendered); 3 an input ended before its header said (the output holds what\n"
    "there was; --allow-short makes it 0); 130 interrupted (SIGINT or SIGTERM); 141 the\n"
    "reader of the output closed it before the end.\n";

namespace {

// A whole decimal number from `smallest` to `largest`; anything else (a sign, another
// base, a fraction) gets the one message that names the range.
std::uint64_t parseUnsigned(const std::string& text, const std::string& option,
                            std::uint64_t smallest, std::uint64_t largest) {
    // Digits are checked by hand because strtoull would skip leading spaces and accept signs,
    // turning "-1" into a huge number. Empty text fails as well.
    bool digits = !text.empty();
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    // Base 10 is fixed, so leading zeros do not mean octal: "010" is 10.
    const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    // The ERANGE test matters when `largest` is UINT64_MAX: an overflowing number comes back as
    // exactly that value and would pass the range test.
    if (!digits || errno == ERANGE || value < smallest || value > largest)
        usageError(option + ": a whole number from " + std::to_string(smallest) + " to " +
                   std::to_string(largest) + " (not \"" + text + "\")");
    return value;
}

// --raw-in RATE,CHANNELS,ENCODING.
RawLayout parseRawLayout(const std::string& text) {
    std::string parts[3];
    std::size_t part = 0;
    // Each comma moves on to the next piece. "48000,2,24" ends with `part` at 2; a third comma
    // makes it 3 and leaves the loop before anything could be written past the array.
    for (char c : text) {
        if (c != ',')
            parts[part] += c;
        else if (++part == 3)
            break;
    }
    // Only the number of commas is judged here. An empty piece, as in "48000,,24", passes this
    // test and is refused by parseUnsigned below.
    if (part != 2)
        usageError("--raw-in: \"" + text + "\" is not RATE,CHANNELS,ENCODING (e.g. 48000,2,24)");
    RawLayout layout;
    // The upper limits keep the casts to int from changing the value.
    layout.rate = static_cast<int>(parseUnsigned(parts[0], "--raw-in RATE", 1, INT32_MAX));
    layout.channels = static_cast<int>(parseUnsigned(parts[1], "--raw-in CHANNELS", 1, 2));
    // The range test only bounds the number; the test after it picks out the four widths, so 20
    // passes the first and fails the second.
    const std::uint64_t bits = parseUnsigned(parts[2], "--raw-in ENCODING", 0, 64);
    if (bits != 16 && bits != 24 && bits != 32 && bits != 64)
        usageError("--raw-in ENCODING: " + parts[2] +
                   " is not 16, 24 (integer), 32 or 64 (float), as --bits");
    layout.bits = static_cast<int>(bits);
    return layout;
}

}  // namespace

// Reads a number in 0..1 for both --param and --quality; `what` names the setting in the message.
float parseParamValue(const std::string& text, const std::string& what) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // strtof, not strtod: a decimal goes to the nearest float in one rounding.
    // Decimal only: strtof would also take hexadecimal ("0x1"), "inf" and leading spaces.
    bool decimal = !text.empty();
    // This only limits the characters; their order is left to strtof. "1e-3" passes both, while
    // "nan" already fails here.
    for (char c : text)
        decimal = decimal && ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
                              c == '+' || c == '-');
    // When the text is not decimal strtof is not called and `end` stays null, which is why the
    // next test looks at `decimal` first.
    const float value = decimal ? std::strtof(begin, &end) : 0.0f;
    // The end pointer catches text that is a number only at its start: for "0.5.1" strtof stops
    // after "0.5". ERANGE refuses values too large for a float, such as "1e999".
    if (!decimal || end != begin + text.size() || errno == ERANGE || !std::isfinite(value))
        usageError(what + ": \"" + text + "\" is not a number");
    // Both ends are accepted, so exactly 0 and exactly 1 are valid.
    if (!(value >= 0.0f && value <= 1.0f)) usageError(what + ": " + text + " is outside 0..1");
    return value;
}

Options parseOptions(int argc, const char* const* argv) {
    Options o;
    // Starts at 1 to pass over the program's name. What matches no option is taken as an input
    // unless it begins with '-' and has more characters, so a lone "-" is an input too.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Only long options are split, and at the first '=', so the value may contain more of
        // them: "--param=gain=0.5" becomes "--param" with the value "gain=0.5". A short option
        // needs its value as the next argument.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                hasValue = true;
            }
        }
        // Without an attached value this consumes the next argument by advancing `i`, so each
        // option must call it exactly once. The argument is taken even if it starts with '-',
        // which lets "-o -" name standard output. An attached empty value, as in "--output=",
        // counts as given.
        auto takeValue = [&]() -> std::string {
            if (hasValue) return value;
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        // Refuses an attached value, so "--demo=0" is an error instead of switching the demo on.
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
            // The text is held in a variable because takeValue cannot be called again for the
            // message.
            const std::string text = takeValue();
            const std::uint64_t bits = parseUnsigned(text, "--bits", 0, 64);
            if (bits != 16 && bits != 24 && bits != 32 && bits != 64)
                usageError("--bits: " + text + " is not 16, 24, 32 or 64");
            o.bits = static_cast<int>(bits);
        } else if (arg == "--quality") {
            const std::string text = takeValue();
            o.quality = parseParamValue(text, "--quality");
        } else if (arg == "--mp3-bitrate") {
            // The range covers the limits of all sample rates together; which rates suit which bit
            // rate is not decided while parsing.
            o.mp3Bitrate = static_cast<int>(parseUnsigned(takeValue(), "--mp3-bitrate", 8, 320));
        } else if (arg == "--dither") {
            const std::string text = takeValue();
            if (text == "none")
                o.dither = Dither::none;
            else if (text == "tpdf")
                o.dither = Dither::tpdf;
            else
                usageError("--dither: \"" + text + "\" is not tpdf or none");
        } else if (arg == "--raw-in") {
            // One layout is stored for the whole command line, so it is not tied to the input
            // named next to it.
            o.rawIn = parseRawLayout(takeValue());
        } else if (arg == "-j" || arg == "--jobs") {
            o.jobs = static_cast<unsigned>(parseUnsigned(takeValue(), "--jobs", 1, maxJobs));
        } else if (arg == "-p" || arg == "--param") {
            const std::string setting = takeValue();
            // The last '=' separates the value, so a parameter's name may contain one: "a=b=0.5"
            // sets "a=b" to 0.5. An '=' at position 0 would mean an empty name.
            const std::size_t eq = setting.rfind('=');
            if (eq == std::string::npos || eq == 0)
                usageError("--param: \"" + setting + "\" is not NAME=VALUE or INDEX=VALUE");
            const std::string key = setting.substr(0, eq);
            // Settings are stored in the order given, repeats included. The key stays text, as it
            // may be a name or an index, and is not looked up here.
            o.params.push_back({key, parseParamValue(setting.substr(eq + 1), "--param " + key)});
        } else if (arg == "--preset") {
            // An empty string stands for "no preset yet", which is why an empty value must be
            // refused below: it would look as if the option had not been given.
            if (!o.preset.empty()) usageError("--preset is given twice");
            o.preset = takeValue();
            if (o.preset.empty())
                usageError("--preset needs a name or a number (see --list-presets)");
        } else if (arg == "--state-in")
            o.stateIn = takeValue();
        else if (arg == "--state-out")
            o.stateOut = takeValue();
        else if (arg == "--block-size") {
            // The limit also keeps the cast to a signed 32-bit value in range.
            o.blockSize = static_cast<std::int32_t>(
                parseUnsigned(takeValue(), "--block-size", 1, maxBlockSize));
        } else if (arg == "--random-blocks") {
            // The full 64-bit range is allowed, and 0 is a seed like the others.
            o.randomBlocksSeed = parseUnsigned(takeValue(), "--random-blocks", 0, UINT64_MAX);
        } else if (arg == "--seed") {
            // Limited to 32 bits so that the cast to unsigned does not drop digits of the seed.
            o.randSeed = static_cast<unsigned>(parseUnsigned(takeValue(), "--seed", 0, UINT32_MAX));
        } else if (arg == "--demo")
            flag(o.demo);
        else if (arg == "--overwrite")
            flag(o.overwrite);
        else if (arg == "--allow-short")
            flag(o.allowShort);
        else if (arg == "--no-metadata")
            flag(o.noMetadata);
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
    // Returns before the combination tests, so "--help --json" still gives the help. The arguments
    // have all been parsed by now, so an unknown option or a bad value is refused even beside
    // --help.
    if (o.help || o.version) return o;
    // Inputs listed without -i are in the same list, so they conflict with --demo as well.
    if (o.demo && !o.inputs.empty()) usageError("--demo and --input exclude each other");
    if (o.json && !o.listParams && !o.listPresets)
        usageError("--json goes with --list-params or --list-presets");
    if (o.listParams && o.listPresets)
        usageError("--list-params and --list-presets exclude each other: give one");
    // A quality of 0 is a valid setting, so the test takes 0 and above as given. A bit rate of 0
    // can mean "not given" because the smallest one accepted is 8.
    if (o.quality >= 0.0 && o.mp3Bitrate != 0)
        usageError(
            "--quality and --mp3-bitrate exclude each other: the first is MP3's variable "
            "bit rate, the second its constant one");
    if (o.demo && o.rawIn)
        usageError("--demo and --raw-in exclude each other: the demo is no raw input");
    if (!o.preset.empty() && !o.stateIn.empty())
        usageError("--preset and --state-in exclude each other: both load a whole state");
    // Comes before the early return for --list-presets, so an input without an output is refused
    // there too.
    if (!o.inputs.empty() && o.outputPath.empty()) usageError("--input needs --output");
    if (o.demo && o.outputPath.empty()) usageError("--demo needs --output");
    // Listing the presets is enough work on its own. With an output or a state file as well, the
    // remaining tests still apply.
    if (o.listPresets && o.outputPath.empty() && o.stateOut.empty()) return o;
    // An output, --list-params or --state-out each gives the run something to do; --state-in or
    // --preset alone does not.
    if (o.outputPath.empty() && !o.listParams && o.stateOut.empty())
        usageError("nothing to do: give -o OUT (see --help)");
    // The paths are compared as typed. The output may match neither state file, since writing the
    // audio would replace the state saved or read there.
    if (!o.outputPath.empty() && (o.outputPath == o.stateOut || o.outputPath == o.stateIn))
        usageError("the output and the state file are the same file");
    // A listing and the audio or state data would otherwise be mixed in one stream.
    if ((o.listParams || o.listPresets) && (o.outputPath == "-" || o.stateOut == "-"))
        usageError(
            "--list-params and --list-presets print to standard output, where -o - or "
            "--state-out - writes");
    if (o.stateOut == "-" && o.outputPath == "-")
        usageError("the output and the state file are both standard output");
    return o;
}

}  // namespace quillon::render
