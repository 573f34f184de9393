// The JACK client and its callbacks. The process callback is the only code on JACK's
// process thread: buffers from JACK, the period's MIDI events, one engine block.
#include "tools/jack/client.h"

#include <jack/midiport.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/jack/error.h"

namespace quillon::jack {

namespace {

// Connects a Live to a JACK server: it opens the client, registers the ports, and turns JACK's
// callbacks into calls on that Live. The constructor opens, registers and installs the callbacks;
// activate() then passes on the sample rate and starts the periods, and only after that can ports
// be connected, as JACK connects active clients only. The callbacks are static functions that get
// the Client back through their void pointer. What they share with the main thread inside Client
// is an atomic count, an atomic flag and the text that flag publishes. Main-thread errors leave
// through failure(), which throws.
const char* const inputNames[stereoChannels] = {"in_left", "in_right"};
const char* const outputNames[stereoChannels] = {"out_left", "out_right"};
const char* const midiPortName = "midi_in";

// What libjack says while the client opens, kept to explain a failure. Once the client is
// open libjack is silent: the client says itself what failed (a connection, the server
// gone), and a JACK thread never writes.
char openMessages[1024] = {};
// libjack's message callback receives nothing but the text, so the buffer and this flag have to
// live at file scope.
bool collecting = false;

void libjackMessage(const char* text) {
    if (!collecting) return;
    const std::size_t used = std::strlen(openMessages);
    // Stops unless a separator, one character and the terminator still fit: at used = 1020 that is
    // 2 + 1 + 1 bytes, exactly the 1024 there are.
    if (used + 3 >= sizeof openMessages) return;
    std::strncat(openMessages, used == 0 ? "" : "; ", sizeof openMessages - used - 1);
    // The length is measured again because the separator has just been added; strncat writes its
    // terminator beyond the bound, hence the - 1.
    std::strncat(openMessages, text, sizeof openMessages - std::strlen(openMessages) - 1);
}

void silent(const char*) {}

// A MIDI port buffer's events, as Live::runPeriod reads them.
struct JackMidiEvents {
    void* buffer;
    MidiEvent operator[](std::size_t i) const noexcept {
        jack_midi_event_t event;
        // An event JACK will not hand out is returned as an empty MidiEvent. Otherwise
        // event.buffer points into the port buffer, which belongs to the current period.
        if (jack_midi_event_get(&event, buffer, static_cast<std::uint32_t>(i)) != 0) return {};
        return {event.buffer, event.size};
    }
};

// The other clients' ports of a type and direction, for a message: "a:b, c:d" (at most a
// few).
std::string portList(jack_client_t* client, const char* type, unsigned long flags) {
    const char** ports = jack_get_ports(client, nullptr, type, flags);
    // The colon ends the client name, so "quillon:" skips our own ports but not those of another
    // client called "quillon-01".
    const std::string own = std::string(jack_get_client_name(client)) + ":";
    std::string list;
    constexpr int shown = 8;
    int count = 0;
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
        if (std::string(ports[i]).compare(0, own.size(), own) == 0) continue;
        // Counting goes on past the eighth name, so ", ..." is added only when a ninth port
        // exists.
        if (count++ < shown) list += (list.empty() ? "" : ", ") + std::string(ports[i]);
    }
    if (count > shown) list += ", ...";
    if (ports != nullptr) jack_free(ports);
    return list.empty() ? "none" : list;
}

// The direction is JACK's view of the port, not the hardware's: a capture port sends into the
// graph and so is JackPortIsOutput, a playback port is JackPortIsInput. The names are copied
// because the array goes back to JACK through jack_free; the array is null when nothing matches.
std::vector<std::string> physicalPorts(jack_client_t* client, const char* type,
                                       unsigned long direction) {
    const char** ports = jack_get_ports(client, nullptr, type, JackPortIsPhysical | direction);
    std::vector<std::string> names;
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) names.emplace_back(ports[i]);
    if (ports != nullptr) jack_free(ports);
    return names;
}

}  // namespace

