// What the conformance suite asks of a format: instances of the built plug-in, loaded through
// the format's entry point and driven only through the format's own calls, as its hosts drive
// them. Each format implements this once (tests/<format>/<format>_adapter.cpp), translating
// these calls into its own; the suite, written once, does the rest.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quillon::conformance {

// The longest block the suite runs; adapters announce it to the plug-in where the format
// asks for a maximum.
inline constexpr std::uint32_t maxBlock = 8192;

// What the format offers beyond 32-bit blocks and parameter values.
struct Format {
    const char* name;
    bool doubles;          // a 64-bit path beside the 32-bit one
    bool state;            // saves and loads the 40 state bytes
    bool saysRefused;      // a refused state load answers so (VST 2.4's effSetChunk answers 0
                           // either way)
    bool runsWithoutRate;  // processes before the host names a rate, at 44100 Hz
};
extern const Format format;

// One instance. Unless a call says otherwise it comes from the thread a host of the format
// uses for it; a call marked "allocates nothing" keeps the host side free of allocations too,
// so the allocation counter sees only the plug-in's.
class Plugin {
public:
    virtual ~Plugin() = default;

    // [main thread] Ready to process, as a host prepares playback; deactivate undoes it.
    // The engine keeps its memories across the two.
    virtual void activate() = 0;
    virtual void deactivate() = 0;

    // [audio thread, between blocks] The value the next block runs with, through the format's
    // parameter path: index may lie outside 0..9, value outside 0..1. Allocates nothing.
    virtual void setValue(std::size_t index, float value) = 0;
    // [audio thread] One block: in and out name two channels of frames samples each; in may
    // be out, or out crossed. A failure says how the format refused or mis-answered it.
    // Allocates nothing.
    virtual ::testing::AssertionResult process(float* const* in, float* const* out,
                                               std::uint32_t frames) = 0;
    virtual ::testing::AssertionResult process(double* const* in, double* const* out,
                                               std::uint32_t frames);
    // [audio thread] The format's other legal forms of a block (no input bus...), with
    // whatever buffers out holds; for the allocation count, their output is not compared.
    virtual void processOtherForms(float* const* /*out*/, std::uint32_t /*frames*/) {}
    // [audio thread] What the audio thread may call between blocks besides (a reset...).
    virtual void betweenBlocks(std::mt19937& /*random*/) {}
    // [audio thread] Processing stops (CLAP's stop_processing); the next block restarts it.
    virtual void stopProcessing() {}

    // [main thread] The state written in pieces of at most piece bytes per stream call into
    // out (room for capacity bytes): the bytes written, 0 when it failed. Allocates nothing.
    virtual std::size_t saveState(unsigned char* out, std::size_t capacity, std::size_t piece);
    // [main thread] Loads size bytes, handed over in pieces of at most piece bytes; false when
    // the format says it refused them. Allocates nothing.
    virtual bool loadState(const unsigned char* data, std::size_t size, std::size_t piece);
    // The format's own broken deliveries of a state (a null stream, a read that fails...),
    // named; loadBrokenState(i) delivers the i-th and returns the format's answer.
    virtual std::vector<std::string> brokenStates() const { return {}; }
    virtual bool loadBrokenState(std::size_t /*which*/) { return false; }

    // [main thread] One round of what a host asks beside processing (values, their texts);
    // false when an answer is wrong. Allocates nothing.
    virtual bool hostQueries() { return true; }
    // The threads a host of this format may run beside the audio thread, and one round of
    // the calls the thread-th of them makes; false when an answer is wrong.
    virtual std::size_t sideThreads() const { return 1; }
    virtual bool sideThreadCalls(std::size_t thread, std::mt19937& random) = 0;
};

// For a format with both sample types: a block of either is Derived's run<Sample>.
template <class Derived>
class BothSampleTypes : public Plugin {
public:
    ::testing::AssertionResult process(float* const* in, float* const* out,
                                       std::uint32_t frames) override {
        return static_cast<Derived*>(this)->run(in, out, frames);
    }
    ::testing::AssertionResult process(double* const* in, double* const* out,
                                       std::uint32_t frames) override {
        return static_cast<Derived*>(this)->run(in, out, frames);
    }
};

// What each format's adapter defines besides format and its Plugin.
// A new instance made through the format's entry point, to run at rate, or without a rate
// where the format allows it; null with error set when it cannot be made.
std::unique_ptr<Plugin> makePlugin(std::optional<double> rate, std::string& error);
// One instance made straight through the module's entry and destroyed again, with nothing of
// the host's own allocating in create: the allocation counter's proof that it sees what the
// module allocates. directCreation loads the module and prepares what create needs.
struct DirectCreation {
    void* (*create)();
    void (*destroy)(void* made);
};
DirectCreation directCreation();
// An address inside the loaded module (to count its heap calls where those go through an
// import table).
const void* moduleAddress();

// For the suite: makePlugin right after std::srand(seed) (the engine draws its noise seeds
// from rand() when it is made); null, with a test failure, when it cannot be made.
std::unique_ptr<Plugin> create(unsigned seed, std::optional<double> rate);

}  // namespace quillon::conformance
