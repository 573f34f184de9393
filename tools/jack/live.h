// One Quillon instance running live: the instance layer's engine, the changes the main
// thread hands over, the MIDI controllers mapped to parameters, and what the main thread
// reads back (periods run, values changed). Knows nothing of JACK: the client calls
// runPeriod on the process thread, the tests and the benchmark call it directly.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "formats/common/instance.h"
#include "tools/jack/changes.h"
#include "tools/jack/options.h"

namespace quillon::jack {

// A MIDI event of the period, as JACK hands it over: its bytes.
struct MidiEvent {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
};

class Live {
public:
    // srand(seed), then the instance: the seeds of its dither noise are the first two
    // rand() values after it, as for every instance quillon-render makes.
    explicit Live(unsigned seed) noexcept;
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;

    // [main thread, before the first period] Controller (0..127) sets parameter index.
    void mapController(int controller, std::size_t index) noexcept;
    // [main thread, before the first period] The instance, to load its first settings.
    Instance& instance() noexcept { return instance_; }
    const Instance& instance() const noexcept { return instance_; }

    // [any thread] The sample rate the next period runs at.
    void setSampleRate(std::uint32_t rate) noexcept {
        instance_.setSampleRate(static_cast<double>(rate));
    }

    // [main thread] Hands a batch of changes to the next period; false when there is no
    // room for it (the process thread has not run for many batches).
    bool post(const Change* changes, std::size_t count) noexcept {
        return changes_.push(changes, count);
    }
    // [any thread] Whether every batch posted has reached the engine.
    bool settled() const noexcept { return changes_.applied() >= changes_.written(); }

    // [process thread] One period: the changes posted so far, then the period's controller
    // changes in their order, then one engine block of frames frames (inputs may be null:
    // silence). Allocates nothing, takes no lock, makes no system call.
    template <class Events>
    void runPeriod(const Events& events, std::size_t eventCount, const float* const* inputs,
                   float* const* outputs, std::int32_t frames) noexcept {
        applyPosted();
        for (std::size_t i = 0; i < eventCount; ++i) controlChange(events[i]);
        instance_.process<float>(inputs, outputs, frames);
        periods_.fetch_add(1, std::memory_order_relaxed);
    }

    // [any thread] Periods run so far, and how many times a value changed its bits in the
    // engine (posted or by a controller): a session is clean while the latter stands
    // where it stood at the last save.
    std::uint64_t periods() const noexcept { return periods_.load(std::memory_order_relaxed); }
    std::uint64_t valueChanges() const noexcept {
        return valueChanges_.load(std::memory_order_acquire);
    }

private:
    void applyPosted() noexcept;
    void controlChange(const MidiEvent& event) noexcept;
    void setChanged(std::size_t index, float value) noexcept;

    static constexpr std::uint8_t unmapped = 0xFF;

    // Seeds rand() before the instance is made, which is why it comes first.
    struct Seeding {
        explicit Seeding(unsigned seed) noexcept;
    };

    Seeding seeding_;
    Instance instance_;
    ChangeQueue changes_;
    std::array<std::uint8_t, lastController + 1> controllers_{};  // parameter, or unmapped
    std::atomic<std::uint64_t> periods_{0};
    std::atomic<std::uint64_t> valueChanges_{0};
};

}  // namespace quillon::jack
