// What the benchmarks feed the engines: the settings measured, a test signal, and one
// call to drive either engine through a block.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/reference_engine.h"
#include "tools/host/vst2_host.h"

namespace quillon::bench {

// Supplies the benchmark settings, a repeatable test signal and one interface that runs the
// production engine, the reference engine or the loaded plug-in module over the same blocks. A
// setting's parameters go to makeVoice, which hands them to the chosen engine at construction;
// Buffers::run then sends its loud or its silent input through that voice into its output buffers.
// A voice owns its engine for life, so successive blocks pass through the same engine object.
// makeVoice can return null for the plug-in, so check its result before the first run. The plug-in
// is told blockFrames as its block size, so its blocks must not be longer.
constexpr int blockFrames = 512;

struct Setting {
    std::string name;
    reference::Parameters parameters;
    // A voice takes only the parameters, so this flag has no effect on the engine itself; it is
    // for the caller, who chooses the input through the silent argument of Buffers::run.
    bool silenceAfterLoud;
};

inline std::vector<Setting> settings() {
    reference::Parameters defaults;
    reference::Parameters heaviest;
    // Speed stays at its default here, while the worst setting below raises it and leaves the
    // speaker controls at their defaults instead.
    heaviest.compression = heaviest.speakerHigh = heaviest.speakerLow = 1.0f;
    reference::Parameters fastest = defaults;
    fastest.speed = 1.0f;
    // Twenty passes with a window closing every second pass: the least that can run
    // side by side.
    reference::Parameters worst = defaults;
    worst.compression = worst.speed = 1.0f;
    return {{"defaults", defaults, false},
            {"heaviest", heaviest, false},
            {"speed1", fastest, false},
            {"worst", worst, false},
            {"silence", defaults, true}};
}

// The grid of "Compres" against "Speed", with the five tone controls at their defaults
// and at 1: named like c0.75-s0.6-t1 ("tdef" for the defaults).
inline std::vector<Setting> gridSettings() {
    // Two tone states by four compressions by six speeds make 48 settings. Speed varies fastest
    // and the tones slowest, so the first 24 entries have the tones at their defaults.
    std::vector<Setting> grid;
    const float compressions[] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float speeds[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    for (const bool tonesAtOne : {false, true}) {
        for (const float compression : compressions) {
            for (const float speed : speeds) {
                reference::Parameters p;
                p.compression = compression;
                p.speed = speed;
                if (tonesAtOne) p.presence = p.high = p.mid = p.low = p.sub = 1.0f;
                char name[32];
                // Two decimals keep 0.25 and 0.75 exact, while one is enough for the speeds. The
                // longest names, such as c0.25-s0.0-tdef, have 15 characters and fit the buffer.
                std::snprintf(name, sizeof name, "c%.2f-s%.1f-%s", static_cast<double>(compression),
                              static_cast<double>(speed), tonesAtOne ? "t1" : "tdef");
                grid.push_back({name, p, false});
            }
        }
    }
    return grid;
}

// A steady, busy signal: two partials and a little noise, about -6 dBFS.
inline void fillSignal(std::vector<double>& left, std::vector<double>& right, double amplitude) {
    unsigned noise = 12345u;
    for (std::size_t f = 0; f < left.size(); ++f) {
        // Unsigned arithmetic wraps on overflow, which this generator relies on.
        noise = noise * 1664525u + 1013904223u;
        // Dropping the low 8 bits of a 32-bit value leaves 0 to 16777215, so the quotient lies in
        // [0, 1) and n in [-0.01, 0.01). The noise is not scaled by amplitude: with amplitude 0 it
        // is still there.
        const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
        const double t = static_cast<double>(f);
        left[f] = amplitude * (0.4 * std::sin(t * 0.0313) + 0.1 * std::sin(t * 0.271)) + n;
        // Other frequencies and the opposite noise sign keep the two channels different, so
        // neither can stand in for the other. With amplitude 1 the peak stays within 0.5 + 0.01 =
        // 0.51.
        right[f] = amplitude * (0.4 * std::sin(t * 0.0291) + 0.1 * std::sin(t * 0.313)) - n;
    }
}

// Either engine behind one interface, so both run the same loop.
class Voice {
public:
    // makeVoice hands voices out as pointers to this base, so deleting one needs a virtual
    // destructor to release the engine it owns.
    virtual ~Voice() = default;
    virtual void run(const float* const* in, float* const* out, int frames, float rate) = 0;
    virtual void run(const double* const* in, double* const* out, int frames, float rate) = 0;
};

class ProductionVoice final : public Voice {
public:
    ProductionVoice(const reference::Parameters& p, LaneSet lanes)
        : engine_(std::make_unique<Engine>(lanes)) {
        // The position in this array is the parameter index, so the order must match the parameter
        // table and the array must hold paramCount entries. PluginVoice repeats the same list;
        // change both together.
        const float values[] = {p.compression, p.presence,    p.high,       p.mid,   p.low,
                                p.sub,         p.speakerHigh, p.speakerLow, p.speed, p.output};
        for (std::size_t i = 0; i < paramCount; ++i) engine_->setParameter(i, values[i]);
    }
    void run(const float* const* in, float* const* out, int frames, float rate) override {
        engine_->processReplacing(in, out, frames, rate);
    }
    void run(const double* const* in, double* const* out, int frames, float rate) override {
        engine_->processDoubleReplacing(in, out, frames, rate);
    }

private:
    std::unique_ptr<Engine> engine_;
};

class LiteralVoice final : public Voice {
public:
    // Keeps its own copy of the parameters, because the reference engine takes them with each
    // block instead of storing them through a setter.
    explicit LiteralVoice(const reference::Parameters& p)
        : engine_(std::make_unique<reference::Engine>()), parameters_(p) {
        // Fixed seeds, different for left and right, give each new voice the same starting noise
        // state, so its runs are repeatable.
        engine_->left.noise = 4294950000u;
        engine_->right.noise = 4294960000u;
    }
    void run(const float* const* in, float* const* out, int frames, float rate) override {
        engine_->process(in, out, frames, parameters_, rate);
    }
    void run(const double* const* in, double* const* out, int frames, float rate) override {
        engine_->process(in, out, frames, parameters_, rate);
    }

private:
    std::unique_ptr<reference::Engine> engine_;
    reference::Parameters parameters_;
};

// The built plug-in module, loaded and driven through its AEffect as a host does.
class PluginVoice final : public Voice {
public:
    // A failed load or creation leaves instance_ null and drops the error text. loaded() tells the
    // caller, and run must not be called then, since prepare dereferences the instance.
    explicit PluginVoice(const reference::Parameters& p) {
        std::string error;
        auto module = host::Module::load(QUILLON_MODULE_PATH, error);
        if (module) instance_ = host::Instance::create(module, error);
        if (!instance_) return;
        instance_->open();
        // Given before the effect is switched on by setMains, since a VST2 host announces the
        // block size while the effect is suspended.
        instance_->setBlockSize(blockFrames);
        instance_->setMains(true);
        const float values[] = {p.compression, p.presence,    p.high,       p.mid,   p.low,
                                p.sub,         p.speakerHigh, p.speakerLow, p.speed, p.output};
        for (std::size_t i = 0; i < paramCount; ++i)
            instance_->setParameter(static_cast<VstInt32>(i), values[i]);
    }
    bool loaded() const { return instance_ != nullptr; }
    void run(const float* const* in, float* const* out, int frames, float rate) override {
        AEffect* e = prepare(rate);
        // The VST2 entry points take pointers without const, so the const of the input has to be
        // cast away to match their signature.
        e->processReplacing(e, const_cast<float**>(in), const_cast<float**>(out), frames);
    }
    void run(const double* const* in, double* const* out, int frames, float rate) override {
        AEffect* e = prepare(rate);
        e->processDoubleReplacing(e, const_cast<double**>(in), const_cast<double**>(out), frames);
    }

private:
    AEffect* prepare(float rate) {
        // The rate goes to the plug-in only when it changes, which spares a dispatcher call per
        // block. rate_ starts at 0, so the first run at a real rate always sends it.
        if (rate != rate_) {
            instance_->setSampleRate(rate);
            rate_ = rate;
        }
        return instance_->effect();
    }
    std::unique_ptr<host::Instance> instance_;
    float rate_ = 0.0f;
};

enum class Kind { production, literal, plugin };

// lanes: the widest lane set the production engine may take (the plug-in takes the widest
// the processor runs, as in a host).
inline std::unique_ptr<Voice> makeVoice(Kind kind, const reference::Parameters& p,
                                        LaneSet lanes = LaneSet::avx512) {
    switch (kind) {
    case Kind::literal: return std::make_unique<LiteralVoice>(p);
    case Kind::plugin: {
        auto v = std::make_unique<PluginVoice>(p);
        // Turns a half-built voice into null, so a caller that checks the pointer cannot run a
        // plug-in that did not load.
        if (!v->loaded()) return nullptr;
        return v;
    }
    // Leaves the switch for the return below, which also gives the function a result on the path
    // after the switch. Only this kind uses lanes.
    case Kind::production: break;
    }
    return std::make_unique<ProductionVoice>(p, lanes);
}

// Input and output blocks of one sample type; the loud and the silent input.
template <class Sample>
struct Buffers {
    std::vector<Sample> loudL, loudR, silentL, silentR, outL, outR;
    // Sizing the vectors zero-fills them, and that is what makes silentL and silentR silent;
    // nothing may write to them later.
    explicit Buffers(int frames)
        : loudL(frames),
          loudR(frames),
          silentL(frames),
          silentR(frames),
          outL(frames),
          outR(frames) {
        std::vector<double> l(frames), r(frames);
        fillSignal(l, r, 1.0);
        for (int f = 0; f < frames; ++f) {
            // The signal is computed in double and converted here, so the float and double buffers
            // hold the same signal up to rounding.
            loudL[f] = static_cast<Sample>(l[f]);
            loudR[f] = static_cast<Sample>(r[f]);
        }
    }
    void run(Voice& v, bool silent, float rate) {
        const Sample* in[] = {silent ? silentL.data() : loudL.data(),
                              silent ? silentR.data() : loudR.data()};
        Sample* out[] = {outL.data(), outR.data()};
        // The frame count is the full buffer length, so each call processes the whole block and
        // overwrites the output of the call before. Calls repeat the same input block; the signal
        // does not continue across them.
        v.run(in, out, static_cast<int>(outL.size()), rate);
    }
};

}  // namespace quillon::bench
