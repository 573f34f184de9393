// What a build for another platform does with the same input, and how fast it runs.
//   quillon-platform speed [SECONDS]
//       the built plug-in (through its AEffect) beside the literal engine, built the same
//       way: realtime factors at 44.1 kHz, blocks of 512, defaults and heaviest, both
//       sample types, about SECONDS (default 1) of timing each
//   quillon-platform render FILE [SECONDS]
//       SECONDS (default 180) of music-like stereo input through the engine at the
//       defaults and the heaviest setting, float and double, written raw to FILE
//   quillon-platform compare FILE FILE
//       how many output samples of two renders differ, and by how much (dBFS)
// The input is made with + and * alone, and the noise seeds are fixed, so every build
// feeds its engine the same bits: what differs is the platform's arithmetic (its sin).
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/workload.h"
#include "engine/engine.h"

namespace {

using namespace quillon;
using namespace quillon::bench;

constexpr float renderRate = 44100.0f;
constexpr double pi = 3.14159265358979323846;

// sin by its series after reducing to -pi..pi: only + and *, the same bits everywhere.
double portableSin(double x) {
    const double turns = static_cast<double>(static_cast<std::int64_t>(x / (2.0 * pi)));
    x -= turns * 2.0 * pi;
    if (x > pi) x -= 2.0 * pi;
    if (x < -pi) x += 2.0 * pi;
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n < 14; ++n) {
        term = -term * x2 / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

// A small song: a four-voice chord progression of harmonic tones, a bass line, a kick
// on every beat and noise hats between, with quiet and silent stretches.
class Song {
public:
    void frame(double& left, double& right) {
        const double t = static_cast<double>(frame_) / renderRate;
        const int beat = static_cast<int>(t * 2.0);  // 120 beats per minute
        const double inBeat = t * 2.0 - beat;
        static const int chords[4][4] = {
            {57, 60, 64, 69}, {53, 57, 60, 65}, {48, 52, 55, 60}, {55, 59, 62, 67}};
        const int* chord = chords[(beat / 4) % 4];
        double l = 0.0, r = 0.0;
        for (int v = 0; v < 4; ++v) {
            const double f = frequency(chord[v]);
            double tone = 0.0;
            for (int h = 1; h <= 6; ++h) tone += portableSin(2.0 * pi * f * h * t) / h;
            const double pan = 0.2 + 0.2 * v;
            l += tone * (1.0 - pan) * 0.07;
            r += tone * pan * 0.07;
        }
        const double bass =
            portableSin(2.0 * pi * frequency(chord[0] - 24) * t) * 0.3 * decay(inBeat, 3.0);
        const double kick = portableSin(2.0 * pi * (50.0 + 90.0 * decay(inBeat, 30.0)) * inBeat) *
                            0.5 * decay(inBeat, 8.0);
        noise_ = noise_ * 1664525u + 1013904223u;
        const double hat = (static_cast<double>(noise_ >> 8) / 16777216.0 - 0.5) * 0.15 *
                           decay(inBeat < 0.5 ? inBeat + 0.5 : inBeat - 0.5, 40.0);
        l += bass + kick + hat;
        r += bass + kick - hat;
        // Every 32 beats: four quiet beats, then two of silence.
        const int phrase = beat % 32;
        const double level = phrase >= 30 ? 0.0 : phrase >= 26 ? 0.01 : 1.0;
        left = l * level;
        right = r * level;
        ++frame_;
    }

private:
    static double frequency(int note) {
        double f = 440.0;
        for (int n = note; n > 69; n -= 12) f *= 2.0;
        for (int n = note; n < 69; n += 12) f *= 0.5;
        static const double semitone[12] = {1.0,
                                            1.0594630943592953,
                                            1.122462048309373,
                                            1.189207115002721,
                                            1.2599210498948732,
                                            1.3348398541700344,
                                            1.4142135623730951,
                                            1.4983070768766815,
                                            1.5874010519681994,
                                            1.681792830507429,
                                            1.7817974362806785,
                                            1.8877486253633868};
        return f * semitone[((note - 69) % 12 + 12) % 12];
    }
    // exp(-rate * x) by its series on small steps: + and * only.
    static double decay(double x, double rate) {
        const double y = -rate * x / 16.0;
        double term = 1.0, sum = 1.0;
        for (int n = 1; n < 12; ++n) {
            term = term * y / n;
            sum += term;
        }
        for (int i = 0; i < 4; ++i) sum *= sum;
        return sum;
    }
    std::int64_t frame_ = 0;
    std::uint32_t noise_ = 2463534242u;
};

struct Case {
    const char* setting;
    bool doublePath;
};
const Case cases[] = {
    {"defaults", false}, {"defaults", true}, {"heaviest", false}, {"heaviest", true}};

reference::Parameters settingNamed(const char* name) {
    for (const Setting& s : settings())
        if (s.name == name) return s.parameters;
    return {};
}

void setParameters(Engine& engine, const reference::Parameters& p) {
    const float values[] = {p.compression, p.presence,    p.high,       p.mid,   p.low,
                            p.sub,         p.speakerHigh, p.speakerLow, p.speed, p.output};
    for (std::size_t i = 0; i < paramCount; ++i) engine.setParameter(i, values[i]);
}

// Every frame: left and right of each case in turn, as doubles.
int render(const char* path, double seconds) {
    const std::int64_t total = static_cast<std::int64_t>(seconds * renderRate);
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::perror(path);
        return 1;
    }
    constexpr int caseCount = sizeof cases / sizeof cases[0];
    std::unique_ptr<Engine> engines[caseCount];
    for (int c = 0; c < caseCount; ++c) {
        engines[c] = std::make_unique<Engine>();
        setParameters(*engines[c], settingNamed(cases[c].setting));
        engines[c]->state().noiseL =
            4294950000u;  // fixed seeds in rand()'s reach on every platform
        engines[c]->state().noiseR = 4294960000u;
    }
    Song song;
    std::vector<double> inL(blockFrames), inR(blockFrames), outL(blockFrames), outR(blockFrames);
    std::vector<float> finL(blockFrames), finR(blockFrames), foutL(blockFrames), foutR(blockFrames);
    std::vector<double> frames(static_cast<std::size_t>(blockFrames) * caseCount * 2);
    for (std::int64_t done = 0; done < total; done += blockFrames) {
        const int n = static_cast<int>(std::min<std::int64_t>(blockFrames, total - done));
        for (int k = 0; k < n; ++k) {
            song.frame(inL[k], inR[k]);
            finL[k] = static_cast<float>(inL[k]);
            finR[k] = static_cast<float>(inR[k]);
        }
        for (int c = 0; c < caseCount; ++c) {
            if (cases[c].doublePath) {
                const double* in[] = {inL.data(), inR.data()};
                double* out[] = {outL.data(), outR.data()};
                engines[c]->processDoubleReplacing(in, out, n, renderRate);
            } else {
                const float* in[] = {finL.data(), finR.data()};
                float* out[] = {foutL.data(), foutR.data()};
                engines[c]->processReplacing(in, out, n, renderRate);
                for (int k = 0; k < n; ++k) outL[k] = foutL[k], outR[k] = foutR[k];
            }
            for (int k = 0; k < n; ++k) {
                frames[(k * caseCount + c) * 2] = outL[k];
                frames[(k * caseCount + c) * 2 + 1] = outR[k];
            }
        }
        std::fwrite(frames.data(), sizeof(double), static_cast<std::size_t>(n) * caseCount * 2,
                    file);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}

int compare(const char* pathA, const char* pathB) {
    std::FILE* a = std::fopen(pathA, "rb");
    std::FILE* b = std::fopen(pathB, "rb");
    if (a == nullptr || b == nullptr) {
        std::perror(a == nullptr ? pathA : pathB);
        return 1;
    }
    constexpr int caseCount = sizeof cases / sizeof cases[0];
    long samples = 0, differing[caseCount] = {};
    double largest[caseCount] = {};
    double x[caseCount * 2], y[caseCount * 2];
    for (;;) {
        const std::size_t gotA = std::fread(x, sizeof x, 1, a),
                          gotB = std::fread(y, sizeof y, 1, b);
        if (gotA != gotB) {
            std::fprintf(stderr, "the renders differ in length\n");
            return 1;
        }
        if (gotA == 0) break;
        samples += 2;
        for (int i = 0; i < caseCount * 2; ++i) {
            if (std::memcmp(&x[i], &y[i], sizeof x[i]) == 0) continue;
            ++differing[i / 2];
            largest[i / 2] = std::fmax(largest[i / 2], std::fabs(x[i] - y[i]));
        }
    }
    std::printf(
        "| setting | path | samples | differing | share | largest difference "
        "|\n|---|---|---|---|---|---|\n");
    for (int c = 0; c < caseCount; ++c) {
        char level[48] = "none";
        if (largest[c] > 0.0)
            std::snprintf(level, sizeof level, "%.3g (%.1f dBFS)", largest[c],
                          20.0 * std::log10(largest[c]));
        std::printf("| %s | %s | %ld | %ld | %.4f%% | %s |\n", cases[c].setting,
                    cases[c].doublePath ? "double" : "float", samples, differing[c],
                    100.0 * static_cast<double>(differing[c]) / static_cast<double>(samples),
                    level);
    }
    std::fclose(a);
    std::fclose(b);
    return 0;
}

// Realtime factor of one voice: seconds of audio per second, best of three stretches.
template <class Sample>
double realtime(Voice& voice, double seconds) {
    Buffers<Sample> buffers(blockFrames);
    for (int i = 0; i < 50; ++i) buffers.run(voice, false, renderRate);
    double best = 0.0;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        long blocks = 0;
        double elapsed = 0.0;
        do {
            for (int i = 0; i < 20; ++i) buffers.run(voice, false, renderRate);
            blocks += 20;
            elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (elapsed < seconds / 3.0);
        best = std::fmax(best, static_cast<double>(blocks) * blockFrames / renderRate / elapsed);
    }
    return best;
}

int speed(double seconds) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    std::printf("processor has AVX2: %s\n", __builtin_cpu_supports("avx2") ? "yes" : "no");
#endif
    std::printf(
        "| setting | path | plug-in × realtime | literal × realtime | ratio "
        "|\n|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        const reference::Parameters p = settingNamed(c.setting);
        auto plugin = makeVoice(Kind::plugin, p);
        auto literal = makeVoice(Kind::literal, p);
        if (!plugin) {
            std::fprintf(stderr, "the plug-in module did not load: %s\n", QUILLON_MODULE_PATH);
            return 1;
        }
        const double fast =
            c.doublePath ? realtime<double>(*plugin, seconds) : realtime<float>(*plugin, seconds);
        const double slow =
            c.doublePath ? realtime<double>(*literal, seconds) : realtime<float>(*literal, seconds);
        std::printf("| %s | %s | %.1f | %.1f | %.2f |\n", c.setting,
                    c.doublePath ? "double" : "float", fast, slow, fast / slow);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "speed") return speed(argc > 2 ? std::atof(argv[2]) : 1.0);
    if (mode == "render" && argc > 2) return render(argv[2], argc > 3 ? std::atof(argv[3]) : 180.0);
    if (mode == "compare" && argc == 4) return compare(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s speed [SECONDS] | render FILE [SECONDS] | compare FILE FILE\n",
                 argv[0]);
    return 2;
}
