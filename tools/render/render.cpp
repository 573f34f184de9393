// The block loop, once for each sample type. Buffers are sized once for the largest
// block; every block reads, deinterleaves, processes, interleaves and writes.
#include "tools/render/render.h"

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

template <class Sample>
RenderSummary renderLoop(Source& source, const host::Instance& instance, OutputFile& output,
                         BlockSizes sizes, Progress& progress) {
    using Clock = std::chrono::steady_clock;
    const std::size_t largest = static_cast<std::size_t>(sizes.largest());
    const int channels = source.channels();
    std::vector<Sample> interleavedIn(largest * static_cast<std::size_t>(channels));
    std::vector<Sample> inL(largest), inR(largest), outL(largest), outR(largest);
    std::vector<Sample> interleavedOut(2 * largest);
    Sample* inputs[2] = {inL.data(), channels == 1 ? inL.data() : inR.data()};
    Sample* outputs[2] = {outL.data(), outR.data()};

    RenderSummary summary;
    summary.sampleRate = source.sampleRate();
    Clock::duration inPlugin{};
    const Clock::time_point start = Clock::now();
    const std::int64_t announced = source.frames() > 0 ? source.frames() : INT64_MAX;

    for (;;) {
        if (stopRequested) processingError("interrupted, no output written");
        const std::int64_t remaining =
            announced > summary.frames ? announced - summary.frames : INT64_MAX;
        const std::int32_t wanted = sizes.next(remaining);
        const std::int64_t got = source.read(interleavedIn.data(), wanted);
        if (got <= 0) break;
        const std::size_t n = static_cast<std::size_t>(got);
        summary.peakIn = peakOf(interleavedIn.data(), n * static_cast<std::size_t>(channels),
                                summary.peakIn);
        if (channels == 1) {
            for (std::size_t k = 0; k < n; ++k) inL[k] = interleavedIn[k];
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                inL[k] = interleavedIn[2 * k];
                inR[k] = interleavedIn[2 * k + 1];
            }
        }

        const Clock::time_point before = Clock::now();
        process(instance, inputs, outputs, static_cast<VstInt32>(got));
        inPlugin += Clock::now() - before;

        for (std::size_t k = 0; k < n; ++k) {
            interleavedOut[2 * k] = outL[k];
            interleavedOut[2 * k + 1] = outR[k];
        }
        summary.peakOut = peakOf(interleavedOut.data(), 2 * n, summary.peakOut);
        output.write(interleavedOut.data(), got);
        summary.frames += got;
        progress.update(summary.frames);
    }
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
