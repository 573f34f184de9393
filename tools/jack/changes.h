// Value changes handed from the main thread to the JACK process thread without a lock: a
// ring of fixed size with one writer and one reader. A batch (a preset, a state: all ten
// values) is published at once, so the process thread applies all of it before one period
// or none of it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quillon::jack {

struct Change {
    std::uint32_t index = 0;  // the parameter, 0..9
    float value = 0.0f;
};

class ChangeQueue {
public:
    // Room for this many changes not yet applied: a few dozen batches of ten.
    static constexpr std::size_t capacity = 256;

    // [main thread] Publishes changes[0..count-1] as one batch. False, publishing nothing,
    // when the ring has no room for all of them (the process thread has not run for that
    // long) or count exceeds the capacity.
    bool push(const Change* changes, std::size_t count) noexcept {
        const std::uint64_t write = written_.load(std::memory_order_relaxed);
        const std::uint64_t read = applied_.load(std::memory_order_acquire);
        if (count > capacity - (write - read)) return false;
        for (std::size_t i = 0; i < count; ++i) ring_[(write + i) % capacity] = changes[i];
        written_.store(write + count, std::memory_order_release);
        return true;
    }

    // [process thread] Hands every published change to apply, oldest first; wait-free.
    template <class Apply>
    std::size_t drain(Apply&& apply) noexcept {
        const std::uint64_t read = applied_.load(std::memory_order_relaxed);
        const std::uint64_t write = written_.load(std::memory_order_acquire);
        for (std::uint64_t at = read; at < write; ++at) apply(ring_[at % capacity]);
        applied_.store(write, std::memory_order_release);
        return static_cast<std::size_t>(write - read);
    }

    // [any thread] Changes published and applied since the start: once applied() reaches
    // what written() was after a push, that batch is in the engine.
    std::uint64_t written() const noexcept { return written_.load(std::memory_order_acquire); }
    std::uint64_t applied() const noexcept { return applied_.load(std::memory_order_acquire); }

private:
    std::array<Change, capacity> ring_{};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> applied_{0};
};

}  // namespace quillon::jack
