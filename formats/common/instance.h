// One Quillon instance as every shell and program drives it: the engine, the rate it runs
// at, the ten values, one block at a time with the rules every format shares, and the
// 40-byte state. A shell only translates its format's calls into these; the JACK client
// and the browser build stand on it too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "description/description.h"
#include "engine/engine.h"
#include "engine/params.h"
#include "formats/common/stream.h"

namespace quillon {

// The rate an instance runs at until its host names one: the VST 2.4 default.
inline constexpr float defaultSampleRate = 44100.0f;
// Every port and bus is stereo: left, then right.
inline constexpr std::size_t stereoChannels = 2;
// The longest block process takes. A host that counts frames unsigned (CLAP, LV2, JACK) and
// sends more than this has sent no block any host makes: it is refused, as a block without
// outputs is, and changes nothing.
inline constexpr std::uint32_t maxBlockFrames = INT32_MAX;

class Instance {
public:
    // The engine takes its defaults and draws its two noise seeds from rand(), left first.
    Instance() noexcept = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // [any thread] The rate the next block runs at, stored as given (a host's double in
    // single precision, as the VST 2.4 interface hands it over).
    void setSampleRate(float rate) noexcept { sampleRate_.store(rate, std::memory_order_relaxed); }
    void setSampleRate(double rate) noexcept { setSampleRate(toSingle(rate)); }
    float sampleRate() const noexcept { return sampleRate_.load(std::memory_order_relaxed); }

    // [any thread] Parameter index takes value as given (no clamping; a double rounded to
    // the single-precision value the VST path stores); the next block reads it. Indices
    // outside 0..9 are ignored.
    void setValue(std::size_t index, float value) noexcept { engine_.setParameter(index, value); }
    void setValue(std::size_t index, double value) noexcept { setValue(index, toSingle(value)); }
    // [any thread] The value as stored; 0 outside 0..9.
    float value(std::size_t index) const noexcept { return engine_.getParameter(index); }

    // [audio thread] One block at the stored rate. A block of 0 frames (or fewer) needs no
    // buffers and moves only the speed ramp. Otherwise outputs must name two channels of
    // frames samples: when it does not, nothing happens and the answer is false. Inputs that
    // are missing (a null array or channel) are taken as silence. Inputs and outputs may be
    // the same buffers.
    template <class Sample>
    bool process(const Sample* const* inputs, Sample* const* outputs, std::int32_t frames) noexcept;
    // Whether process takes a block of frames into outputs, for a shell that must refuse a
    // block before it applies the value changes the block carries: true for 0 frames or
    // fewer, otherwise when outputs names both channels.
    template <class Sample>
    static bool canProcess(Sample* const* outputs, std::int32_t frames) noexcept {
        return frames <= 0 || bothChannels(outputs);
    }
    // Whether channels (inputs or outputs) names a left and a right channel.
    template <class Sample>
    static bool bothChannels(const Sample* const* channels) noexcept {
        return channels != nullptr && channels[0] != nullptr && channels[1] != nullptr;
    }

    // [main thread] The ten values as stored, into the 40 state bytes.
    void saveState(unsigned char* out) const noexcept { quillon::saveState(engine_, out); }
    // [main thread] Loads the first stateSize bytes of data as every format loads its state
    // (each value clamped into 0..1, later bytes ignored). Fewer bytes, or null: false and
    // nothing changes. changed, when given, says whether any stored value changed its bits.
    bool loadState(const unsigned char* data, std::size_t size, bool* changed = nullptr) noexcept;
    // [main thread] The same through a host's stream, read(at, wanted) as readExactly takes
    // it (stream.h): exactly the state's bytes are read, whatever follows them is left, and
    // a stream that ends or fails before them changes nothing.
    template <class Read>
    bool loadStateFrom(Read&& read, bool* changed = nullptr) noexcept {
        unsigned char bytes[stateSize];
        if (!readExactly(read, bytes, stateSize)) return false;
        return loadState(bytes, stateSize, changed);
    }
    // [main thread] The state into a host's stream, write(at, count) as writeExactly takes it.
    template <class Write>
    bool saveStateTo(Write&& write) const noexcept {
        unsigned char bytes[stateSize];
        saveState(bytes);
        return writeExactly(write, bytes, stateSize);
    }

    // [audio thread, between blocks] Every memory as a fresh instance has it; the values and
    // the noise states stay.
    void reset() noexcept { engine_.reset(); }

    // For tests and tools.
    const Engine& engine() const noexcept { return engine_; }
    Engine& engine() noexcept { return engine_; }

private:
    std::atomic<float> sampleRate_{defaultSampleRate};
    Engine engine_;
};

extern template bool Instance::process<float>(const float* const*, float* const*,
                                              std::int32_t) noexcept;
extern template bool Instance::process<double>(const double* const*, double* const*,
                                               std::int32_t) noexcept;

}  // namespace quillon
