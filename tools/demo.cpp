// Renders a few seconds of a generated test signal (a drum-like pulse under a chord
// and a slow sweep) through the tone engine into a 32-bit float stereo WAV file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <vector>

#include "engine/engine.h"

namespace {

constexpr float demoRate = 44100.0f;
constexpr int demoSeconds = 4;
constexpr int blockFrames = 512;
constexpr double twoPi = 6.283185307179586;

// Computes frame n from n alone and keeps no state, so the block size used in main cannot change
// the signal. The weights keep the sum below full scale: left reaches at most 0.6 + 4 * 0.08 +
// 0.06 = 0.98, right 0.6 + 0.288 + 0.1 = 0.988.
void demoFrame(long n, float& left, float& right) {
    const double t = static_cast<double>(n) / demoRate;
    const double beat = std::fmod(t, 0.5);
    const double kick = std::sin(twoPi * (55.0 + 90.0 * std::exp(-beat * 30.0)) * beat) *
                        std::exp(-beat * 9.0);
    const double chord[] = {220.0, 277.18, 329.63, 440.0};
    double pad = 0.0;
    for (double f : chord) pad += std::sin(twoPi * f * t) * 0.08;
    const double sweepHz = 200.0 * std::pow(2.0, t * 1.5);
    const double sweep = std::sin(twoPi * sweepHz * t) * 0.1;
    left = static_cast<float>(0.6 * kick + pad + sweep * 0.6);
    right = static_cast<float>(0.6 * kick + pad * 0.9 + sweep);
}

// Shifts the low byte out first, which gives the little-endian order RIFF needs whatever the byte
// order of the machine.
void put32(std::FILE* f, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void put16(std::FILE* f, std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "demo.wav";
    const long frames = static_cast<long>(demoRate) * demoSeconds;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "quillon-demo: cannot write %s\n", path);
        return 2;
    }
    // Two channels of 4 bytes: 176400 frames give 1411200 bytes. The sizes go into the header
    // before any audio exists, so the loop below has to write exactly this many frames.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames) * 2u * 4u;
    std::fwrite("RIFF", 1, 4, f);
    // 36 counts what follows this field ahead of the samples: 4 for WAVE, 24 for the format chunk,
    // 8 for the data chunk's header.
    put32(f, 36u + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 3);  // IEEE float
    put16(f, 2);
    put32(f, static_cast<std::uint32_t>(demoRate));
    put32(f, static_cast<std::uint32_t>(demoRate) * 8u);
    put16(f, 8);
    put16(f, 32);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);

    quillon::Engine engine;
    std::vector<float> left(blockFrames), right(blockFrames), interleaved(2 * blockFrames);
    for (long start = 0; start < frames; start += blockFrames) {
        // 176400 is not a multiple of 512, so the 345th and last block holds 272 frames.
        const int n = static_cast<int>(std::min<long>(blockFrames, frames - start));
        for (int i = 0; i < n; ++i) demoFrame(start + i, left[i], right[i]);
        const float* in[2] = {left.data(), right.data()};
        // Output goes back into the input buffers, so left and right hold the processed signal
        // when they are interleaved.
        float* out[2] = {left.data(), right.data()};
        engine.processReplacing(in, out, n, demoRate);
        for (int i = 0; i < n; ++i) {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        std::fwrite(interleaved.data(), sizeof(float), static_cast<std::size_t>(2 * n), f);
    }
    // Closing flushes what stdio still buffers, so a failed last write can surface here.
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "quillon-demo: cannot write %s\n", path);
        return 2;
    }
    std::printf("quillon-demo: wrote %ld frames at %.0f Hz to %s\n", frames, demoRate, path);
    return 0;
}
