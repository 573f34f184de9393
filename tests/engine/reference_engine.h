// The literal engine: the voice transcribed operation by operation, left channel then
// right, one function per operation, nothing hoisted beyond the once-per-block values.
// It is the oracle the production engine is compared with bit for bit, and the baseline
// the benchmark measures against. Only the guards of the production engine are copied
// (pass and section counts capped to the memories, the stage-0 coefficient held at 1.5,
// a channel with non-finite memories and a non-finite speed target restored at the start
// of a block), so that the two stay comparable for every input and parameter; and the two
// rules of what reaches the host: a NaN or infinite parameter is read as its default, and
// an output sample below the smallest normal number of its type is written as a zero of
// its sign. The last
// two are members: the numeric tests lift the bound and call the recovery themselves, to
// show the voice without them.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace quillon::reference {

constexpr int rows = 22;
constexpr int columns = 12;
constexpr int stages = 9;
constexpr int sections = 37;

struct Parameters {
    float compression = 0.5f, presence = 0.8f, high = 0.7f, mid = 0.5f, low = 0.7f, sub = 0.4f;
    float speakerHigh = 0.8f, speakerLow = 0.4f, speed = 0.3f, output = 1.0f;
};

// The fields in the order of the host's parameter indices.
inline constexpr float Parameters::*parameterFields[] = {
    &Parameters::compression, &Parameters::presence,   &Parameters::high,
    &Parameters::mid,         &Parameters::low,        &Parameters::sub,
    &Parameters::speakerHigh, &Parameters::speakerLow, &Parameters::speed,
    &Parameters::output};

struct Channel {
    double bandMain[rows][columns]{};
    double bandDelta[rows][columns]{};
    double speakerHighMain[sections]{};
    double speakerHighDelta[sections]{};
    double speakerLowMain[sections]{};
    double speakerLowDelta[sections]{};
    double windowNew[columns]{};
    double windowMid[columns]{};
    double windowOld[columns]{};
    double windowSum[columns]{};
    double windowPhase[columns]{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    std::uint32_t noise = 0;
};

struct BlockValues {
    double overallScale;
    int stageCount;
    double highCutCoeff, lowCutCoeff, highCutLength, lowCutLength, outputGain;
};

inline double lowpassStep(double a, double x, double& main, double& delta) {
    delta = (1.0 - a) * delta + a * (x - main);
    const double y = a * x + (1.0 - a) * (main + a * delta);
    main = a * y + (1.0 - a) * (main + a * delta);
    return y;
}

inline std::uint32_t noiseStep(std::uint32_t& x) {
    x = x ^ (x << 13);
    x = x ^ (x >> 17);
    x = x ^ (x << 5);
    return x;
}

inline float ditherToFloat(double s, std::uint32_t& state) {
    const double rounded = static_cast<double>(static_cast<float>(s));
    int e = 0;
    std::frexp(rounded, &e);
    const std::uint32_t n = noiseStep(state);
    const double k = std::pow(2.0, static_cast<double>(e + 62));
    const double d = (static_cast<double>(n) - 2147483647.0) * 5.5e-36;
    const double t = s + k * d;
    return static_cast<float>(t);
}

class Engine {
public:
    Channel left, right;
    double bandGain[columns]{};
    double speedPrev = 0.0002;
    double speedTarget = 0.0002;
    // The production guards. Infinity leaves the first section's coefficient unbounded;
    // without the recovery at each block start, recover() applies it when called.
    double stageCoeffLimit = 1.5;
    bool recoverEachBlock = true;

    template <class Sample>
    void process(const Sample* const* inputs, Sample* const* outputs, int sampleFrames,
                 const Parameters& given, float sampleRate) {
        if (recoverEachBlock) recover();
        Parameters p = given;
        for (float Parameters::*field : parameterFields)
            if (!std::isfinite(p.*field)) p.*field = Parameters{}.*field;
        BlockValues b{};
        b.overallScale = static_cast<double>(sampleRate) * 2.2675736961451248e-05;
        const double passes = static_cast<double>(p.compression * p.compression) * 20.0;
        b.stageCount = passes >= 1.0 ? (passes >= rows ? rows : static_cast<int>(passes)) : 0;
        bandGain[0] = std::sqrt(static_cast<double>(p.presence) + static_cast<double>(p.presence));
        bandGain[2] = std::sqrt(static_cast<double>(p.high) + static_cast<double>(p.high));
        bandGain[4] = std::sqrt(static_cast<double>(p.mid) + static_cast<double>(p.mid));
        bandGain[6] = std::sqrt(static_cast<double>(p.low) + static_cast<double>(p.low));
        bandGain[8] = std::sqrt(static_cast<double>(p.sub) + static_cast<double>(p.sub));
        bandGain[1] = (bandGain[0] + bandGain[2]) * 0.5;
        bandGain[3] = (bandGain[2] + bandGain[4]) * 0.5;
        bandGain[5] = (bandGain[4] + bandGain[6]) * 0.5;
        bandGain[7] = (bandGain[6] + bandGain[8]) * 0.5;
        bandGain[9] = bandGain[8];
        b.highCutCoeff = std::pow(static_cast<double>(p.speakerHigh), b.overallScale);
        b.lowCutCoeff = std::pow(static_cast<double>(p.speakerLow), b.overallScale + 3.0);
        speedPrev = speedTarget;
        speedTarget = (std::pow(static_cast<double>(p.speed), 4.0) * 0.5 + 0.0002) / b.overallScale;
        if (speedTarget > 1.0) speedTarget = 1.0;
        b.outputGain = static_cast<double>(p.output);
        if (sampleFrames < 1) return;
        b.lowCutLength = b.lowCutCoeff * 32.0 + 3.0;
        b.highCutLength = b.highCutCoeff * 32.0 + 3.0;

        for (int k = 0; k < sampleFrames; ++k) {
            double xL = static_cast<double>(inputs[0][k]);
            double xR = static_cast<double>(inputs[1][k]);
            if (std::fabs(xL) < 1.18e-23) xL = static_cast<double>(left.noise) * 1.18e-17;
            if (std::fabs(xR) < 1.18e-23) xR = static_cast<double>(right.noise) * 1.18e-17;
            const double w = static_cast<double>(sampleFrames - 1 - k) / sampleFrames;
            const double sampleSpeed = (1.0 - w) * speedTarget + w * speedPrev;
            xL = voice(left, xL, b, sampleSpeed);
            xR = voice(right, xR, b, sampleSpeed);
            if constexpr (sizeof(Sample) == sizeof(float)) {
                const float oL = ditherToFloat(xL, left.noise);
                const float oR = ditherToFloat(xR, right.noise);
                outputs[0][k] = flush(oL);
                outputs[1][k] = flush(oR);
            } else {
                noiseStep(left.noise);
                noiseStep(right.noise);
                outputs[0][k] = flush(xL);
                outputs[1][k] = flush(xR);
            }
        }
    }

