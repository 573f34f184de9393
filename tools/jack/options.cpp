// Command-line parsing: long options take their value as the next argument or after '='.
#include "tools/jack/options.h"

#include <cerrno>
#include <cstdlib>

#include "description/command_line.h"
#include "description/description.h"
#include "description/presets.h"
#include "tools/jack/error.h"

namespace quillon::jack {

// Printed by --help. The defaults, ranges and exit codes in it are plain text, not built from the
// constants, so a change to parseOptions or ExitCode has to be repeated here by hand.
const char* const usageText =
    "usage: quillon-jack [options]          run Quillon as a JACK client until SIGINT,\n"
    "                                       SIGTERM or \"quit\" on standard input\n"
    "       quillon-jack --list-params [--json] [options]\n"
    "       quillon-jack --list-presets [--json]\n"
    "\n"
    "  -n, --name NAME         the JACK client's name (default quillon); under a session\n"
    "                          manager (NSM_URL set) the one it gives\n"
    "  -s, --server NAME       the JACK server to join (default: $JACK_DEFAULT_SERVER, else\n"
    "                          the default server); a server is never started\n"
    "      --connect-in L,R    connect the inputs from these two ports (the same port twice\n"
    "                          feeds a mono source to both)\n"
    "      --connect-out L,R   connect the outputs to these two ports\n"
    "      --connect-midi PORT connect the MIDI input from this port\n"
    "  -a, --auto-connect      inputs from the first two physical capture ports, outputs to\n"
    "                          the first two physical playback ports (one port: to both),\n"
    "                          the MIDI input from the first physical MIDI port if any\n"
    "  -p, --param K=V         set a parameter by name or index to V in 0..1; repeatable\n"
    "      --preset NAME       load a factory preset (a name in any case, or its number in\n"
    "                          --list-presets) before the --param settings\n"
    "      --state-in FILE     load a state (40 bytes, as --state-out writes it) or a\n"
    "                          Quillon .vstpreset or .fxp before the --param settings\n"
    "      --state-out FILE    write the state when quillon-jack ends and on SIGUSR1\n"
    "                          (replacing the file)\n"
    "      --cc N=PARAM        MIDI controller N (0..127, any channel) sets PARAM, its\n"
    "                          values 0..127 over 0..1; repeatable\n"
    "      --list-params       print index, name, value and display text of each parameter\n"
    "      --list-presets      print the factory presets: number, name and purpose\n"
    "      --json              ... as JSON\n"
    "      --seed N            srand(N) before the instance is made (its 32-bit dither\n"
    "                          noise starts from rand(); default 1)\n"
    "      --status SECONDS    a status line on standard error this often (default 5;\n"
    "                          0: none)\n"
    "  -q, --quiet             no start line and no status lines (failures are still told)\n"
    "  -h, --help              this text\n"
    "      --version           the version\n"
    "\n"
    "Lines on standard input, answered on standard output (an answer that starts with\n"
    "\"error: \" changed nothing; \"pending: \" is in effect at the next period JACK runs):\n"
    "  set PARAM VALUE   get [PARAM]   preset NAME|NUMBER   save FILE   help   quit\n"
    "\n"
    "Exit codes: 0 ended by SIGINT, SIGTERM or quit; 1 a bad command line or a refused\n"
    "file; 2 no JACK server, a port that cannot be connected, a state not written; 3 the\n"
    "JACK server went away.\n";

namespace {

// A whole decimal number from smallest to largest, for option.
unsigned long parseWhole(const std::string& text, const std::string& option, unsigned long smallest,
                         unsigned long largest) {
    // Ten characters are enough for 4294967295, the largest limit any caller passes. Longer text
    // is refused even when it is only leading zeros.
    bool digits = !text.empty() && text.size() <= 10;
    // strtoul alone would accept leading blanks and a sign, and would turn "-1" into a huge
    // number; it would also stop quietly at the "x" of "12x". Checking each character first
    // refuses all of these.
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    // strtoul sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would refuse a good number. Ten digits can still overflow where unsigned long
    // has 32 bits.
    errno = 0;
    const unsigned long value = digits ? std::strtoul(text.c_str(), nullptr, 10) : 0;
    if (!digits || errno == ERANGE || value < smallest || value > largest)
        usageError(option + ": a whole number from " + std::to_string(smallest) + " to " +
                   std::to_string(largest) + " (not \"" + text + "\")");
    return value;
}

// "L,R": two port names, neither empty.
std::vector<std::string> portPair(const std::string& text, const std::string& option) {
    const std::size_t comma = text.find(',');
    // "a:1,b:2" gives "a:1" and "b:2", while "a:1", ",b:2", "a:1," and "a:1,b:2,c:3" are refused.
    // The comma is the separator without exception, so a port with a comma in its own name cannot
    // be given this way.
    if (comma == std::string::npos || comma == 0 || comma + 1 == text.size() ||
        text.find(',', comma + 1) != std::string::npos)
        usageError(option + ": \"" + text + "\" is not two ports, LEFT,RIGHT");
    return {text.substr(0, comma), text.substr(comma + 1)};
}

std::string parameterNames() {
    std::string names;
    for (std::size_t i = 0; i < paramCount; ++i)
        names += (i == 0 ? "" : ", ") + std::string(paramName(i));
    return names;
}

// Splits at the first '=': "7=2" maps controller 7 to parameter index 2. The whole text goes into
// the option label handed to both helpers, so an error shows which of several --cc options was
// wrong.
ControllerMapping controllerMapping(const std::string& text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        usageError("--cc: \"" + text + "\" is not NUMBER=PARAM");
    ControllerMapping mapping;
    mapping.controller =
        static_cast<int>(parseWhole(text.substr(0, eq), "--cc " + text, 0, lastController));
    mapping.index = parameterNamed(text.substr(eq + 1), "--cc " + text);
    return mapping;
}

}  // namespace

// Relies on chooseParameter answering paramCount or more when nothing matches. Since usageError
// throws, a returned index is below paramCount and can be used on the parameters directly. The
// text in what opens the error message.
std::size_t parameterNamed(const std::string& text, const std::string& what) {
    const std::size_t index = chooseParameter(text.c_str());
    if (index >= paramCount)
        usageError(what + ": no parameter \"" + text + "\" (" + parameterNames() +
                   ", or an index 0.." + std::to_string(paramCount - 1) + ")");
    return index;
}

// The index returned counts from 0, although the numbers a user types and reads count from 1;
// loadFirstSettings adds the 1 back when it names the preset. As with parameters, an index past
// the end means no match.
std::size_t presetNamed(const std::string& text, const std::string& what) {
    const std::size_t index = choosePreset(text.c_str());
    if (index >= presetCount()) {
        std::string names;
        for (std::size_t i = 0; i < presetCount(); ++i)
            names += (i == 0 ? "" : ", ") + std::string(preset(i)->name);
        usageError(what + ": no preset \"" + text + "\" (" + names + ", or a number 1.." +
                   std::to_string(presetCount()) + ")");
    }
    return index;
}

// Reads the arguments from left to right in one pass and stops at the first error by throwing
// JackError with exitUsage. Rules about combinations wait until after the loop, because the
// options may come in any order. Where no "given twice" check stands, as for --name or --seed, the
// last value wins.
Options parseOptions(int argc, const char* const* argv) {
    Options o;
    bool stateGiven = false;
    ArgumentReader args(argc, argv);
    while (args.next()) {
        const std::string& arg = args.option();
        // Fetches the current option's value and may use up the next argument doing so, so each
        // branch calls it once.
        auto takeValue = [&] {
            std::string text, error;
            if (!args.value(text, error)) usageError(error);
            return text;
        };
        // Refuses a value attached to a plain switch, such as "--json=1". Giving the switch twice
        // does no harm, as it just sets true again.
        auto flag = [&](bool& target) {
            std::string error;
            if (!args.noValue(error)) usageError(error);
            target = true;
        };

        if (arg == "-n" || arg == "--name") {
            o.clientName = takeValue();
            if (o.clientName.empty()) usageError("--name needs a name");
        } else if (arg == "-s" || arg == "--server") {
            o.serverName = takeValue();
            if (o.serverName.empty()) usageError("--server needs a name");
        } else if (arg == "--connect-in") {
            // An empty list can stand for "not given yet" because portPair throws rather than
            // return fewer than two names.
            if (!o.connectIn.empty()) usageError("--connect-in is given twice");
            o.connectIn = portPair(takeValue(), "--connect-in");
        } else if (arg == "--connect-out") {
            if (!o.connectOut.empty()) usageError("--connect-out is given twice");
            o.connectOut = portPair(takeValue(), "--connect-out");
        } else if (arg == "--connect-midi") {
            if (!o.connectMidi.empty()) usageError("--connect-midi is given twice");
            o.connectMidi = takeValue();
            // An empty port means "none asked for" to the code that connects, so "--connect-midi="
            // would otherwise be ignored without a word.
            if (o.connectMidi.empty()) usageError("--connect-midi needs a port");
        } else if (arg == "-a" || arg == "--auto-connect") {
            flag(o.autoConnect);
        } else if (arg == "-p" || arg == "--param") {
            std::string key, error;
            ParamSetting param;
            if (!readSetting(takeValue(), key, param.value, error))
                usageError("--param" + std::string(key.empty() ? ": " : " ") + error);
            param.index = parameterNamed(key, "--param " + key);
            // Kept in the order given, which is the order loadFirstSettings applies them: after
            // "-p 0=0.2 -p 0=0.7" parameter 0 stands at 0.7.
            o.params.push_back(param);
        } else if (arg == "--preset") {
            if (o.hasPreset) usageError("--preset is given twice");
            o.preset = presetNamed(takeValue(), "--preset");
            // A separate flag is needed because index 0 is a real preset and cannot mean "none".
            o.hasPreset = true;
        } else if (arg == "--state-in") {
            if (stateGiven) usageError("--state-in is given twice");
            o.stateIn = takeValue();
            stateGiven = true;
            if (o.stateIn.empty()) usageError("--state-in needs a file");
        } else if (arg == "--state-out") {
            o.stateOut = takeValue();
            // writeStateOut takes an empty name as "nothing to write" and reports success, so an
            // empty one is refused here.
            if (o.stateOut.empty()) usageError("--state-out needs a file");
        } else if (arg == "--cc") {
            const ControllerMapping mapping = controllerMapping(takeValue());
            // Live keeps one parameter per controller, so a second mapping would silently replace
            // the first. Two controllers may still set the same parameter.
            for (const ControllerMapping& known : o.controllers)
                if (known.controller == mapping.controller)
                    usageError("--cc: controller " + std::to_string(mapping.controller) +
                               " is mapped twice");
            o.controllers.push_back(mapping);
        } else if (arg == "--seed") {
            // The upper limit is the largest 32-bit unsigned value, so the cast loses nothing
            // where unsigned has 32 bits.
            o.seed = static_cast<unsigned>(parseWhole(takeValue(), "--seed", 0, 4294967295ul));
        } else if (arg == "--status") {
            // 0 is allowed and turns the status line off: the main loop tests for more than 0
            // before it compares times.
            o.statusEvery = static_cast<unsigned>(parseWhole(takeValue(), "--status", 0, 3600));
        } else if (arg == "-q" || arg == "--quiet") {
            flag(o.quiet);
        } else if (arg == "--list-params") {
            flag(o.listParams);
        } else if (arg == "--list-presets") {
            flag(o.listPresets);
        } else if (arg == "--json") {
            flag(o.json);
        } else if (arg == "-h" || arg == "--help") {
            flag(o.help);
        } else if (arg == "--version") {
            flag(o.version);
        } else {
            usageError("unknown option " + arg + " (see --help)");
        }
    }
    // Leaves before the combination rules, so "--help --json" still prints the help. Errors found
    // inside the loop come first, though: "--help" with an unknown option fails.
    if (o.help || o.version) return o;
    // Without this rule loadFirstSettings would load the file and then overwrite it with the
    // preset.
    if (o.hasPreset && stateGiven)
        usageError("--preset and --state-in exclude each other: both load a whole state");
    if (o.json && !o.listParams && !o.listPresets)
        usageError("--json goes with --list-params or --list-presets");
    // Both listings would go to standard output one after the other, which is not one JSON
    // document. As plain text the two may be combined.
    if (o.json && o.listParams && o.listPresets)
        usageError("--json lists one thing: give --list-params or --list-presets");
    // Automatic connection covers inputs, outputs and MIDI together, so a single explicit port
    // option is enough to clash with it.
    if (o.autoConnect && (!o.connectIn.empty() || !o.connectOut.empty() || !o.connectMidi.empty()))
        usageError("--auto-connect and --connect-in/-out/-midi exclude each other");
    return o;
}

}  // namespace quillon::jack
