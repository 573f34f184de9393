// quillon-jack as a user runs it, against a JACK server each test starts for itself: the
// built program as a process, fed by the tests' own player and recorded by their recorder.
// What it records must be the engine's output for the same blocks and settings, bit for
// bit; controllers, lines on standard input, signals and the server going away do what the
// manual says; every failure is a clear message and a non-zero code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "description/preset_files.h"
#include "description/presets.h"
#include "formats/common/instance.h"
#include "tests/jack/jack_test.h"
#include "tests/jack/test_clients.h"
#include "tests/support/bits.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
using namespace quillon::test;

// Sines and noise from a fixed seed, with a stretch of exact silence, as the renderer's
// tests feed the engine.
std::vector<float> testSignal(std::size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    std::vector<float> signal(frames);
    for (std::size_t k = 0; k < frames; ++k) {
        const bool silent = k > frames / 2 && k < frames / 2 + 700;
        const double tone = 0.5 * std::sin(0.013 * static_cast<double>(k) * (seed % 3 + 1));
        signal[k] = silent ? 0.0f : static_cast<float>(tone) + noise(random);
    }
    return signal;
}

// Whether done() came true within limit, looked at every millisecond.
template <class Done>
bool waitUntil(Done&& done, std::chrono::milliseconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::vector<unsigned char> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

using QuillonJackTest = JackTest;

// The engine's blocks as quillon-jack must have run them: silence from its first period
// until the player starts, then the signal, each controller message applied before the
// block of the period it arrived in.
class Reference {
public:
    Reference(unsigned seed, const std::vector<std::pair<std::size_t, float>>& settings) {
        std::srand(seed);
        instance_ = std::make_unique<Instance>();
        instance_->setSampleRate(static_cast<double>(serverRate));
        for (const auto& [index, value] : settings) instance_->setValue(index, value);
    }

    void run(const float* left, const float* right, jack_nframes_t frames) {
        inL_.assign(left, left + frames);
        inR_.assign(right, right + frames);
        outL_.assign(frames, 0.0f);
        outR_.assign(frames, 0.0f);
        const float* in[2] = {inL_.data(), inR_.data()};
        float* out[2] = {outL_.data(), outR_.data()};
        instance_->process<float>(in, out, static_cast<std::int32_t>(frames));
    }
    bool outputIs(const float* left, const float* right) const {
        return std::memcmp(outL_.data(), left, outL_.size() * sizeof(float)) == 0 &&
               std::memcmp(outR_.data(), right, outR_.size() * sizeof(float)) == 0;
    }
    Instance& instance() { return *instance_; }
    const std::vector<float>& left() const { return outL_; }
    const std::vector<float>& right() const { return outR_; }

private:
    std::unique_ptr<Instance> instance_;
    std::vector<float> inL_, inR_, outL_, outR_;
};

// The controllers the test maps, and what a message on each does to the engine.
struct Mapped {
    int controller;
    std::size_t index;
};

// Checks the recording against the engine: finds, among the engine's blocks of silence,
// the one the recorder took just before the signal came out (quillon-jack ran an unknown
// number of them before the recorder was armed), then compares every block after it.
void expectEngineOutput(const Recording& rec, jack_nframes_t signalOut, Reference& reference,
                        const std::vector<float>& left, const std::vector<float>& right,
                        const std::vector<ScheduledMidi>& midi, const std::vector<Mapped>& mapped) {
    // Each period's frame time follows the last one's by its size (when the period's size
    // changes, jackd's clock moves by the new size once): a gap is a period missed.
    for (std::size_t b = 1; b < rec.times.size(); ++b)
        ASSERT_EQ(rec.times[b] - rec.times[b - 1],
                  rec.sizes[b] == rec.sizes[b - 1] ? rec.sizes[b - 1] : rec.sizes[b])
            << "the recorder missed a period (an xrun) before block " << b;
    std::size_t first = 0;
    std::size_t offset = 0;  // of block first in the recorded samples
    while (first < rec.times.size() && rec.times[first] != signalOut) offset += rec.sizes[first++];
    ASSERT_LT(first, rec.times.size()) << "the signal's first frame was not recorded";
    ASSERT_GE(first, 1u) << "no period of silence was recorded before the signal";
    const std::size_t before = offset - rec.sizes[first - 1];
    const std::vector<float> silence(serverPeriod, 0.0f);
    std::size_t silentBlocks = 0;
    constexpr std::size_t mostSilentBlocks = 100000;  // over 8 minutes of periods
    do {
        reference.run(silence.data(), silence.data(), serverPeriod);
        ++silentBlocks;
    } while (!reference.outputIs(&rec.left[before], &rec.right[before]) &&
             silentBlocks < mostSilentBlocks);
    ASSERT_LT(silentBlocks, mostSilentBlocks)
        << "no block of the engine's on silence is the block recorded before the signal";

    std::vector<float> l, r;
    std::size_t at = 0;  // the signal's frame
    for (std::size_t b = first; b < rec.times.size(); ++b) {
        const jack_nframes_t frames = rec.sizes[b];
        l.assign(frames, 0.0f);
        r.assign(frames, 0.0f);
        for (std::size_t k = 0; k < frames && at + k < left.size(); ++k) {
            l[k] = left[at + k];
            r[k] = right[at + k];
        }
        for (const ScheduledMidi& m : midi)
            if (m.frame >= at && m.frame < at + frames)
                for (const Mapped& map : mapped)
                    if (map.controller == m.bytes[1])
                        reference.instance().setValue(map.index, m.bytes[2] / 127.0f);
        reference.run(l.data(), r.data(), frames);
        const std::vector<float> gotL(
            rec.left.begin() + static_cast<std::ptrdiff_t>(offset),
            rec.left.begin() + static_cast<std::ptrdiff_t>(offset + frames));
        const std::vector<float> gotR(
            rec.right.begin() + static_cast<std::ptrdiff_t>(offset),
            rec.right.begin() + static_cast<std::ptrdiff_t>(offset + frames));
        const std::string what = "block " + std::to_string(b - first) + " of the signal (" +
                                 std::to_string(frames) + " frames from frame " +
                                 std::to_string(at) + ")";
        ASSERT_TRUE(sameBits(gotL, reference.left(), (what + ", left").c_str()));
        ASSERT_TRUE(sameBits(gotR, reference.right(), (what + ", right").c_str()));
        offset += frames;
        at += frames;
    }
}

// ---- The recording is the engine's output, bit for bit ----

// Telephone with Output at 0.7; a controller on channel 1 and one on channel 4 change
// Compres and Output while it plays, one unmapped controller changes nothing, and the server
// halves its period halfway: every block must still be the engine's.
TEST_F(QuillonJackTest, RecordingIsTheEngineWithControllersAndAPeriodChange) {
    constexpr unsigned seed = 7;
    constexpr std::size_t signalFrames = 48000;
    const std::vector<float> left = testSignal(signalFrames, 1);
    const std::vector<float> right = testSignal(signalFrames, 2);
    const std::vector<ScheduledMidi> midi = {
        {40 * serverPeriod, controlChange(74, 127)},       // Compres to 1, any channel
        {50 * serverPeriod + 17, controlChange(75, 0)},    // mapped to nothing
        {60 * serverPeriod + 255, {0xB3, 7, 64}},          // Output, channel 4
        {130 * serverPeriod + 3, controlChange(74, 100)},  // after the period is halved
    };
    const std::vector<Mapped> mapped = {{74, 0}, {7, 9}};

    std::vector<std::pair<std::size_t, float>> settings;
    const Preset& telephone = *preset(choosePreset("Telephone"));
    for (std::size_t i = 0; i < paramCount; ++i) settings.emplace_back(i, telephone.values[i]);
    settings.emplace_back(9, 0.7f);

    // A period missed by any client (an xrun: the machine too busy to keep time) spoils the
    // recording without a fault of quillon-jack's: then the run is made again, on a new
    // server, twice at most.
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        Player player(*server_, left, right, midi);
        Recorder recorder(*server_, 3 * signalFrames);
        ASSERT_TRUE(player.ok() && recorder.ok());
        const fs::path state = dir_ / "end.state";
        std::unique_ptr<Process> jack =
            startRunning({"--name",         "quillon",
                          "--preset",       "telephone",
                          "--param",        "Output=0.7",
                          "--seed",         std::to_string(seed),
                          "--cc",           "74=Compres",
                          "--cc",           "7=output",
                          "--connect-in",   "player:out_left,player:out_right",
                          "--connect-out",  "recorder:in_left,recorder:in_right",
                          "--connect-midi", "player:midi_out",
                          "--state-out",    state.string(),
                          "--status",       "0"});

        recorder.arm();
        ASSERT_TRUE(waitUntil([&] { return recorder.frames() >= 4 * serverPeriod; }));
        player.arm();
        ASSERT_TRUE(waitUntil([&] { return player.played() >= 100 * serverPeriod; }));
        ASSERT_EQ(jack_set_buffer_size(player.client(), serverPeriod / 2), 0);
        ASSERT_TRUE(waitUntil([&] { return player.played() >= signalFrames + 4 * serverPeriod; }));
        if (player.xruns() > 0 && attempt < attempts) {
            std::fprintf(stderr, "%d xruns: the run is made again\n", player.xruns());
            jack->signal(SIGTERM);
            EXPECT_EQ(jack->wait(), 0) << jack->err();
            server_ = std::make_unique<JackServer>(serverRate, serverPeriod);
            ASSERT_TRUE(server_->ready()) << server_->log();
            continue;
        }

        Reference reference(seed, settings);
        expectEngineOutput(recorder.recording(), player.startTime() + recorder.latency(), reference,
                           left, right, midi, mapped);
        // The last controller values are what get shows, and what the state file keeps.
        EXPECT_EQ(jack->ask("get Compres"), "  0  Compres   0.78740156   0.787401\n");
        EXPECT_EQ(jack->ask("get 9"), "  9  Output    0.503937     0.503937\n");
        jack->signal(SIGTERM);
        EXPECT_EQ(jack->wait(), 0) << jack->err();
        unsigned char expected[stateSize];
        reference.instance().saveState(expected);
        EXPECT_EQ(fileBytes(state), std::vector<unsigned char>(expected, expected + stateSize));
        break;
    }
}