Client::Client(Live& live, const std::string& name, const std::string& server, bool exactName)
    : live_(live) {
    // The buffer outlives any one Client, so messages from an earlier opening are dropped first.
    openMessages[0] = '\0';
    collecting = true;
    jack_set_error_function(libjackMessage);
    jack_set_info_function(silent);
    int options = JackNoStartServer | (exactName ? JackUseExactName : 0);
    // JackServerName makes jack_client_open read one more argument, the server's name, so the flag
    // and the longer call below must be chosen by the same condition.
    if (!server.empty()) options |= JackServerName;
    jack_status_t status{};
    client_ = server.empty()
                  ? jack_client_open(name.c_str(), static_cast<jack_options_t>(options), &status)
                  : jack_client_open(name.c_str(), static_cast<jack_options_t>(options), &status,
                                     server.c_str());
    collecting = false;
    const std::string said =
        openMessages[0] == '\0' ? "" : std::string(" (libjack: ") + openMessages + ")";
    // With no server given, libjack itself looks at JACK_DEFAULT_SERVER, so the message names that
    // one; unset or empty, it names none.
    const char* named = server.empty() ? std::getenv("JACK_DEFAULT_SERVER") : server.c_str();
    const std::string which =
        named == nullptr || *named == '\0' ? "" : " \"" + std::string(named) + "\"";
    if (client_ == nullptr && (status & JackServerFailed) != 0)
        failure("no JACK server" + which +
                " is running: start one (jackd -d alsa, or qjackctl), or run under PipeWire "
                "as pw-jack quillon-jack");
    // The null test matters here: without JackUseExactName JACK can set this bit on a successful
    // open, to say it changed the name. The specific causes come before the general refusal below,
    // which prints the raw status bits.
    if (client_ == nullptr && (status & JackNameNotUnique) != 0)
        failure("the JACK client name \"" + name + "\" is taken" + said);
    if (client_ == nullptr) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(status));
        failure("JACK refused the client" + which + " (status " + code + ")" + said);
    }
    for (std::size_t c = 0; c < stereoChannels; ++c) {
        inputs_[c] =
            jack_port_register(client_, inputNames[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        outputs_[c] = jack_port_register(client_, outputNames[c], JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsOutput, 0);
    }
    midi_ = jack_port_register(client_, midiPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    const bool ported = inputs_[0] && inputs_[1] && outputs_[0] && outputs_[1] && midi_;
    // The callbacks are set before activation, as JACK requires. They keep this as their argument,
    // so the Client must stay at its address while the client is open.
    if (!ported || jack_set_process_callback(client_, process, this) != 0 ||
        jack_set_sample_rate_callback(client_, sampleRateChanged, this) != 0 ||
        jack_set_xrun_callback(client_, xrun, this) != 0) {
        // A constructor that throws never reaches the destructor, so the client is closed here.
        jack_client_close(client_);
        failure("JACK refused the client's ports or callbacks");
    }
    jack_on_info_shutdown(client_, shutdown, this);
}

Client::~Client() {
    // A client the server has already shut down is not deactivated, but it still has to be closed
    // to free it.
    if (active_ && !gone()) jack_deactivate(client_);
    jack_client_close(client_);
}

void Client::activate() {
    // The rate goes first because periods may begin before jack_activate returns. active_ is set
    // only on success, so the destructor deactivates only what was started.
    live_.setSampleRate(jack_get_sample_rate(client_));
    if (jack_activate(client_) != 0) failure("JACK refused to activate the client");
    active_ = true;
}

int Client::process(jack_nframes_t frames, void* self) noexcept {
    auto& client = *static_cast<Client*>(self);
    const float* inputs[stereoChannels];
    float* outputs[stereoChannels];
    // The buffers are fetched anew in every period, since JACK may give a port a different address
    // each time.
    for (std::size_t c = 0; c < stereoChannels; ++c) {
        inputs[c] = static_cast<const float*>(jack_port_get_buffer(client.inputs_[c], frames));
        outputs[c] = static_cast<float*>(jack_port_get_buffer(client.outputs_[c], frames));
    }
    void* midi = jack_port_get_buffer(client.midi_, frames);
    client.live_.runPeriod(JackMidiEvents{midi}, jack_midi_get_event_count(midi), inputs, outputs,
                           static_cast<std::int32_t>(frames));
    // Any other value would tell JACK that the callback failed and take the client out of the
    // graph.
    return 0;
}

int Client::sampleRateChanged(jack_nframes_t rate, void* self) noexcept {
    static_cast<Client*>(self)->live_.setSampleRate(rate);
    return 0;
}

int Client::xrun(void* self) noexcept {
    // Relaxed order is enough: the count announces no other data.
    static_cast<Client*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void Client::shutdown(jack_status_t, const char* reason, void* self) noexcept {
    auto& client = *static_cast<Client*>(self);
    if (reason != nullptr) {
        std::strncpy(client.goneReason_, reason, sizeof client.goneReason_ - 1);
        client.goneReason_[sizeof client.goneReason_ - 1] = '\0';
    }
    // The release store comes after the text is written and pairs with the acquire in gone(). A
    // thread that has seen gone() return true can therefore read the whole reason, so goneReason()
    // should be read only after that.
    client.gone_.store(true, std::memory_order_release);
}

jack_port_t* Client::findPort(const std::string& name, const char* type, unsigned long flags,
                              const std::string& what, const char* kind) const {
    jack_port_t* port = jack_port_by_name(client_, name.c_str());
    // Every requested flag bit must be set on the port, not just one of them.
    const bool fits = port != nullptr && std::strcmp(jack_port_type(port), type) == 0 &&
                      (jack_port_flags(port) & flags) == flags;
    // kind is a verb phrase that completes both halves of the message, e.g. "system:playback_1"
    // does not send audio (ports that send audio: system:capture_1, system:capture_2).
    if (!fits)
        failure(
            what + ": " +
            (port == nullptr ? "no port \"" + name + "\"" : "\"" + name + "\" does not " + kind) +
            " (ports that " + kind + ": " + portList(client_, type, flags) + ")");
    return port;
}

void Client::connectInputs(const std::vector<std::string>& sources, const std::string& what) {
    // Source 0 goes to the left input and source 1 to the right. A single name connects the left
    // only, and names after the second are ignored.
    for (std::size_t c = 0; c < stereoChannels && c < sources.size(); ++c) {
        // Called for its exception, not its result: a wrong name is explained with the ports that
        // would fit before JACK is asked to connect.
        findPort(sources[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, what, "send audio");
        const int result = jack_connect(client_, sources[c].c_str(), jack_port_name(inputs_[c]));
        // EEXIST means the two ports are connected already, which is the state asked for.
        if (result != 0 && result != EEXIST)
            failure(what + ": JACK would not connect " + sources[c] + " to " + inputName(c));
    }
}

void Client::connectOutputs(const std::vector<std::string>& destinations, const std::string& what) {
    for (std::size_t c = 0; c < stereoChannels && c < destinations.size(); ++c) {
        findPort(destinations[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, what, "take audio");
        const int result =
            jack_connect(client_, jack_port_name(outputs_[c]), destinations[c].c_str());
        if (result != 0 && result != EEXIST)
            failure(what + ": JACK would not connect " + outputName(c) + " to " + destinations[c]);
    }
}

void Client::connectMidi(const std::string& source, const std::string& what) {
    findPort(source, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, what, "send MIDI");
    const int result = jack_connect(client_, source.c_str(), jack_port_name(midi_));
    if (result != 0 && result != EEXIST)
        failure(what + ": JACK would not connect " + source + " to " + midiName());
}

std::string Client::autoConnect() {
    const std::string what = "--auto-connect";
    std::vector<std::string> capture =
        physicalPorts(client_, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    std::vector<std::string> playback =
        physicalPorts(client_, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    // Both lists are checked before the first connection, so a missing side leaves nothing half
    // connected.
    if (capture.empty() || playback.empty())
        failure(what + ": the server has no physical " +
                (capture.empty() ? std::string("capture") : std::string("playback")) +
                " ports; name the ports with --connect-in and --connect-out");
    // resize also cuts a longer list: of eight capture ports the first two remain, while a lone
    // one is repeated to make two. From here on, indexes 0 and 1 exist in both lists.
    capture.resize(stereoChannels, capture.front());  // one port feeds both inputs
    playback.resize(stereoChannels, playback.front());
    connectInputs(capture, what);
    connectOutputs(playback, what);
    std::string done =
        capture[0] + "," + capture[1] + " -> " + name() + " -> " + playback[0] + "," + playback[1];
    const std::vector<std::string> midi =
        physicalPorts(client_, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    // MIDI is optional, unlike audio: its absence is reported in the returned text and is no
    // error.
    if (midi.empty()) return done + "; no physical MIDI port, MIDI input left unconnected";
    connectMidi(midi.front(), what);
    return done + "; MIDI from " + midi.front();
}

std::string Client::name() const { return jack_get_client_name(client_); }
std::string Client::inputName(std::size_t c) const { return jack_port_name(inputs_[c]); }
std::string Client::outputName(std::size_t c) const { return jack_port_name(outputs_[c]); }
std::string Client::midiName() const { return jack_port_name(midi_); }

std::uint32_t Client::sampleRate() const noexcept { return jack_get_sample_rate(client_); }
std::uint32_t Client::periodFrames() const noexcept { return jack_get_buffer_size(client_); }
float Client::dspLoad() const noexcept { return jack_cpu_load(client_); }

}  // namespace quillon::jack
