// The tests' own JACK clients, in the test's process: a player that plays a known signal
// from its two audio outputs and MIDI messages from its MIDI output, and a recorder that
// records its two audio inputs with each period's frame time. Two clients, not one, so
// that player -> quillon-jack -> recorder is a chain JACK runs in one period, in order.
// Their process callbacks only copy into storage made beforehand.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "tests/jack/jack_server.h"

namespace quillon::test {

// A MIDI message sent at a frame of the signal.
struct ScheduledMidi {
    std::size_t frame = 0;
    std::array<unsigned char, 3> bytes{};
};

inline std::array<unsigned char, 3> controlChange(int controller, int value) {
    return {0xB0, static_cast<unsigned char>(controller), static_cast<unsigned char>(value)};
}

// A client of the tests' own, closed with the object; ok() once its ports are registered.
class TestClient {
public:
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool ok() const { return client_ != nullptr && ported_; }
    jack_client_t* client() const { return client_; }

protected:
    TestClient(const JackServer& server, const char* name) : client_(server.open(name)) {}
    ~TestClient() { stop(); }
    // Closes the client: a derived client's destructor calls it first, so that no period
    // runs on its members once they are gone.
    void stop() {
        if (client_ != nullptr) jack_client_close(client_);
        client_ = nullptr;
    }
    // A port (name, type, direction); start() then sets the process callback and activates.
    jack_port_t* port(const char* name, const char* type, unsigned long flags) {
        jack_port_t* p =
            client_ != nullptr ? jack_port_register(client_, name, type, flags, 0) : nullptr;
        ported_ = ported_ && p != nullptr;
        return p;
    }
    void start(JackProcessCallback process, void* self) {
        if (client_ == nullptr) return;
        jack_set_process_callback(client_, process, self);
        jack_activate(client_);
    }

