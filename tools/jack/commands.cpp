// Standard-input commands.
#include "tools/jack/commands.h"

#include <sstream>
#include <thread>
#include <vector>

#include "description/command_line.h"
#include "description/presets.h"
#include "tools/jack/error.h"
#include "tools/jack/state_file.h"

namespace quillon::jack {

namespace {

// Runs one line of text at a time against a running Live and returns the text to print. Changes
// are posted as a batch through handOver(), which then sleeps and polls until the engine has them
// or engineWait is over, so the periods must run on another thread than the caller's. Answers are
// read back from the engine after that wait. Mistakes come back as "error:" lines, and quit only
// sets a flag for the caller.
constexpr auto settlePoll = std::chrono::milliseconds(1);

const char* const commandHelp =
    "set PARAM VALUE     set a parameter (a name in any case, or an index) to VALUE in 0..1\n"
    "get [PARAM]         print the parameters (or one): index, name, value, display text\n"
    "preset NAME|NUMBER  load a factory preset (see --list-presets)\n"
    "save FILE           write the state to FILE (40 bytes, as --state-out writes it)\n"
    "help                this text\n"
    "quit                end, as SIGTERM does\n";

// The values are those the engine holds, so a change still waiting in the queue does not show yet.
std::vector<float> currentValues(const Live& live) {
    std::vector<float> values(paramCount);
    for (std::size_t i = 0; i < paramCount; ++i) values[i] = live.instance().value(i);
    return values;
}

std::string rowOf(const Live& live, std::size_t index) {
    return parameterLine(parameterRows(currentValues(live).data())[index]) + "\n";
}

// What follows the command word, blanks trimmed: a preset's name may hold blanks ("Mix Bus
// Glue"), and so may a file name.
std::string restOf(const std::string& line) {
    // For "preset  Mix \r" the word starts at 0 and ends at 6, the rest starts at 8 and its last
    // character is at 10, so 10 + 1 - 8 = 3 characters, "Mix". The carriage return is dropped for
    // lines that end in CR LF.
    const std::size_t word = line.find_first_not_of(" \t");
    const std::size_t after = line.find_first_of(" \t", word);
    const std::size_t start = line.find_first_not_of(" \t", after);
    if (after == std::string::npos || start == std::string::npos) return "";
    return line.substr(start, line.find_last_not_of(" \t\r") + 1 - start);
}

std::string errorLine(const std::string& message) { return "error: " + message + "\n"; }

// What is said of a change posted that had not reached the engine in time.
std::string pending(const std::string& what) {
    return "pending: " + what +
           " is handed over but not in the engine yet: JACK runs no periods; it is at the next "
           "period that runs\n";
}

const char* const noRoom = "too many changes wait for the engine: JACK runs no periods";

}  // namespace

bool waitUntilSettled(const Live& live) {
    // The steady clock keeps the wait the same length when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + engineWait;
    while (!live.settled()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(settlePoll);
    }
    return true;
}

// Makes one change per parameter, in index order; changes must have room for paramCount of them.
void stateChanges(const unsigned char* state, Change* changes) {
    float values[paramCount];
    readState(state, stateSize, values);
    for (std::size_t i = 0; i < paramCount; ++i)
        changes[i] = {static_cast<std::uint32_t>(i), values[i]};
}

// noRoom means the batch was not accepted and can be sent again. pending is different: the batch
// stays queued and still takes effect once periods run, so sending it again would queue it twice.
Handover handOver(Live& live, const Change* changes, std::size_t count) {
    if (!live.post(changes, count)) return Handover::noRoom;
    return waitUntilSettled(live) ? Handover::inEngine : Handover::pending;
}

std::string runCommand(Live& live, const std::string& line, bool& quit) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    // Blank lines and lines starting with # get no answer, so a script of commands may contain
    // both.
    if (command.empty() || command[0] == '#') return "";
    std::vector<std::string> args;
    // Splitting at blanks suits set and get; preset and save take their argument from the raw line
    // through restOf().
    for (std::string word; words >> word;) args.push_back(word);
    // A JackError thrown while a command runs becomes that command's answer, so a mistyped line
    // does not end the program.
    try {
        if (command == "set") {
            if (args.size() != 2) return errorLine("set needs PARAM VALUE, e.g. set Compres 0.8");
            Change change;
            change.index = static_cast<std::uint32_t>(parameterNamed(args[0], "set"));
            // A null result means the text was accepted and change.value is filled; otherwise the
            // result is the reason, worded to follow the quoted text.
            if (const char* why = readUnitValue(args[1].c_str(), change.value))
                return errorLine("set " + args[0] + ": \"" + args[1] + "\" " + why);
            const Handover handover = handOver(live, &change, 1);
            if (handover == Handover::noRoom) return errorLine(std::string("set: ") + noRoom);
            if (handover == Handover::pending) return pending("set " + args[0]);
            // Read after the handover has settled, so the row shows what the engine made of the
            // value rather than what was typed.
            return rowOf(live, change.index);
        }
        if (command == "get") {
            if (args.size() > 1) return errorLine("get takes one parameter or none");
            if (args.size() == 1) return rowOf(live, parameterNamed(args[0], "get"));
            return parameterListing(parameterRows(currentValues(live).data()), false);
        }
        if (command == "preset") {
            const std::string name = restOf(line);
            if (name.empty()) return errorLine("preset needs a name or a number");
            const std::size_t index = presetNamed(name, "preset");
            unsigned char state[stateSize];
            // The preset is encoded as a state and decoded again, so its values reach the engine
            // in the form a state file would give them.
            writeStateValues(preset(index)->values, state);
            Change changes[paramCount];
            stateChanges(state, changes);
            // One post for all the values: separate posts could leave a period playing half of the
            // old settings and half of the new.
            const Handover handover = handOver(live, changes, paramCount);
            if (handover == Handover::noRoom) return errorLine(std::string("preset: ") + noRoom);
            if (handover == Handover::pending)
                return pending(std::string("preset ") + preset(index)->name);
            // Indexes count from 0 and the printed numbers from 1, so index 0 is shown as preset
            // 1.
            return "preset " + std::to_string(index + 1) + " " + preset(index)->name + "\n";
        }
        if (command == "save") {
            const std::string path = restOf(line);
            if (path.empty()) return errorLine("save needs a file name");
            // Waiting first makes a save that follows a set include it, even if that set was
            // answered with pending. If the wait runs out, no file is written.
            if (!waitUntilSettled(live))
                return errorLine(
                    "save: an earlier change is not in the engine yet: JACK runs no periods");
            unsigned char state[stateSize];
            live.instance().saveState(state);
            std::string error;
            if (!writeStateAt(path, state, error))
                return errorLine("save: cannot write " + path + ": " + error);
            return "saved " + path + "\n";
        }
        if (command == "help") return commandHelp;
        if (command == "quit") {
            // No other command touches quit, so the caller must set it to false beforehand.
            quit = true;
            return "";
        }
        return errorLine("unknown command \"" + command +
                         "\" (set, get, preset, save, help, quit)");
    } catch (const JackError& e) {
        return errorLine(e.what());
    }
}

}  // namespace quillon::jack