// ---- As a user starts it ----

// The dummy driver's capture and playback ports stand in for a sound card's.
TEST_F(QuillonJackTest, AutoConnectJoinsTheFirstPhysicalPortsAndReportsItsState) {
    std::unique_ptr<Process> jack =
        startRunning({"--preset", "Telephone", "--auto-connect", "--status", "1"});
    EXPECT_NE(jack->err().find("running as quillon at 48000 Hz, 256 frames a period; "
                               "system:capture_1,system:capture_2 -> quillon -> "
                               "system:playback_1,system:playback_2; no physical MIDI port"),
              std::string::npos)
        << jack->err();
    jack_client_t* probe = server_->open("probe");
    ASSERT_NE(probe, nullptr);
    for (const auto& [from, to] : {std::pair{"system:capture_1", "quillon:in_left"},
                                   {"system:capture_2", "quillon:in_right"},
                                   {"quillon:out_left", "system:playback_1"},
                                   {"quillon:out_right", "system:playback_2"}})
        EXPECT_TRUE(jack_port_connected_to(jack_port_by_name(probe, from), to))
            << from << " -> " << to;
    jack_client_close(probe);
    EXPECT_NE(jack->waitForErr("48000 Hz, 256 frames, DSP load "), std::string::npos)
        << jack->err();
    EXPECT_EQ(jack->ask("get Compres"), "  0  Compres   0.5          0.500000\n");
    jack->signal(SIGINT);
    EXPECT_EQ(jack->wait(), 0) << jack->err();
}

