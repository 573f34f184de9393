// The block loop, once for each sample type. The files are read and written in large
// pieces; the plug-in sees the blocks the user asked for, cut out of those pieces.
#include "tools/render/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <signal.h>

#include <csignal>
#include <vector>

#include "tools/render/error.h"

namespace quillon::render {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onStopSignal(int) { stopRequested = 1; }

template <class Sample>
double peakOf(const Sample* samples, std::size_t count, double peak) {
    for (std::size_t k = 0; k < count; ++k) {
        const double magnitude = std::fabs(static_cast<double>(samples[k]));
        if (magnitude > peak || std::isnan(magnitude)) peak = magnitude;
    }
    return peak;
}

void process(const host::Instance& instance, float** in, float** out, VstInt32 frames) {
    instance.process(in, out, frames);
}
void process(const host::Instance& instance, double** in, double** out, VstInt32 frames) {
    instance.processDouble(in, out, frames);
}

// Frames read from and written to the files per call: large enough that the file I/O
// costs nothing beside the plug-in, small enough to stay in the cache.
constexpr std::size_t ioFrames = 16384;

template <class Sample>
RenderSummary renderLoop(Source& source, const host::Instance& instance, OutputFile& output,
                         BlockSizes sizes, Progress& progress) {
    using Clock = std::chrono::steady_clock;
    // Planar buffers hold a window of the file, and each block is processed at its
    // place in the window; when the next block would run past the window's end, the
    // processed part is written out and the rest moved to the front.
    const std::size_t capacity = std::max(ioFrames, static_cast<std::size_t>(sizes.largest()));
    const std::size_t channels = static_cast<std::size_t>(source.channels());
    std::vector<Sample> interleaved(capacity * std::max<std::size_t>(channels, 2));
    std::vector<Sample> inL(capacity), inR(capacity), outL(capacity), outR(capacity);
    std::size_t filled = 0;  // frames of input in the window
    std::size_t done = 0;    // of which processed
    bool atEnd = false;

    RenderSummary summary;
    summary.sampleRate = source.sampleRate();
    Clock::duration inPlugin{};
    const Clock::time_point start = Clock::now();
    const std::int64_t announced = source.frames() > 0 ? source.frames() : INT64_MAX;

    auto flush = [&] {
        for (std::size_t k = 0; k < done; ++k) {
            interleaved[2 * k] = outL[k];
            interleaved[2 * k + 1] = outR[k];
        }
        summary.peakOut = peakOf(interleaved.data(), 2 * done, summary.peakOut);
        output.write(interleaved.data(), static_cast<std::int64_t>(done));
    };
    auto refill = [&] {
        std::copy(inL.begin() + done, inL.begin() + filled, inL.begin());
        std::copy(inR.begin() + done, inR.begin() + filled, inR.begin());
        filled -= done;
        done = 0;
        while (filled < capacity && !atEnd) {
            const std::int64_t got = source.read(interleaved.data(), capacity - filled);
            if (got <= 0) {
                atEnd = true;
                break;
            }
            const std::size_t n = static_cast<std::size_t>(got);
            summary.peakIn = peakOf(interleaved.data(), n * channels, summary.peakIn);
            for (std::size_t k = 0; k < n; ++k) {
                inL[filled + k] = interleaved[k * channels];
                inR[filled + k] = interleaved[k * channels + channels - 1];
            }
            filled += n;
        }
    };

    for (;;) {
        if (stopRequested) processingError("interrupted, no output written");
        const std::int64_t remaining =
            announced > summary.frames ? announced - summary.frames : INT64_MAX;
        std::size_t n = static_cast<std::size_t>(sizes.next(remaining));
        if (done + n > filled && !atEnd) {
            flush();
            refill();
        }
        n = std::min(n, filled - done);
        if (n == 0) break;

        Sample* inputs[2] = {inL.data() + done, inR.data() + done};
        Sample* outputs[2] = {outL.data() + done, outR.data() + done};
        const Clock::time_point before = Clock::now();
        process(instance, inputs, outputs, static_cast<VstInt32>(n));
        inPlugin += Clock::now() - before;

        done += n;
        summary.frames += static_cast<std::int64_t>(n);
        progress.update(summary.frames);
    }
    flush();
    output.commit();
    summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    summary.pluginSeconds = std::chrono::duration<double>(inPlugin).count();
    summary.clippedSamples = output.clippedSamples();
    summary.bits = output.format().bits;
    summary.isFloat = output.format().isFloat;
    return summary;
}

}  // namespace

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
