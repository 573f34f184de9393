// Stored reference outputs: a few fixed runs of the engine (inputs, settings, rates and
// block sizes all fixed here) whose output the x86-64 build wrote to tests/data/reference.
// Every build, on every architecture, must reproduce them byte for byte, so a change in
// the engine's arithmetic, a compiler that fuses or reorders, or a C library whose sin
// rounds otherwise shows on each platform at once.
//
// Per run, the folder keeps <name>.raw, the last storedFrames output frames as
// little-endian samples (float or double as the run's path), interleaved left, right;
// and a line "<name> <frames> <digest>" in digests.txt, the digest being FNV-1a (64 bit)
// over the little-endian bytes of every output frame in the same layout.
// quillon-reference-outputs (tests/engine/reference_outputs_main.cpp) writes both; see
// docs/building.md.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.h"

namespace quillon::reference_outputs {

constexpr int storedFrames = 256;

enum class Input { music, loud, quietWithGaps };

struct Case {
    const char* name;
    float sampleRate;
    bool doublePath;
    Input input;
    int frames;
    std::vector<int> blockSizes;         // used in turn until the run's frames are done
    std::vector<float> parameters;       // the ten host parameters, in index order
    std::vector<float> laterParameters;  // if not empty: set from the block at frames / 2 on
};

// Defaults: 0.5 0.8 0.7 0.5 0.7 0.4 0.8 0.4 0.3 1.
inline const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"defaults-44100-float",
         44100.0f,
         false,
         Input::music,
         8192,
         {512},
         {0.5f, 0.8f, 0.7f, 0.5f, 0.7f, 0.4f, 0.8f, 0.4f, 0.3f, 1.0f},
         {}},
        {"defaults-44100-double",
         44100.0f,
         true,
         Input::music,
         8192,
         {512},
         {0.5f, 0.8f, 0.7f, 0.5f, 0.7f, 0.4f, 0.8f, 0.4f, 0.3f, 1.0f},
         {}},
        // Every compressor pass, loud input, odd block sizes; the low speaker just below
        // its end (with both speakers at 1 only rounding residue would be left).
        {"heaviest-48000-double",
         48000.0f,
         true,
         Input::loud,
         12000,
         {1, 64, 333, 4096, 7},
         {1.0f, 0.9f, 0.3f, 0.6f, 0.2f, 0.7f, 1.0f, 0.9f, 0.55f, 0.8f},
         {}},
        // A window closing every few passes; blocks of 0 frames move the speed ramp only.
        {"speed1-96000-float",
         96000.0f,
         false,
         Input::music,
         9000,
         {256, 0, 100, 1000, 3},
         {0.8f, 0.3f, 0.9f, 0.1f, 0.6f, 0.5f, 0.2f, 0.7f, 1.0f, 0.6f},
         {}},
        // Below the rate where the first stage's coefficient is held; silence reaches the
        // guard and the dither; every parameter moves halfway through.
        {"automation-22050-float",
         22050.0f,
         false,
         Input::quietWithGaps,
         8000,
         {128, 37},
         {0.6f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.7f, 1.0f},
         {0.95f, 0.1f, 0.6f, 0.3f, 0.9f, 0.2f, 0.9f, 0.6f, 0.05f, 0.5f}},
    };
    return table;
}

// The input of frame f: triangle waves of different periods in the two channels plus a
// little noise, from integer steps and exactly rounded arithmetic only, so that every
// platform feeds the engine the same bits (no libm on this side).
struct InputSignal {
    Input kind;
    std::uint32_t noise = 0x2545F491u;