// ---- Lines on standard input, signals, and the server going away ----

TEST_F(QuillonJackTest, BadLinesAreRefusedAndChangeNothing) {
    const fs::path out = dir_ / "out.state";
    std::unique_ptr<Process> jack =
        startRunning({"--preset", "Slow Swell", "--state-out", out.string(), "--status", "0"});
    const std::string before = jack->ask("get", paramCount);
    ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), paramCount) << before;
    const struct {
        std::string line;
        const char* message;
    } refused[] = {
        {"set Compres 1.5", "error: set Compres: \"1.5\" is outside 0..1\n"},
        {"set Compres nan", "error: set Compres: \"nan\" is not a number\n"},
        {"set Volume 0.5", "error: set: no parameter \"Volume\" (Compres, "},
        {"set Compres", "error: set needs PARAM VALUE, e.g. set Compres 0.8\n"},
        {"get 10", "error: get: no parameter \"10\""},
        {"preset Nope", "error: preset: no preset \"Nope\" (Default, "},
        {"preset 0", "error: preset: no preset \"0\""},
        {"save", "error: save needs a file name\n"},
        {"save " + (dir_ / "no-such-folder" / "x").string(), "error: save: cannot write "},
        {"frobnicate 1",
         "error: unknown command \"frobnicate\" (set, get, preset, save, help, quit)\n"},
        {std::string(5000, 'x'), "error: a line of more than 4096 characters\n"},
    };
    for (const auto& c : refused) {
        const std::string answer = jack->ask(c.line);
        EXPECT_EQ(answer.compare(0, std::strlen(c.message), c.message), 0)
            << c.line.substr(0, 40) << " was answered " << answer;
    }
    EXPECT_EQ(jack->ask("get", paramCount), before) << "a refused line changed a value";
    EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));

    // Good lines, with blanks where people type them; a preset's name may hold blanks.
    EXPECT_EQ(jack->ask("  set  high 0.25 "), "  2  High      0.25         0.250000\n");
    EXPECT_EQ(jack->ask("preset   mix bus glue"), "preset 3 Mix Bus Glue\n");
    EXPECT_EQ(jack->ask("# a comment, unanswered\nset 9 0.5"),
              "  9  Output    0.5          0.500000\n");
    const fs::path saved = dir_ / "saved state";
    EXPECT_EQ(jack->ask("save " + saved.string()), "saved " + saved.string() + "\n");
    float values[paramCount];
    std::memcpy(values, preset(choosePreset("Mix Bus Glue"))->values, sizeof values);
    values[9] = 0.5f;
    unsigned char expected[stateSize];
    writeStateValues(values, expected);
    EXPECT_EQ(fileBytes(saved), std::vector<unsigned char>(expected, expected + stateSize));

    // SIGUSR1 writes --state-out and goes on; quit ends, writing it again.
    jack->signal(SIGUSR1);
    EXPECT_NE(jack->waitForErr("state written to " + out.string()), std::string::npos);
    EXPECT_EQ(fileBytes(out), fileBytes(saved));
    EXPECT_EQ(jack->ask("set Sub 1"), "  5  Sub       1            1.000000\n");
    jack->send("quit");
    EXPECT_EQ(jack->wait(), 0) << jack->err();
    values[5] = 1.0f;
    writeStateValues(values, expected);
    EXPECT_EQ(fileBytes(out), std::vector<unsigned char>(expected, expected + stateSize));
}