    // The recovery rule: a channel holding any infinity or NaN goes back to the memories
    // of a new instance (its noise state carries on), and a speed ramp that is no longer
    // finite restarts from its initial target.
    void recover() {
        recoverNonFinite(left);
        recoverNonFinite(right);
        if (!std::isfinite(speedTarget)) speedTarget = 0.0002;
    }

private:
    template <class Sample>
    static Sample flush(Sample s) {
        if (std::fpclassify(s) == FP_SUBNORMAL) return std::signbit(s) ? -Sample(0) : Sample(0);
        return s;
    }

    double voice(Channel& c, double x, const BlockValues& b, double sampleSpeed) {
        x = compressSample(c, x, b, sampleSpeed);
        x = saturate(x);
        x = lowCutChain(c, x, b);
        x = highCutChain(c, x, b);
        return x * b.outputGain;
    }

    double compressSample(Channel& c, double x, const BlockValues& b, double sampleSpeed) {
        double total = 0.0;
        if (b.stageCount <= 0) return x;
        for (int r = 0; r < b.stageCount; ++r) {
            double a = 0.9 / b.overallScale;
            if (a > stageCoeffLimit) a = stageCoeffLimit;
            double acc = 0.0;
            double y = 0.0;
            for (int k = 0; k < stages; ++k) {
                y = lowpassStep(a, x, c.bandMain[r][k], c.bandDelta[r][k]);
                const double accNew = (x - y) * bandGain[k] + acc;
                c.windowPhase[k] = c.windowPhase[k] + sampleSpeed;
                c.windowSum[k] = std::fabs(accNew) * sampleSpeed + c.windowSum[k];
                if (c.windowPhase[k] > 1.0) {
                    c.windowPhase[k] = c.windowPhase[k] - 1.0;
                    c.windowOld[k] = c.windowMid[k];
                    c.windowMid[k] = c.windowNew[k];
                    c.windowNew[k] = c.windowSum[k];
                    c.windowSum[k] = 0.0;
                }
                const double phi = c.windowPhase[k];
                const double o = c.windowOld[k];
                const double m = c.windowMid[k];
                const double n = c.windowNew[k];
                const double level = (((o * (1.0 - phi) + phi * m) * (1.0 - phi) + m) +
                                      (n * phi + (1.0 - phi) * m) * phi) *
                                     0.5;
                total = level + total;
                acc = (1.0 - std::fmin(total * 0.01, 1.0)) * accNew;
                x = y;
                a = a * 0.618033988749894;
            }
            x = y * bandGain[9] + acc;
        }
        return x;
    }

    static double saturate(double x) { return std::sin(x); }

    static double lowCutChain(Channel& c, double s, const BlockValues& b) {
        double r = s;
        if (b.lowCutLength > 0.0) {
            const double w = 1.0 / b.lowCutLength;
            double v = s;
            for (int i = 0; i < sections && b.lowCutLength > i; ++i) {
                const double y =
                    lowpassStep(b.lowCutCoeff, v, c.speakerLowMain[i], c.speakerLowDelta[i]);
                r = r - w * y;
                v = y;
            }
        }
        return r;
    }

    static double highCutChain(Channel& c, double u, const BlockValues& b) {
        double v = u;
        if (b.highCutLength > 0.0) {
            for (int i = 0; i < sections && b.highCutLength > i; ++i)
                v = lowpassStep(b.highCutCoeff, v, c.speakerHighMain[i], c.speakerHighDelta[i]);
        }
        return v;
    }

    template <class Array>
    static bool allFinite(const Array& values) {
        for (const auto& v : values) {
            if constexpr (std::is_array_v<std::remove_reference_t<decltype(v)>>) {
                if (!allFinite(v)) return false;
            } else if (!std::isfinite(v)) {
                return false;
            }
        }
        return true;
    }

    static void recoverNonFinite(Channel& c) {
        const bool finite =
            allFinite(c.bandMain) && allFinite(c.bandDelta) && allFinite(c.speakerHighMain) &&
            allFinite(c.speakerHighDelta) && allFinite(c.speakerLowMain) &&
            allFinite(c.speakerLowDelta) && allFinite(c.windowNew) && allFinite(c.windowMid) &&
            allFinite(c.windowOld) && allFinite(c.windowSum) && allFinite(c.windowPhase);
        if (finite) return;
        const std::uint32_t noise = c.noise;
        c = Channel{};
        c.noise = noise;
    }
};

}  // namespace quillon::reference
