// The JACK client: two audio inputs, two audio outputs and a MIDI input, one engine block
// per period on JACK's process thread, the connections asked for, and what the status line
// shows. Failures are JackError with a message a person can act on.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/jack/live.h"

namespace quillon::jack {

class Client {
public:
    // [main thread] Opens a client called name on server (empty: libjack's choice) and
    // registers its ports; never starts a server. With exactName a taken name is refused,
    // else JACK makes it unique ("quillon-01"). Throws JackError(exitFailure): no server
    // running (with the hint to start one or use pw-jack), or whatever else JACK refused.
    Client(Live& live, const std::string& name, const std::string& server, bool exactName);
    ~Client();  // deactivates and closes the client
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // [main thread] Tells the engine the server's rate and starts the periods.
    void activate();

    // [main thread, active] Connections. A port that does not exist, is of the wrong kind
    // or direction, or that JACK will not connect throws JackError(exitFailure) naming it
    // and the ports that would fit. what names the option for the message.
    void connectInputs(const std::vector<std::string>& sources, const std::string& what);
    void connectOutputs(const std::vector<std::string>& destinations, const std::string& what);
    void connectMidi(const std::string& source, const std::string& what);
    // The first physical ports: capture to the inputs, the outputs to playback, and a
    // physical MIDI source if there is one. Returns what was connected, for the start line.
    std::string autoConnect();

    // The client's name as JACK gave it, and its ports' full names.
    std::string name() const;
    std::string inputName(std::size_t channel) const;
    std::string outputName(std::size_t channel) const;
    std::string midiName() const;

    std::uint32_t sampleRate() const noexcept;
    std::uint32_t periodFrames() const noexcept;
    float dspLoad() const noexcept;  // the server's DSP load, in percent
    std::uint64_t xruns() const noexcept { return xruns_.load(std::memory_order_relaxed); }

    // [any thread] Whether the server shut the client down, and what it said.
    bool gone() const noexcept { return gone_.load(std::memory_order_acquire); }
    const char* goneReason() const noexcept { return goneReason_; }

    // For the tests: the client as libjack has it (before activate, a thread init callback).
    jack_client_t* handle() const noexcept { return client_; }

private:
    static int process(jack_nframes_t frames, void* self) noexcept;
    static int sampleRateChanged(jack_nframes_t rate, void* self) noexcept;
    static int xrun(void* self) noexcept;
    static void shutdown(jack_status_t code, const char* reason, void* self) noexcept;

    jack_port_t* findPort(const std::string& name, const char* type, unsigned long flags,
                          const std::string& what, const char* kind) const;

    Live& live_;
    jack_client_t* client_ = nullptr;
    jack_port_t* inputs_[stereoChannels] = {};
    jack_port_t* outputs_[stereoChannels] = {};
    jack_port_t* midi_ = nullptr;
    bool active_ = false;
    std::atomic<std::uint64_t> xruns_{0};
    std::atomic<bool> gone_{false};
    char goneReason_[256] = {};
};

}  // namespace quillon::jack