TEST_F(QuillonJackTest, TheServerGoingAwayEndsItWithItsStateWritten) {
    const fs::path out = dir_ / "out.state";
    std::unique_ptr<Process> jack = startRunning({"--state-out", out.string(), "--status", "0"});
    EXPECT_EQ(jack->ask("set Compres 0.9"), "  0  Compres   0.9          0.899999\n");
    server_->stop();
    EXPECT_EQ(jack->wait(), 3) << jack->err();
    EXPECT_NE(jack->err().find("quillon-jack: the JACK server went away"), std::string::npos)
        << jack->err();
    const std::vector<unsigned char> state = fileBytes(out);
    ASSERT_EQ(state.size(), stateSize);
    float compres = 0;
    std::memcpy(&compres, state.data(), sizeof compres);
    EXPECT_EQ(compres, 0.9f);
}

// ---- Refusals: each a clear message and its code, before anything runs ----

TEST_F(QuillonJackTest, PortsThatDoNotExistOrDoNotFitAreRefused) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--connect-in", "system:capture_1,system:capture_9"},
         "--connect-in: no port \"system:capture_9\" (ports that send audio: system:capture_1, "
         "system:capture_2)"},
        {{"--connect-out", "system:capture_1,system:capture_2"},
         "--connect-out: \"system:capture_1\" does not take audio (ports that take audio: "
         "system:playback_1, system:playback_2)"},
        {{"--connect-midi", "system:capture_1"},
         "--connect-midi: \"system:capture_1\" does not send MIDI (ports that send MIDI: none)"},
        {{"--connect-in", "nobody:out,nobody:out"}, "--connect-in: no port \"nobody:out\""},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Process> jack = start(c.args);
        EXPECT_EQ(jack->wait(), 2) << c.args[1];
        EXPECT_NE(jack->err().find(c.message), std::string::npos) << jack->err();
    }
}

