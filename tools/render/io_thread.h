// The helper thread that reads and decodes the input and encodes and writes the output
// while the plug-in processes, so the file work costs the render no time. A fixed ring of
// chunks goes round: filled by the helper, processed by the render loop, written by the
// helper, filled again; memory stays the same whatever the file's length.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/render/audio_file.h"

namespace quillon::render {

template <class Sample>
class IoThread {
public:
    // Planar input and output for one stretch of the file. The helper puts the frames it
    // read at [margin, end); the render loop may move the unprocessed tail of the previous
    // chunk (shorter than a block, so at most `margin` frames) in front of them.
    struct Chunk {
        std::vector<Sample> inL, inR, outL, outR;
        std::size_t begin = 0;     // first frame of input
        std::size_t end = 0;       // one past the last
        bool last = false;         // the input ends with this chunk (it may hold no new frames)
        std::size_t writeEnd = 0;  // the output written is [begin, writeEnd)
        enum class State { free, filled, processing, writing } state = State::free;
    };

    // Starts the helper, which reads ahead at once. `source` and `output` belong to it
    // until finish() returns or the object is destroyed. The helper does not take SIGINT
    // or SIGTERM; they reach the render loop's thread.
    IoThread(Source& source, OutputFile& output, std::size_t margin, std::size_t chunkFrames);
    // Stops the helper (abandoning what is not written) and waits for it.
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    // [render loop] The next chunk of input, or null if none came within `timeoutMs` (so
    // the caller can look for a stop request). Rethrows the helper's read or write error.
    Chunk* takeInput(int timeoutMs);
    // [render loop] Hands back the chunk taken longest ago, to write [begin, writeEnd).
    void giveOutput(Chunk* chunk, std::size_t writeEnd);
    // [render loop] Waits until everything handed back is written and ends the helper;
    // rethrows its error. Then the output may be committed.
    void finish();

    // The largest magnitude read and written so far (NaN if any sample was NaN); valid
    // after finish().
    double peakIn() const noexcept { return peakIn_; }
    double peakOut() const noexcept { return peakOut_; }

private:
    static constexpr std::size_t ringSize = 4;

    void run() noexcept;
    void fill(Chunk& chunk);
    void write(const Chunk& chunk);

    Source& source_;
    OutputFile& output_;
    const std::size_t margin_;
    const std::size_t chunkFrames_;
    const std::size_t channels_;
    std::vector<Chunk> ring_;
    std::vector<Sample> interleaved_;  // the helper's
    double peakIn_ = 0.0;              // the helper's until finish()
    double peakOut_ = 0.0;             // likewise

    std::mutex mutex_;
    std::condition_variable toHelper_;
    std::condition_variable toLoop_;
    // Guarded by mutex_: the chunk states and the fields below.
    std::size_t nextFill_ = 0;
    std::size_t nextWrite_ = 0;
    std::size_t nextTake_ = 0;
    bool inputDone_ = false;
    bool finishing_ = false;
    bool quit_ = false;
    std::exception_ptr error_;

    std::thread thread_;
};

extern template class IoThread<float>;
extern template class IoThread<double>;

}  // namespace quillon::render
