// The voice written out step by step, one sample at a time, with nothing hoisted: the
// yardstick the engine's output must match to the last bit. The first compressor
// section's coefficient is unbounded unless a limit is given. Settings outside 0..1 and
// odd sample rates meet only the caps that keep every count inside its memories (passes
// at 22 rows, NaN passes as none, chains at 37 sections).
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace quillon::test {

// Runs two channels through one chain, keeping state between calls: near-silence becomes noise,
// then come rows of compressor sections, a sine, a low chain whose weighted outputs are
// subtracted, and a high chain in series. process() works out gains and coefficients from param on
// every call, while Channel holds the filter, window and noise memories. The channels share the
// settings and the speed ramp but no memories. process() does not call recover(), so a caller who
// wants broken memories mended calls it between blocks.
class LiteralVoice {
public:
    // noiseL and noiseR: the seeds the engine under test drew.
    LiteralVoice(std::uint32_t noiseL, std::uint32_t noiseR,
                 double stageCoeffLimit = std::numeric_limits<double>::infinity())
        : limit(stageCoeffLimit) {
        left.noise = noiseL;
        right.noise = noiseR;
    }

    // Written directly by the caller and read by the next process(): 0 sets the row count, 1 to 5
    // the band gains, 6 and 7 the high and low chains, 8 the window speed, 9 the output gain.
    float param[10] = {0.5f, 0.8f, 0.7f, 0.5f, 0.7f, 0.4f, 0.8f, 0.4f, 0.3f, 1.0f};

    // Both inputs of a frame are read before either output is written, so the outputs may lie over
    // the inputs, straight or crossed.
    template <class Sample>
    void process(const Sample* const* in, Sample* const* out, int n, float sampleRate) {
        const double overallScale = static_cast<double>(sampleRate) * 2.2675736961451248e-05;
        const float squared = param[0] * param[0];
        const double passes = static_cast<double>(squared) * 20.0;
        // The negated test sends NaN to 0 rows, so it cannot reach the cast. The default 0.5 gives
        // 0.25 * 20 = 5 rows.
        const int stageCount = !(passes >= 1.0) ? 0 : passes >= 22.0 ? 22 : static_cast<int>(passes);
        for (int band = 0; band < 10; band += 2) {
            const double p = param[1 + band / 2];
            gain[band] = std::sqrt(p + p);
        }
        // The even bands must be set first: an odd band is the mean of its two neighbours.
        for (int band = 1; band < 9; band += 2) gain[band] = (gain[band - 1] + gain[band + 1]) * 0.5;
        gain[9] = gain[8];
        // A rate of 44100 makes the scale 1, so the defaults give 0.8 here and 0.4^4 = 0.0256 for
        // the low chain.
        const double highCoeff = std::pow(static_cast<double>(param[6]), overallScale);
        const double lowCoeff = std::pow(static_cast<double>(param[7]), overallScale + 3.0);
        // Done before the n < 1 return, so even an empty block moves the ramp on to its new
        // target.
        speedPrev = speedTarget;
        speedTarget = (std::pow(static_cast<double>(param[8]), 4.0) * 0.5 + 0.0002) / overallScale;
        if (speedTarget > 1.0) speedTarget = 1.0;
        const double outputGain = param[9];
        if (n < 1) return;
        // A fraction counts as a whole section: 0.0256 * 32 + 3 = 3.82 runs 4 low sections, 0.8 *
        // 32 + 3 = 28.6 runs 29 high ones.
        const double lowLength = lowCoeff * 32.0 + 3.0;
        const double highLength = highCoeff * 32.0 + 3.0;
        double firstCoeff = 0.9 / overallScale;
        if (firstCoeff > limit) firstCoeff = limit;

        for (int k = 0; k < n; ++k) {
            double x[2] = {static_cast<double>(in[0][k]), static_cast<double>(in[1][k])};
            // Reads the noise state without advancing it; the state moves on once per frame, at
            // the output.
            if (std::fabs(x[0]) < 1.18e-23) x[0] = static_cast<double>(left.noise) * 1.18e-17;
            if (std::fabs(x[1]) < 1.18e-23) x[1] = static_cast<double>(right.noise) * 1.18e-17;
            // Reaches 0 on the last frame, so a block ends exactly on speedTarget: n = 4 gives
            // 0.75, 0.5, 0.25, 0.
            const double w = static_cast<double>(n - 1 - k) / static_cast<double>(n);
            const double speed = (1.0 - w) * speedTarget + w * speedPrev;
            Channel* channels[2] = {&left, &right};
            double y[2];
            for (int c = 0; c < 2; ++c) {
                Channel& ch = *channels[c];
                double v = compress(ch, x[c], stageCount, firstCoeff, speed);
                v = std::sin(v);
                double r = v;
                if (lowLength > 0) {
                    const double weight = 1.0 / lowLength;
                    int i = 0;
                    do {
                        v = section(lowCoeff, v, ch.lowMain[i], ch.lowDelta[i]);
                        r = r - weight * v;
                        ++i;
                    } while (lowLength > i && i < 37);
                }
                v = r;
                if (highLength > 0) {
                    int i = 0;
                    do {
                        v = section(highCoeff, v, ch.highMain[i], ch.highDelta[i]);
                        ++i;
                    } while (highLength > i && i < 37);
                }
                y[c] = v * outputGain;
            }
            if constexpr (sizeof(Sample) == sizeof(float)) {
                const float oL = dither(y[0], left.noise);
                const float oR = dither(y[1], right.noise);
                out[0][k] = oL;
                out[1][k] = oR;
            } else {
                // No dither is added to doubles, but the states step as dither() would step them,
                // so both sample types leave the same noise behind.
                step(left.noise);
                step(right.noise);
                out[0][k] = y[0];
                out[1][k] = y[1];
            }
        }
    }

    // The recovery rule, stated plainly: a channel holding any infinity or NaN goes back
    // to the memories of a new instance (its noise state carries on), and a speed ramp
    // that is no longer finite restarts from its initial target.
    void recover() {
        for (Channel* ch : {&left, &right}) {
            if (ch->finite()) continue;
            const std::uint32_t noise = ch->noise;
            *ch = Channel{};
            // Channel{} has zeroed the noise, and step() maps 0 to 0, so without this line the
            // channel would have no noise again.
            ch->noise = noise;
        }
        if (!std::isfinite(speedTarget)) speedTarget = 0.0002;
    }

    // speedPrev is left out because process() overwrites it from speedTarget before using it.
    bool finite() const { return left.finite() && right.finite() && std::isfinite(speedTarget); }

private:
    // As large as the engine's members; settings in 0..1 reach rows 0..19, columns 0..8
    // and sections 0..34, and the caps below keep any other setting inside.
    struct Channel {
        double bandMain[22][12]{};
        double bandDelta[22][12]{};
        // Kept per band, not per row: the rows of one sample share these windows, so 5 rows move a
        // phase on by 5 * speed.
        double windowNew[12]{}, windowMid[12]{}, windowOld[12]{}, windowSum[12]{};
        // Starting at 1 makes the first positive step pass 1 and turn the windows over at once.
        double windowPhase[12]{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        double lowMain[37]{}, lowDelta[37]{}, highMain[37]{}, highDelta[37]{};
        std::uint32_t noise = 0;

        bool finite() const {
            auto ok = [](const auto& values) {
                for (double v : values)
                    if (!std::isfinite(v)) return false;
                return true;
            };
            for (int r = 0; r < 22; ++r)
                if (!ok(bandMain[r]) || !ok(bandDelta[r])) return false;
            return ok(windowNew) && ok(windowMid) && ok(windowOld) && ok(windowSum) &&
                   ok(windowPhase) && ok(lowMain) && ok(lowDelta) && ok(highMain) && ok(highDelta);
        }
    };

    // Smooths x towards main plus a trend held in delta, which must be updated first. From zero
    // memories, a = 0.5 and x = 1 give delta 0.5, y 0.625 and main 0.4375; a = 1 passes x through.
    static double section(double a, double x, double& main, double& delta) {
        delta = (1 - a) * delta + a * (x - main);
        const double y = a * x + (1 - a) * (main + a * delta);
        main = a * y + (1 - a) * (main + a * delta);
        return y;
    }

    // total runs on through the rows, so later rows are held down by the levels of earlier ones;
    // acc and the coefficient start afresh in each row (0.9, 0.556, 0.344 and so on).
    double compress(Channel& ch, double x, int stageCount, double firstCoeff, double speed) const {
        double total = 0;
        if (stageCount <= 0) return x;
        for (int r = 0; r < stageCount; ++r) {
            double a = firstCoeff;
            double acc = 0;
            double y = 0;
            for (int k = 0; k < 9; ++k) {
                y = section(a, x, ch.bandMain[r][k], ch.bandDelta[r][k]);
                const double accNext = (x - y) * gain[k] + acc;
                ch.windowPhase[k] = ch.windowPhase[k] + speed;
                // Added before the turnover test, so the sample that completes a window counts in
                // it.
                ch.windowSum[k] = std::fabs(accNext) * speed + ch.windowSum[k];
                if (ch.windowPhase[k] > 1.0) {
                    // One subtraction is enough, since phase and speed are each at most 1.
                    ch.windowPhase[k] = ch.windowPhase[k] - 1.0;
                    ch.windowOld[k] = ch.windowMid[k];
                    ch.windowMid[k] = ch.windowNew[k];
                    ch.windowNew[k] = ch.windowSum[k];
                    ch.windowSum[k] = 0;
                }
                const double phi = ch.windowPhase[k];
                const double o = ch.windowOld[k], m = ch.windowMid[k], nw = ch.windowNew[k];
                // Blends three windows without a jump at turnover: phase 1 gives (m + nw) / 2, the
                // same as phase 0 once the windows have shifted.
                const double level =
                    (((o * (1 - phi) + phi * m) * (1 - phi) + m) + (nw * phi + (1 - phi) * m) * phi) *
                    0.5;
                total = level + total;
                // A total of 25 leaves 0.75 of the signal, 100 or more leaves none; for a NaN
                // total fmin returns 1, which also leaves none.
                acc = (1 - std::fmin(total * 0.01, 1.0)) * accNext;
                x = y;
                a = a * 0.618033988749894;
            }
            x = y * gain[9] + acc;
        }
        return x;
    }

    static std::uint32_t step(std::uint32_t& x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    static float dither(double s, std::uint32_t& noise) {
        int e = 0;
        // The exponent comes from the rounded float, so the noise is scaled to the value that s
        // becomes. For s = 1, e is 1 and the noise stays within about 1.1e-7.
        std::frexp(static_cast<double>(static_cast<float>(s)), &e);
        const std::uint32_t n = step(noise);
        const double k = std::pow(2.0, e + 62);
        const double d = (static_cast<double>(n) - 2147483647.0) * 5.5e-36;
        return static_cast<float>(s + k * d);
    }

    double limit;
    Channel left, right;
    double gain[10]{};
    double speedPrev = 0.0002;
    double speedTarget = 0.0002;
};

}  // namespace quillon::test