TEST(QuillonJackRefusals, NoServerABadControllerOrABadStateFile) {
    const ScratchFolder dir("quillon-jack-refusals");
    std::ofstream(dir / "short.state") << "0123456789";
    const std::string unused = "quillon-test-none-" + std::to_string(getpid());
    const struct {
        std::vector<std::string> args;
        int code;
        std::vector<const char*> messages;
    } cases[] = {
        {{"--server", unused},
         2,
         {"no JACK server \"",
          "\" is running: start one (jackd -d alsa, or qjackctl), or run under "
          "PipeWire as pw-jack quillon-jack\n"}},
        {{"--cc", "128=Compres"}, 1, {"--cc 128=Compres: a whole number from 0 to 127"}},
        {{"--cc", "7=Volume"}, 1, {"--cc 7=Volume: no parameter \"Volume\" (Compres, "}},
        {{"--cc", "7"}, 1, {"--cc: \"7\" is not NUMBER=PARAM"}},
        {{"--cc", "x=Sub"}, 1, {"--cc x=Sub: a whole number from 0 to 127 (not \"x\")"}},
        {{"--cc", "7=Sub", "--cc", "7=Low"}, 1, {"--cc: controller 7 is mapped twice"}},
        {{"--state-in", (dir / "short.state").string()},
         1,
         {"short.state: neither a state (40 bytes; this file holds 10) nor a VST3 or .fxp preset"}},
        {{"--state-in", (dir / "missing").string()}, 1, {"missing: No such file or directory"}},
    };
    for (const auto& c : cases) {
        Process jack(QUILLON_JACK_PATH, c.args);
        EXPECT_EQ(jack.wait(), c.code) << c.args[1];
        for (const char* message : c.messages)
            EXPECT_NE(jack.err().find(message), std::string::npos) << jack.err();
        EXPECT_EQ(jack.err().find("libjack"), std::string::npos) << jack.err();
    }
}

// A preset file of the VST formats gives its settings, as a state file does.
TEST(QuillonJackStateFiles, PresetFilesOfTheVstFormatsLoad) {
    const ScratchFolder dir("quillon-jack-presets");
    const Preset& swell = *preset(choosePreset("Slow Swell"));
    std::vector<unsigned char> fxp(fxpPresetSize), vst3(vst3PresetSize);
    writeFxpPreset(swell.values, swell.name, fxp.data());
    writeVst3Preset(swell.values, vst3.data());
    std::ofstream(dir / "swell.fxp", std::ios::binary)
        .write(reinterpret_cast<const char*>(fxp.data()), static_cast<std::streamsize>(fxp.size()));
    std::ofstream(dir / "swell.vstpreset", std::ios::binary)
        .write(reinterpret_cast<const char*>(vst3.data()),
               static_cast<std::streamsize>(vst3.size()));
    Process listed(QUILLON_JACK_PATH, {"--list-params", "--preset", "slow swell"});
    ASSERT_EQ(listed.wait(), 0);
    for (const char* file : {"swell.fxp", "swell.vstpreset"}) {
        Process jack(QUILLON_JACK_PATH, {"--list-params", "--state-in", (dir / file).string()});
        EXPECT_EQ(jack.wait(), 0) << jack.err();
        EXPECT_EQ(jack.out(), listed.out()) << file;
    }
}

}  // namespace
