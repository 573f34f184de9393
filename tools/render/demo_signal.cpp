// The demo signal, built from closed-form voices so it needs no state between frames.
#include "tools/render/demo_signal.h"

#include <cmath>

namespace quillon::render {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double beatSeconds = 0.5;  // 120 beats per minute
constexpr double chordSeconds = 2.0;
constexpr double sweepLowHz = 60.0;
constexpr double sweepHighHz = 8000.0;

// A minor, F major, C major, G major: three notes each, in Hz.
constexpr double chords[4][3] = {
    {220.00, 261.63, 329.63},
    {174.61, 220.00, 261.63},
    {261.63, 329.63, 392.00},
    {196.00, 246.94, 293.66},
};

// White noise in -1..1 as a hash of the frame index.
double noiseAt(std::int64_t n) {
    std::uint64_t z = static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ull;
    z ^= z >> 29;
    return static_cast<double>(z >> 11) / 4503599627370496.0 - 1.0;  // 2^52
}

// A falling-pitch sine with a fast decay, once per beat.
double kick(double t) {
    const double age = std::fmod(t, beatSeconds);
    // Phase of a pitch that falls from 50 + 110 Hz to 50 Hz with a time constant of 1/25 s.
    const double phase = 2.0 * pi * (50.0 * age + 110.0 / 25.0 * (1.0 - std::exp(-25.0 * age)));
    return std::sin(phase) * std::exp(-8.0 * age);
}

// A short noise burst half-way between the beats.
double tick(double t, std::int64_t n) {
    const double age = std::fmod(t + beatSeconds / 2.0, beatSeconds);
    return noiseAt(n) * std::exp(-70.0 * age);
}

// The current chord, faded in and out at its edges to avoid clicks; `detune` spreads
// the two channels slightly.
double pad(double t, double detune) {
    const int chord = static_cast<int>(t / chordSeconds) % 4;
    const double age = std::fmod(t, chordSeconds);
    const double envelope =
        std::fmin(1.0, age / 0.05) * std::fmin(1.0, (chordSeconds - age) / 0.05);
    double sum = 0.0;
    for (double hz : chords[chord]) sum += std::sin(2.0 * pi * hz * detune * t);
    return sum * envelope / 3.0;
}

// An exponential sine sweep over the whole signal.
double sweep(double t) {
    const double duration = static_cast<double>(demoSeconds);
    const double rate = std::log(sweepHighHz / sweepLowHz) / duration;
    const double phase = 2.0 * pi * sweepLowHz * (std::exp(rate * t) - 1.0) / rate;
    return std::sin(phase);
}

}  // namespace

void demoFrame(std::int64_t n, double& left, double& right) noexcept {
    const double t = static_cast<double>(n) / demoSampleRate;
    const double pan = t / demoSeconds;  // the sweep moves from left to right
    const double k = 0.45 * kick(t);
    const double h = 0.10 * tick(t, n);
    const double s = 0.10 * sweep(t);
    left = k + 0.8 * h + 0.22 * pad(t, 1.0) + (1.0 - pan) * s;
    right = k + h + 0.22 * pad(t, 1.003) + pan * s;
}

}  // namespace quillon::render
