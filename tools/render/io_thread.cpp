// The file helper thread. Chunks are filled, taken, handed back and written in the same
// round order, so each side only ever waits on the one chunk that comes next.
#include "tools/render/io_thread.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quillon::render {

namespace {

// Carries a running peak on from `peak`, so a file can be fed piece by piece. A NaN sample
// replaces the peak, and as no number compares greater than NaN it then stays: 0.5, NaN, 0.9 gives
// NaN.
template <class Sample>
double peakOf(const Sample* samples, std::size_t count, double peak) {
    for (std::size_t k = 0; k < count; ++k) {
        const double magnitude = std::fabs(static_cast<double>(samples[k]));
        if (magnitude > peak || std::isnan(magnitude)) peak = magnitude;
    }
    return peak;
}

// Blocks SIGINT and SIGTERM on this thread for its lifetime, so a thread started
// meanwhile inherits the mask and never runs the stop handler.
class StopSignalsBlocked {
public:
    StopSignalsBlocked() {
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGINT);
        sigaddset(&stop, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stop, &previous_);
    }
    ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

template <class Sample>
IoThread<Sample>::IoThread(Source& source, OutputFile& output, std::size_t margin,
                           std::size_t chunkFrames)
    : source_(source),
      output_(output),
      margin_(margin),
      chunkFrames_(chunkFrames),
      channels_(static_cast<std::size_t>(source.channels())),
      ring_(ringSize),
      interleaved_(chunkFrames * 2) {
    // Each lane holds the margin and a full chunk from the start, so fill() and write() index into
    // it without resizing.
    for (Chunk& chunk : ring_)
        for (std::vector<Sample>* lane : {&chunk.inL, &chunk.inR, &chunk.outL, &chunk.outR})
            lane->resize(margin + chunkFrames);
    // The mask must be in place before the thread starts, since a new thread copies its creator's.
    // Leaving the constructor puts the caller's own mask back.
    const StopSignalsBlocked blocked;
    thread_ = std::thread([this] { run(); });
}

template <class Sample>
IoThread<Sample>::~IoThread() {
    if (!thread_.joinable()) return;
    {
        // quit_ is set under the mutex so that the helper cannot miss it between testing its loop
        // condition and going to sleep.
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    toHelper_.notify_one();
    thread_.join();
}

template <class Sample>
void IoThread<Sample>::run() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    try {
        while (!quit_) {
            // Writing comes before reading ahead, since a written chunk becomes free to be filled
            // again.
            Chunk& writing = ring_[nextWrite_];
            if (writing.state == Chunk::State::writing) {
                // The file work runs unlocked so that the render loop can take and hand back other
                // chunks meanwhile; the state `writing` keeps this one with the helper until it is
                // set to free.
                lock.unlock();
                write(writing);
                lock.lock();
                writing.state = Chunk::State::free;
                nextWrite_ = (nextWrite_ + 1) % ringSize;
                continue;
            }
            Chunk& filling = ring_[nextFill_];
            if (!inputDone_ && filling.state == Chunk::State::free) {
                lock.unlock();
                fill(filling);
                lock.lock();
                filling.state = Chunk::State::filled;
                inputDone_ = filling.last;
                nextFill_ = (nextFill_ + 1) % ringSize;
                toLoop_.notify_one();
                continue;
            }
            // Chunks come back in round order: if the next is not waiting, none is.
            if (finishing_) break;
            // No predicate is needed: a wake-up, even a spurious one, goes round the loop and
            // tests every condition again.
            toHelper_.wait(lock);
        }
    } catch (...) {
        // fill() and write() throw with the mutex released, so it is taken again before error_ is
        // set.
        if (!lock.owns_lock()) lock.lock();
        error_ = std::current_exception();
    }
    lock.unlock();
    toLoop_.notify_one();
}

template <class Sample>
void IoThread<Sample>::fill(Chunk& chunk) {
    std::size_t got = 0;
    bool last = false;
    // A read may bring fewer frames than asked for. Only a read of 0 or less marks the chunk as
    // last, so an input that exactly fills one chunk is followed by an empty last one, with begin
    // equal to end.
    while (got < chunkFrames_) {
        const std::int64_t read =
            source_.read(interleaved_.data(), static_cast<std::int64_t>(chunkFrames_ - got));
        if (read <= 0) {
            last = true;
            break;
        }
        const std::size_t n = static_cast<std::size_t>(read);
        peakIn_ = peakOf(interleaved_.data(), n * channels_, peakIn_);
        // A mono input feeds both lanes: the last channel is the first.
        Sample* left = chunk.inL.data() + margin_ + got;
        Sample* right = chunk.inR.data() + margin_ + got;
        for (std::size_t k = 0; k < n; ++k) {
            left[k] = interleaved_[k * channels_];
            right[k] = interleaved_[k * channels_ + channels_ - 1];
        }
        got += n;
    }
    chunk.begin = margin_;
    chunk.end = margin_ + got;
    chunk.last = last;
}

template <class Sample>
void IoThread<Sample>::write(const Chunk& chunk) {
    // The render loop may have moved begin below margin_. writeEnd must not be less than begin, as
    // the subtraction is unsigned.
    const std::size_t frames = chunk.writeEnd - chunk.begin;
    const Sample* left = chunk.outL.data() + chunk.begin;
    const Sample* right = chunk.outR.data() + chunk.begin;
    // Up to margin + chunkFrames frames, written in pieces the buffer holds.
    for (std::size_t done = 0; done < frames;) {
        // With a margin of 512 and chunks of 4096, a range of 4608 frames goes out as 4096 and
        // then 512.
        const std::size_t n = std::min(frames - done, chunkFrames_);
        for (std::size_t k = 0; k < n; ++k) {
            interleaved_[2 * k] = left[done + k];
            interleaved_[2 * k + 1] = right[done + k];
        }
        peakOut_ = peakOf(interleaved_.data(), 2 * n, peakOut_);
        output_.write(interleaved_.data(), static_cast<std::int64_t>(n));
        done += n;
    }
}

template <class Sample>
typename IoThread<Sample>::Chunk* IoThread<Sample>::takeInput(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    Chunk& next = ring_[nextTake_];
    const bool ready = toLoop_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return next.state == Chunk::State::filled || error_ != nullptr;
    });
    // An error wins over a chunk that is ready, so frames read before the failure may go
    // unprocessed.
    if (error_ != nullptr) std::rethrow_exception(error_);
    if (!ready) return nullptr;
    next.state = Chunk::State::processing;
    nextTake_ = (nextTake_ + 1) % ringSize;
    return &next;
}

template <class Sample>
void IoThread<Sample>::giveOutput(Chunk* chunk, std::size_t writeEnd) {
    {
        // The helper looks only at ring_[nextWrite_], so a chunk handed back out of turn would
        // wait there until the earlier ones arrive.
        const std::lock_guard<std::mutex> lock(mutex_);
        chunk->writeEnd = writeEnd;
        chunk->state = Chunk::State::writing;
    }
    toHelper_.notify_one();
}

template <class Sample>
void IoThread<Sample>::finish() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    toHelper_.notify_one();
    thread_.join();
    // After the join no other thread touches error_, so it is read without the mutex.
    if (error_ != nullptr) std::rethrow_exception(error_);
}

// The header declares these two extern, so the member bodies above are instantiated here; another
// sample type would need a line in both places.
template class IoThread<float>;
template class IoThread<double>;

}  // namespace quillon::render
