// quillon-jack's command line: the JACK client, its connections, the settings it starts
// with, the controllers mapped to parameters. Names of parameters and presets are resolved
// here, against the description, so that a wrong one is refused before JACK is touched.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillon::jack {

// The highest MIDI controller number, and the largest controller value.
constexpr int lastController = 127;

struct ParamSetting {
    std::size_t index = 0;
    float value = 0.0f;
};

// --cc NUMBER=PARAM: controller NUMBER (any channel) sets parameter index to value / 127.
struct ControllerMapping {
    int controller = 0;
    std::size_t index = 0;
};

struct Options {
    std::string clientName = "quillon";
    std::string serverName;               // empty: libjack's choice ($JACK_DEFAULT_SERVER)
    std::vector<std::string> connectIn;   // none, or the left and the right source
    std::vector<std::string> connectOut;  // none, or where the left and the right go
    std::string connectMidi;              // empty: the MIDI input is left unconnected
    bool autoConnect = false;
    std::size_t preset = 0;  // the bank's index; only when hasPreset
    bool hasPreset = false;  // loaded before every --param, wherever it stands
    std::vector<ParamSetting> params;
    std::string stateIn;
    std::string stateOut;  // written on exit and on SIGUSR1
    std::vector<ControllerMapping> controllers;
    unsigned seed = 1;         // srand() before the instance: the 32-bit dither's noise
    unsigned statusEvery = 5;  // seconds between status lines; 0: none
    bool quiet = false;
    bool listParams = false;
    bool listPresets = false;
    bool json = false;
    bool help = false;
    bool version = false;
};

// Parses argv; throws JackError(exitUsage) naming the offending argument.
Options parseOptions(int argc, const char* const* argv);

// A parameter as typed (a name in any case, or an index) for `what`; throws
// JackError(exitUsage) naming the parameters there are.
std::size_t parameterNamed(const std::string& text, const std::string& what);
// A preset as typed (a name in any case, or the listing's number); throws likewise.
std::size_t presetNamed(const std::string& text, const std::string& what);

extern const char* const usageText;

}  // namespace quillon::jack