    static double triangle(int frame, int period) {
        const double t = static_cast<double>(frame % period) / static_cast<double>(period);
        return t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t;
    }
    double nextNoise() {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return static_cast<double>(static_cast<std::int32_t>(noise)) * (1.0 / 2147483648.0);
    }
    void frame(int f, double& left, double& right) {
        const double nl = nextNoise(), nr = nextNoise();
        left = 0.5 * triangle(f, 101) + 0.2 * triangle(f, 17) + 0.03 * nl;
        right = 0.45 * triangle(f, 89) + 0.25 * triangle(f, 23) + 0.03 * nr;
        if (kind == Input::loud) {
            left *= 4.5;
            right *= 3.0;
        } else if (kind == Input::quietWithGaps) {
            // A quiet passage, then stretches of exact silence and of values the guard
            // treats as silence.
            const int phase = f % 2000;
            const double scale = phase < 900    ? 0.02
                                 : phase < 1400 ? 0.0
                                 : phase < 1600 ? 1e-25
                                                : 0.3;
            left *= scale;
            right *= scale;
        }
    }
};

inline void putLittleEndian(std::vector<unsigned char>& bytes, float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

inline void putLittleEndian(std::vector<unsigned char>& bytes, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

// The output of one run as little-endian bytes, every frame, interleaved left, right.
struct Output {
    std::vector<unsigned char> bytes;
    std::size_t sampleBytes = 0;
};

inline void applyParameters(Engine& e, const std::vector<float>& values) {
    for (std::size_t i = 0; i < values.size() && i < paramCount; ++i) e.setParameter(i, values[i]);
}

// The run in the widest lane set the processor runs, or in lanes.
inline Output render(const Case& c, LaneSet lanes = LaneSet::avx512) {
    auto engine = std::make_unique<Engine>(lanes);
    engine->state().noiseL = 0xFFFFA5A5u;  // fixed in place of the rand() seeds
    engine->state().noiseR = 0xFFFF5A5Bu;
    applyParameters(*engine, c.parameters);
    InputSignal signal{c.input};
    Output out;
    out.sampleBytes = c.doublePath ? sizeof(double) : sizeof(float);
    out.bytes.reserve(static_cast<std::size_t>(c.frames) * 2 * out.sampleBytes);
    std::vector<double> inL, inR, outL, outR;
    std::vector<float> inLf, inRf, outLf, outRf;
    bool later = false;
    std::size_t nextSize = 0;
    for (int done = 0; done < c.frames;) {
        if (!later && !c.laterParameters.empty() && done >= c.frames / 2) {
            applyParameters(*engine, c.laterParameters);
            later = true;
        }
        const int frames = std::min(c.blockSizes[nextSize], c.frames - done);
        nextSize = (nextSize + 1) % c.blockSizes.size();
        const std::size_t n = static_cast<std::size_t>(frames);
        inL.resize(n), inR.resize(n), outL.resize(n), outR.resize(n);
        inLf.resize(n), inRf.resize(n), outLf.resize(n), outRf.resize(n);
        for (int f = 0; f < frames; ++f) {
            signal.frame(done + f, inL[f], inR[f]);
            inLf[f] = static_cast<float>(inL[f]);
            inRf[f] = static_cast<float>(inR[f]);
        }
        if (c.doublePath) {
            const double* in[] = {inL.data(), inR.data()};
            double* o[] = {outL.data(), outR.data()};
            engine->processDoubleReplacing(in, o, frames, c.sampleRate);
            for (std::size_t f = 0; f < n; ++f)
                putLittleEndian(out.bytes, outL[f]), putLittleEndian(out.bytes, outR[f]);
        } else {
            const float* in[] = {inLf.data(), inRf.data()};
            float* o[] = {outLf.data(), outRf.data()};
            engine->processReplacing(in, o, frames, c.sampleRate);
            for (std::size_t f = 0; f < n; ++f)
                putLittleEndian(out.bytes, outLf[f]), putLittleEndian(out.bytes, outRf[f]);
        }
        done += frames;
    }
    return out;
}

// FNV-1a, 64 bit.
inline std::uint64_t digest(const std::vector<unsigned char>& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The last storedFrames frames, as the .raw file holds them.
inline std::vector<unsigned char> storedPart(const Output& out) {
    const std::size_t tail = static_cast<std::size_t>(storedFrames) * 2 * out.sampleBytes;
    const std::size_t from = out.bytes.size() > tail ? out.bytes.size() - tail : 0;
    return std::vector<unsigned char>(out.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                      out.bytes.end());
}

}  // namespace quillon::reference_outputs
