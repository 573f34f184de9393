// The block loop, once for each sample type. The files are read and written in large
// chunks on a helper thread; the plug-in sees the blocks the user asked for, cut out of
// those chunks.
#include "tools/render/render.h"

#include <signal.h>
#include <algorithm>
#include <atomic>
#include <chrono>

#include <csignal>

#include "tools/render/error.h"
#include "tools/render/io_thread.h"

namespace quillon::render {

namespace {

// Lock-free, so the handler may set it; read by every render loop of a batch.
std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onStopSignal(int) { stopFlag.store(true, std::memory_order_relaxed); }

void process(const host::Instance& instance, float** in, float** out, VstInt32 frames) {
    instance.process(in, out, frames);
}
void process(const host::Instance& instance, double** in, double** out, VstInt32 frames) {
    instance.processDouble(in, out, frames);
}

// Frames read from and written to the files per chunk: large enough that handing chunks
// between the threads costs nothing beside the plug-in, small enough to stay in the cache.
constexpr std::size_t ioFrames = 16384;
// How long the render loop waits for input before it looks for a stop request again.
constexpr int stopPollMs = 100;

template <class Sample>
RenderSummary renderLoop(Source& source, const host::Instance& instance, OutputFile& output,
                         BlockSizes sizes, Progress& progress) {
    using Clock = std::chrono::steady_clock;
    using Chunk = typename IoThread<Sample>::Chunk;
    RenderSummary summary;
    summary.sampleRate = source.sampleRate();
    Clock::duration inPlugin{};
    const Clock::time_point start = Clock::now();
    const std::int64_t announced = source.frames() > 0 ? source.frames() : INT64_MAX;

    // Each block is processed at its place in a chunk. When the next block would run past
    // the chunk's end, the unprocessed tail (shorter than that block) moves to the front
    // of the next chunk, and the processed part goes back to be written.
    const std::size_t largest = static_cast<std::size_t>(sizes.largest());
    IoThread<Sample> io(source, output, largest, std::max(ioFrames, largest));
    auto takeInput = [&io] {
        for (;;) {
            if (Chunk* chunk = io.takeInput(stopPollMs)) return chunk;
            if (stopRequested()) interrupted();
        }
    };
    Chunk* chunk = takeInput();
    std::size_t done = chunk->begin;  // the next frame to process
    bool atEnd = chunk->last;

    for (;;) {
        if (stopRequested()) interrupted();
        const std::int64_t remaining =
            announced > summary.frames ? announced - summary.frames : INT64_MAX;
        std::size_t n = static_cast<std::size_t>(sizes.next(remaining));
        if (done + n > chunk->end && !atEnd) {
            Chunk* next = takeInput();
            const std::size_t tail = chunk->end - done;
            next->begin -= tail;
            std::copy(chunk->inL.begin() + done, chunk->inL.begin() + chunk->end,
                      next->inL.begin() + next->begin);
            std::copy(chunk->inR.begin() + done, chunk->inR.begin() + chunk->end,
                      next->inR.begin() + next->begin);
            io.giveOutput(chunk, done);
            chunk = next;
            done = chunk->begin;
            atEnd = chunk->last;
        }
        n = std::min(n, chunk->end - done);
        if (n == 0) break;

        Sample* inputs[2] = {chunk->inL.data() + done, chunk->inR.data() + done};
        Sample* outputs[2] = {chunk->outL.data() + done, chunk->outR.data() + done};
        const Clock::time_point before = Clock::now();
        process(instance, inputs, outputs, static_cast<VstInt32>(n));
        inPlugin += Clock::now() - before;

        done += n;
        summary.frames += static_cast<std::int64_t>(n);
        progress.update(summary.frames);
    }
    io.giveOutput(chunk, done);
    io.finish();
    output.commit();
    summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    summary.pluginSeconds = std::chrono::duration<double>(inPlugin).count();
    summary.peakIn = io.peakIn();
    summary.peakOut = io.peakOut();
    summary.clippedSamples = output.clippedSamples();
    summary.bits = output.format().bits;
    summary.isFloat = output.format().isFloat;
    if (output.format().lossy) summary.lossyName = formatTitle(output.format().name);
    return summary;
}

}  // namespace

bool stopRequested() noexcept { return stopFlag.load(std::memory_order_relaxed); }

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

RenderSummary renderAudio(Source& source, const host::Instance& instance, OutputFile& output,
                          BlockSizes sizes, bool doublePrecision, Progress& progress) {
    if (doublePrecision) return renderLoop<double>(source, instance, output, sizes, progress);
    return renderLoop<float>(source, instance, output, sizes, progress);
}

}  // namespace quillon::render
