// The response of a setting as the manual's preset pictures measure it: a multitone at
// -20 dBFS (the RMS of a sine at that level) through a fresh instance on the 64-bit path,
// which adds no dither, so the same values always give the same curve; after a settling
// time, the gain at each tone. The tones lie on exact bins of the analysis span, spaced
// evenly in log frequency from 20 Hz to 20 kHz, with Schroeder's phases (a low crest
// factor, so the compressor sees the level the picture is labelled with).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>

#include "formats/common/instance.h"
#include "web/wasm/export.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr float measureRate = 44100.0f;
constexpr double levelDb = -20.0;
constexpr int analysisFrames = 16384;
constexpr int settleFrames = 8192;
constexpr int totalFrames = settleFrames + analysisFrames;
constexpr int blockFrames = 128;  // the worklet's block size
constexpr int maxTones = 64;
constexpr double lowestHz = 20.0;
constexpr double highestHz = 20000.0;
constexpr unsigned seed = 1;
static_assert(totalFrames % blockFrames == 0);

}  // namespace

class Response {
public:
    Response() noexcept {
        const double binHz = measureRate / static_cast<double>(analysisFrames);
        const int lowestBin = static_cast<int>(std::ceil(lowestHz / binHz));
        int last = 0;
        for (int i = 0; i < maxTones; ++i) {
            const double hz = lowestHz * std::pow(highestHz / lowestHz, i / (maxTones - 1.0));
            const int bin = std::max(lowestBin, static_cast<int>(std::lround(hz / binHz)));
            if (bin > last) bins_[tones_++] = last = bin;
        }
        const double amplitude = std::pow(10.0, levelDb / 20.0) / std::sqrt(tones_);
        for (int k = 0; k < tones_; ++k) {
            hz_[k] = static_cast<float>(bins_[k] * binHz);
            const double phase = -pi * k * (k + 1) / tones_;
            for (int n = 0; n < totalFrames; ++n)
                input_[n] += amplitude * std::sin(2.0 * pi * bins_[k] * n / analysisFrames + phase);
        }
        for (int k = 0; k < tones_; ++k) inputBin_[k] = toneAt(input_ + settleFrames, bins_[k]);
    }

    float values[quillon::paramCount]{};

    int tones() const noexcept { return tones_; }
    const float* hz() const noexcept { return hz_; }

    // The gain in dB at each tone for values.
    const float* measure() noexcept {
        std::srand(seed);
        instance_.emplace();
        instance_->setSampleRate(measureRate);
        for (std::size_t i = 0; i < quillon::paramCount; ++i) instance_->setValue(i, values[i]);
        for (int n = 0; n < totalFrames; n += blockFrames) {
            const double* in[quillon::stereoChannels] = {input_ + n, input_ + n};
            double* out[quillon::stereoChannels] = {left_ + n, right_ + n};
            instance_->process<double>(in, out, blockFrames);
        }
        for (int k = 0; k < tones_; ++k) {
            const Bin y = toneAt(left_ + settleFrames, bins_[k]);
            const double ratio =
                std::hypot(y.re, y.im) / std::hypot(inputBin_[k].re, inputBin_[k].im);
            gainDb_[k] = static_cast<float>(20.0 * std::log10(std::fmax(ratio, 1e-30)));
        }
        return gainDb_;
    }

private:
    struct Bin {
        double re = 0.0, im = 0.0;
    };

    // One bin of the analysis span's DFT, the rotation stepped rather than recomputed.
    static Bin toneAt(const double* x, int bin) noexcept {
        const double step = 2.0 * pi * bin / analysisFrames;
        const double c = std::cos(step), s = std::sin(step);
        double re = 1.0, im = 0.0;
        Bin sum;
        for (int n = 0; n < analysisFrames; ++n) {
            sum.re += x[n] * re;
            sum.im -= x[n] * im;
            const double next = re * c - im * s;
            im = re * s + im * c;
            re = next;
        }
        return sum;
    }

    int tones_ = 0;
    int bins_[maxTones]{};
    float hz_[maxTones]{};
    float gainDb_[maxTones]{};
    Bin inputBin_[maxTones]{};
    double input_[totalFrames]{};
    double left_[totalFrames]{};
    double right_[totalFrames]{};
    std::optional<quillon::Instance> instance_;
};

// A measurer (its values at 0: fill them before measuring); null when memory is full.
QUILLON_WASM_EXPORT Response* quillon_response_create() { return new (std::nothrow) Response; }
QUILLON_WASM_EXPORT void quillon_response_destroy(Response* r) { delete r; }
QUILLON_WASM_EXPORT float* quillon_response_values(Response* r) { return r->values; }
QUILLON_WASM_EXPORT int quillon_response_tones(const Response* r) { return r->tones(); }
QUILLON_WASM_EXPORT const float* quillon_response_hz(const Response* r) { return r->hz(); }
QUILLON_WASM_EXPORT double quillon_response_level_db() { return levelDb; }
// The gain in dB at each tone (quillon_response_tones of them) for the values.
QUILLON_WASM_EXPORT const float* quillon_response_measure(Response* r) { return r->measure(); }
