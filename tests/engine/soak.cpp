// Long run: minutes of random audio with the settings automated every block, random
// block lengths and precision switches. Every output sample must be finite and within
// outputBound, and no memory may ever need the non-finite recovery (tried on a copy).
// Usage: quillon-soak <seed> <sample rate> <seconds of audio>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/engine.h"

namespace {

// |sin| <= 1 leaves the saturator. For settings in 0..1 both speaker chains are linear
// with a coefficient in 0..1; summing their impulse responses over that range in steps
// of 0.001 gives an l1 norm of at most 3.01 for the low cut (largest as its coefficient
// nears 0) and 2.56 for the high cut (coefficient 0.063). With outputGain <= 1 a block
// whose settings stay put cannot leave 3.01 x 2.56 = 7.7. Automation swaps coefficients
// under memories filled by others, so the bound allows twice that; the dither adds less
// than one float step.
constexpr double outputBound = 16.0;

class Source {
public:
    explicit Source(std::uint32_t seed) : rng(seed) {}
    void nextKind() {
        kind = std::uniform_int_distribution<int>(0, 5)(rng);
        level = std::uniform_real_distribution<double>(0.0, 4.0)(rng);
        step = std::uniform_real_distribution<double>(0.0005, 3.14)(rng);
    }
    double operator()() {
        ++t;
        switch (kind) {
        case 0: return level * uniform(rng);
        case 1: return level * std::sin(step * static_cast<double>(t));
        case 2: return 0.0;  // silence after whatever came before
        case 3: return (t & 1) ? level : -level;
        case 4: return uniform(rng) > 0.999 ? level * uniform(rng) : 1e-30;  // clicks
        default: return level * (uniform(rng) > 0 ? 1.0 : -1.0);
        }
    }

private:
    std::mt19937 rng;
    std::uniform_real_distribution<double> uniform{-1.0, 1.0};
    int kind = 0;
    double level = 1.0, step = 0.1;
    long t = 0;
};

int blockLength(std::mt19937& rng) {
    const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
    if (pick == 0) return std::uniform_int_distribution<int>(0, 3)(rng);
    if (pick < 7) return std::uniform_int_distribution<int>(1, 512)(rng);
    return std::uniform_int_distribution<int>(1, 4096)(rng);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <seed> <sample rate> <seconds>\n", argv[0]);
        return 2;
    }
    const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const float rate = std::strtof(argv[2], nullptr);
    const double seconds = std::strtod(argv[3], nullptr);
    const long totalFrames = static_cast<long>(seconds * static_cast<double>(rate));

    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Source source(seed ^ 0x5eedu);
    quillon::Engine engine;
    std::vector<float> fL(4096), fR(4096);
    std::vector<double> dL(4096), dR(4096);
    double peak = 0.0;
    long blocks = 0;

    for (long done = 0; done < totalFrames; ++blocks) {
        for (std::size_t i = 0; i < quillon::paramCount; ++i) {
            float v = unit(rng);
            if (v < 0.03f) v = 0.0f;
            if (v > 0.97f) v = 1.0f;
            engine.setParameter(i, v);
        }
        if (rng() % 16 == 0) source.nextKind();
        const int n = blockLength(rng);
        const bool doublePath = rng() & 1;
        for (int k = 0; k < n; ++k) {
            const double v = source();
            fL[k] = static_cast<float>(v);
            fR[k] = static_cast<float>(-0.5 * v);
            dL[k] = v;
            dR[k] = -0.5 * v;
        }
        if (doublePath) {
            double* io[2] = {dL.data(), dR.data()};  // in place, as many hosts do
            engine.processDoubleReplacing(io, io, n, rate);
        } else {
            float* io[2] = {fL.data(), fR.data()};
            engine.processReplacing(io, io, n, rate);
        }
        for (int k = 0; k < n; ++k) {
            const double l = doublePath ? dL[k] : fL[k];
            const double r = doublePath ? dR[k] : fR[k];
            if (!(std::fabs(l) <= outputBound) || !(std::fabs(r) <= outputBound)) {
                std::fprintf(stderr, "soak: seed %u rate %g: frame %ld of block %ld: %g %g\n", seed,
                             static_cast<double>(rate), done + k, blocks, l, r);
                return 1;
            }
            peak = std::fmax(peak, std::fmax(std::fabs(l), std::fabs(r)));
        }
        quillon::EngineState copy = engine.state();
        if (quillon::recoverNonFinite(copy) != 0) {
            std::fprintf(stderr, "soak: seed %u rate %g: memories not finite after block %ld\n",
                         seed, static_cast<double>(rate), blocks);
            return 1;
        }
        done += n;
    }
    std::printf("soak: seed %u rate %g: %ld frames in %ld blocks, peak |output| %.4f (bound %g)\n",
                seed, static_cast<double>(rate), totalFrames, blocks, peak, outputBound);
    return 0;
}