    jack_client_t* client_;

private:
    bool ported_ = true;
};

class Player : public TestClient {
public:
    // Until armed it plays silence. Armed, it plays left and right from their start, then
    // silence, and sends each message in the period that holds its frame.
    Player(const JackServer& server, std::vector<float> left, std::vector<float> right,
           std::vector<ScheduledMidi> midi)
        : TestClient(server, "player"),
          left_(std::move(left)),
          right_(std::move(right)),
          midi_(std::move(midi)) {
        outs_[0] = port("out_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        outs_[1] = port("out_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        midiOut_ = port("midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        if (client_ != nullptr) jack_set_xrun_callback(client_, xrun, this);
        start(process, this);
    }
    ~Player() { stop(); }

    void arm() { armed_.store(true, std::memory_order_release); }
    // The frame time of the period that played the signal's first frame; valid once
    // started() says so.
    bool started() const { return started_.load(std::memory_order_acquire); }
    jack_nframes_t startTime() const { return startTime_; }
    std::size_t played() const { return position_.load(std::memory_order_acquire); }
    int xruns() const { return xruns_.load(); }

private:
    static int process(jack_nframes_t frames, void* self) {
        auto& p = *static_cast<Player*>(self);
        float* out[2] = {static_cast<float*>(jack_port_get_buffer(p.outs_[0], frames)),
                         static_cast<float*>(jack_port_get_buffer(p.outs_[1], frames))};
        void* midi = jack_port_get_buffer(p.midiOut_, frames);
        jack_midi_clear_buffer(midi);
        std::fill(out[0], out[0] + frames, 0.0f);
        std::fill(out[1], out[1] + frames, 0.0f);
        if (!p.armed_.load(std::memory_order_acquire)) return 0;
        const std::size_t at = p.position_.load(std::memory_order_relaxed);
        if (at == 0) {
            p.startTime_ = jack_last_frame_time(p.client_);
            p.started_.store(true, std::memory_order_release);
        }
        for (jack_nframes_t k = 0; k < frames && at + k < p.left_.size(); ++k) {
            out[0][k] = p.left_[at + k];
            out[1][k] = p.right_[at + k];
        }
        for (const ScheduledMidi& m : p.midi_)
            if (m.frame >= at && m.frame < at + frames)
                jack_midi_event_write(midi, static_cast<jack_nframes_t>(m.frame - at),
                                      m.bytes.data(), m.bytes.size());
        p.position_.store(at + frames, std::memory_order_release);
        return 0;
    }
    static int xrun(void* self) {
        ++static_cast<Player*>(self)->xruns_;
        return 0;
    }

    std::vector<float> left_, right_;
    std::vector<ScheduledMidi> midi_;
    jack_port_t* outs_[2] = {};
    jack_port_t* midiOut_ = nullptr;
    std::atomic<bool> armed_{false};
    std::atomic<bool> started_{false};
    jack_nframes_t startTime_ = 0;
    std::atomic<std::size_t> position_{0};
    std::atomic<int> xruns_{0};
};

// What the recorder took: each period's frame time and size, and the samples in order.
struct Recording {
    std::vector<jack_nframes_t> times;
    std::vector<jack_nframes_t> sizes;
    std::vector<float> left, right;
};

class Recorder : public TestClient {
public:
    // Records, once armed, up to capacity frames.
    Recorder(const JackServer& server, std::size_t capacity) : TestClient(server, "recorder") {
        left_.resize(capacity);
        right_.resize(capacity);
        times_.resize(capacity / 16 + 1);
        sizes_.resize(times_.size());
        ins_[0] = port("in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        ins_[1] = port("in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        start(process, this);
    }
    ~Recorder() { stop(); }

    void arm() { armed_.store(true, std::memory_order_release); }
    std::size_t frames() const { return frames_.load(std::memory_order_acquire); }
    // The frames the recorder's inputs arrive late by, from what JACK says of the ports.
    jack_nframes_t latency() const {
        jack_latency_range_t range{};
        jack_port_get_latency_range(ins_[0], JackCaptureLatency, &range);
        return range.max;
    }
    // What was recorded so far.
    Recording recording() const {
        Recording r;
        // The blocks published; the samples of those (a period recorded meanwhile is left).
        const std::size_t blocks = blocks_.load(std::memory_order_acquire);
        r.times.assign(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(blocks));
        r.sizes.assign(sizes_.begin(), sizes_.begin() + static_cast<std::ptrdiff_t>(blocks));
        std::size_t frames = 0;
        for (jack_nframes_t size : r.sizes) frames += size;
        r.left.assign(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(frames));
        r.right.assign(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(frames));
        return r;
    }

private:
    static int process(jack_nframes_t frames, void* self) {
        auto& r = *static_cast<Recorder*>(self);
        if (!r.armed_.load(std::memory_order_acquire)) return 0;
        const std::size_t block = r.blocks_.load(std::memory_order_relaxed);
        const std::size_t at = r.frames_.load(std::memory_order_relaxed);
        if (block == r.times_.size() || at + frames > r.left_.size()) return 0;
        const auto* in0 = static_cast<const float*>(jack_port_get_buffer(r.ins_[0], frames));
        const auto* in1 = static_cast<const float*>(jack_port_get_buffer(r.ins_[1], frames));
        std::memcpy(r.left_.data() + at, in0, frames * sizeof(float));
        std::memcpy(r.right_.data() + at, in1, frames * sizeof(float));
        r.times_[block] = jack_last_frame_time(r.client_);
        r.sizes_[block] = frames;
        r.frames_.store(at + frames, std::memory_order_release);
        r.blocks_.store(block + 1, std::memory_order_release);
        return 0;
    }

    std::vector<float> left_, right_;
    std::vector<jack_nframes_t> times_, sizes_;
    jack_port_t* ins_[2] = {};
    std::atomic<bool> armed_{false};
    std::atomic<std::size_t> blocks_{0};
    std::atomic<std::size_t> frames_{0};
};

}  // namespace quillon::test
