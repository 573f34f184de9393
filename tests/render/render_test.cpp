// quillon-render end to end: the built binary run as a process on small generated
// files. Its output is checked bit for bit against the engine driven directly over the
// same blocks, and every failure must exit non-zero with its reason and leave no file.
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tools/render/block_sizes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quillon::render::BlockSizes;

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Interleaved audio as a test builds it or reads it back.
template <class Sample>
struct Audio {
    int rate = 48000;
    int channels = 2;
    std::vector<Sample> samples;
    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / channels; }
};

void writeAudio(const fs::path& path, const Audio<float>& audio,
                int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(sf_writef_float(file, audio.samples.data(), audio.frames()), audio.frames());
    sf_close(file);
}

template <class Sample>
Audio<Sample> readAudio(const fs::path& path, int* format = nullptr) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Audio<Sample> audio;
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return audio;
    }
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    if constexpr (sizeof(Sample) == sizeof(float))
        EXPECT_EQ(sf_readf_float(file, audio.samples.data(), info.frames), info.frames);
    else if constexpr (sizeof(Sample) == sizeof(double))
        EXPECT_EQ(sf_readf_double(file, audio.samples.data(), info.frames), info.frames);
    else
        EXPECT_EQ(sf_readf_short(file, audio.samples.data(), info.frames), info.frames);
    if (format != nullptr) *format = info.format;
    sf_close(file);
    return audio;
}

// Sines plus noise from a fixed seed, with a stretch of exact silence in the middle so
// the engine's silence guard runs too.
Audio<float> testSignal(std::int64_t frames, int channels, unsigned seed = 1234) {
    Audio<float> audio;
    audio.channels = channels;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (std::int64_t k = 0; k < frames; ++k) {
        const bool silent = k > frames / 2 && k < frames / 2 + 150;
        for (int c = 0; c < channels; ++c) {
            const double tone = 0.5 * std::sin(0.01 * static_cast<double>(k) * (c + 1));
            audio.samples.push_back(silent ? 0.0f : static_cast<float>(tone) + noise(random));
        }
    }
    return audio;
}

// Bit-for-bit equality, reporting the first differing sample.
template <class Sample>
void expectSameBits(const std::vector<Sample>& actual, const std::vector<Sample>& expected,
                    const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (std::memcmp(&actual[i], &expected[i], sizeof(Sample)) != 0) {
            ADD_FAILURE() << what << ": sample " << i << " is " << actual[i] << ", expected "
                          << expected[i];
            return;
        }
}

struct ParamValue {
    std::size_t index;
    float value;
};

// The engine over exactly the blocks the renderer uses: srand(seed) before construction,
// a mono input fed to both channels.
template <class Sample>
std::vector<Sample> engineRender(const Audio<float>& in, unsigned seed,
                                 const std::vector<ParamValue>& params, BlockSizes sizes) {
    std::srand(seed);
    quillon::Engine engine;
    for (const ParamValue& p : params) engine.setParameter(p.index, p.value);
    const std::int64_t frames = in.frames();
    std::vector<Sample> out;
    std::vector<Sample> l, r, outL, outR;
    for (std::int64_t done = 0; done < frames;) {
        const std::int32_t n = sizes.next(frames - done);
        l.assign(static_cast<std::size_t>(n), 0);
        r.assign(static_cast<std::size_t>(n), 0);
        outL.assign(static_cast<std::size_t>(n), 0);
        outR.assign(static_cast<std::size_t>(n), 0);
        for (std::int32_t k = 0; k < n; ++k) {
            const std::size_t frame = static_cast<std::size_t>(done + k);
            l[k] = static_cast<Sample>(in.samples[frame * in.channels]);
            r[k] = static_cast<Sample>(in.samples[frame * in.channels + in.channels - 1]);
        }
        const Sample* inputs[2] = {l.data(), r.data()};
        Sample* outputs[2] = {outL.data(), outR.data()};
        if constexpr (sizeof(Sample) == sizeof(float))
            engine.processReplacing(inputs, outputs, n, static_cast<float>(in.rate));
        else
            engine.processDoubleReplacing(inputs, outputs, n, static_cast<float>(in.rate));
        for (std::int32_t k = 0; k < n; ++k) {
            out.push_back(outL[k]);
            out.push_back(outR[k]);
        }
        done += n;
    }
    return out;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quillon-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name) const { return dir_ / name; }

    // Runs quillon-render with `args`; stdout and stderr are captured through files
    // outside the work folder, so the folder holds only what the renderer leaves.
    Result render(const std::vector<std::string>& args) const { return spawn(RENDER_PATH, args); }

    // Runs a shell command line with $R set to the renderer, for pipes and redirections.
    Result shell(const std::string& command) const {
        return spawn("/bin/sh", {"-c", "R='" RENDER_PATH "'; cd '" + dir_.string() + "' && " + command});
    }

    Result spawn(const char* program, const std::vector<std::string>& args) const {
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string outPath = dir_.string() + ".stdout";
        const std::string errPath = dir_.string() + ".stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Result run;
        const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << program;
            return run;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = slurp(outPath);
        run.err = slurp(errPath);
        fs::remove(outPath);
        fs::remove(errPath);
        return run;
    }

    // Renders and expects success, returning what was written.
    template <class Sample = float>
    Audio<Sample> renderOk(const std::vector<std::string>& args, const std::string& out) const {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-o", file(out).string(), "-q"});
        const Result run = render(all);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return readAudio<Sample>(file(out));
    }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path dir_;
};

// ---- The render is the engine, bit for bit ----

struct ExactCase {
    const char* name;
    std::int64_t frames;
    int channels;
    bool doublePrecision;
    std::int32_t blockSize;
    std::optional<std::uint64_t> randomSeed;
    std::vector<ParamValue> params;
    std::vector<std::string> paramArgs;
};

TEST_F(RenderTest, RenderEqualsEngineOverTheSameBlocks) {
    const ExactCase cases[] = {
        {"float, default blocks", 3001, 2, false, 512, std::nullopt, {}, {}},
        {"float, random blocks", 3001, 2, false, 700, 7, {{0, 0.9f}, {8, 0.8f}},
         {"--param", "Compres=0.9", "--param", "Speed=0.8"}},
        {"float, mono input", 3001, 1, false, 256, std::nullopt, {{9, 0.5f}}, {"--param", "Output=0.5"}},
        {"double, default blocks", 3001, 2, true, 512, std::nullopt, {{3, 0.1f}}, {"--param", "3=0.1"}},
        {"double, random small blocks", 3001, 2, true, 64, 3, {{6, 0.2f}, {7, 0.9f}},
         {"--param", "HSpeakr=0.2", "--param", "LSpeakr=0.9"}},
        // Longer than the renderer's file chunks (16384 frames): blocks straddle the
        // chunk edges, one input ends exactly on an edge, one block is longer than a chunk.
        {"float, random blocks over many chunks", 100003, 2, false, 700, 11, {}, {}},
        {"float, mono, ends on a chunk edge", 65536, 1, false, 512, std::nullopt, {}, {}},
        {"double, random blocks over many chunks", 70001, 2, true, 3000, 5, {}, {}},
        {"float, blocks longer than a chunk", 90000, 2, false, 40000, std::nullopt, {}, {}},
    };
    const unsigned seed = 42;
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.frames) + " frames, block size " + std::to_string(c.blockSize) +
                     ", random-blocks seed " +
                     (c.randomSeed ? std::to_string(*c.randomSeed) : std::string("none")));
        const Audio<float> in = testSignal(c.frames, c.channels);
        writeAudio(file("in.wav"), in);
        std::vector<std::string> args = {"-i", file("in.wav").string(), "--seed", std::to_string(seed),
                                         "--block-size", std::to_string(c.blockSize), "--overwrite"};
        if (c.randomSeed) args.insert(args.end(), {"--random-blocks", std::to_string(*c.randomSeed)});
        args.insert(args.end(), c.paramArgs.begin(), c.paramArgs.end());
        const BlockSizes sizes = c.randomSeed ? BlockSizes(c.blockSize, *c.randomSeed)
                                              : BlockSizes(c.blockSize);
        if (c.doublePrecision) {
            args.insert(args.end(), {"--double", "--bits", "64"});
            const Audio<double> out = renderOk<double>(args, "out.wav");
            expectSameBits(out.samples, engineRender<double>(in, seed, c.params, sizes), c.name);
        } else {
            const Audio<float> out = renderOk(args, "out.wav");
            expectSameBits(out.samples, engineRender<float>(in, seed, c.params, sizes), c.name);
        }
    }
}

TEST_F(RenderTest, MonoInputGivesTwoEqualOutputs) {
    // Both channels get the same input. On the 64-bit path (no dither) and away from
    // silence (where each channel's own noise state shows) the outputs are identical.
    Audio<float> mono;
    mono.channels = 1;
    for (int k = 0; k < 2000; ++k) mono.samples.push_back(0.2f + 0.5f * std::sin(0.03f * static_cast<float>(k)));
    writeAudio(file("mono.wav"), mono);
    const Audio<double> out =
        renderOk<double>({"-i", file("mono.wav").string(), "--double", "--bits", "64"}, "out.wav");
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.frames(), 2000);
    for (std::int64_t k = 0; k < out.frames(); ++k)
        ASSERT_EQ(out.samples[2 * k], out.samples[2 * k + 1]) << "frame " << k;

    // And a mono file renders exactly as the stereo file with that channel twice.
    Audio<float> stereo;
    for (float s : mono.samples) stereo.samples.insert(stereo.samples.end(), {s, s});
    stereo.rate = mono.rate;
    writeAudio(file("stereo.wav"), stereo);
    expectSameBits(renderOk({"-i", file("mono.wav").string()}, "a.wav").samples,
                   renderOk({"-i", file("stereo.wav").string()}, "b.wav").samples, "mono vs stereo");
}

TEST_F(RenderTest, OutputIsExactlyAsLongAsTheInput) {
    for (std::int64_t frames : {1, 511, 513, 1537}) {
        for (const char* blocks : {"", "5"}) {
            SCOPED_TRACE(std::to_string(frames) + " frames, random blocks '" + blocks + "'");
            Audio<float> in = testSignal(frames, 2);
            in.rate = 22050;
            writeAudio(file("in.wav"), in, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            std::vector<std::string> args = {"-i", file("in.wav").string(), "--overwrite"};
            if (*blocks != '\0') args.insert(args.end(), {"--random-blocks", blocks});
            const Audio<float> out = renderOk(args, "out.wav");
            EXPECT_EQ(out.frames(), frames);
            EXPECT_EQ(out.channels, 2);
            EXPECT_EQ(out.rate, 22050);
        }
    }
}

// ---- Parameters and state ----

TEST_F(RenderTest, ParametersByNameAndByIndexAreTheSame) {
    writeAudio(file("in.wav"), testSignal(1500, 2));
    const std::string in = file("in.wav").string();
    const auto byName = renderOk({"-i", in, "--param", "Compres=0.9", "--param", "Low=0.2"}, "name.wav");
    const auto byIndex = renderOk({"-i", in, "--param", "0=0.9", "--param", "4=0.2"}, "index.wav");
    const auto anyCase = renderOk({"-i", in, "--param", "compres=0.9", "-p", "LOW=0.2"}, "case.wav");
    const auto defaults = renderOk({"-i", in}, "default.wav");
    expectSameBits(byIndex.samples, byName.samples, "by index");
    expectSameBits(anyCase.samples, byName.samples, "ignoring case");
    EXPECT_NE(byName.samples, defaults.samples);
}

TEST_F(RenderTest, ListParamsShowsTheSettingsInForce) {
    const Result text = render({"--list-params", "--param", "Output=0.25", "--param", "8=0.125"});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("  0  Compres   0.5          0.500000\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  8  Speed     0.125        0.125000\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  9  Output    0.25         0.250000\n"), std::string::npos) << text.out;
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 10);

    const Result json = render({"--list-params", "--json", "--param", "Output=0.25"});
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(json.out.front(), '[');
    EXPECT_NE(json.out.find(
                  R"({"index": 9, "name": "Output", "value": 0.25, "display": "0.250000", "label": ""})"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"("name": "High", "value": 0.7, "display": "0.699999")"),
              std::string::npos);
}

TEST_F(RenderTest, StateOutThenInReproducesTheRender) {
    writeAudio(file("in.wav"), testSignal(2000, 2));
    const std::string in = file("in.wav").string();
    const std::string state = file("settings.chunk").string();
    const auto first = renderOk({"-i", in, "--param", "Compres=0.9", "--param", "High=0.1",
                                 "--state-out", state}, "first.wav");
    EXPECT_EQ(fs::file_size(state), 40u);
    const auto again = renderOk({"-i", in, "--state-in", state}, "again.wav");
    expectSameBits(again.samples, first.samples, "state in");
    // --param applies after the state: High back to its default leaves Compres alone.
    const auto override = renderOk({"-i", in, "--state-in", state, "--param", "High=0.7"}, "o.wav");
    const auto compresOnly = renderOk({"-i", in, "--param", "Compres=0.9"}, "c.wav");
    expectSameBits(override.samples, compresOnly.samples, "state then param");
}

// ---- Output formats, through the pass-through stand-in ----

TEST_F(RenderTest, IntegerOutputRoundsClipsAndSaysSo) {
    Audio<float> in;
    in.channels = 2;
    // Each pair: a left and a right sample; five of these cannot be held in 16 bits.
    in.samples = {0.0f, 0.5f, -0.5f, 0.25f / 32768, 0.75f / 32768, -1.0f, 1.0f, 1.5f,
                  -2.0f, 32767.0f / 32768, 40000.0f, -32769.0f / 32768};
    writeAudio(file("in.wav"), in);
    const Result run = render({"-i", file("in.wav").string(), "-o", file("out.wav").string(), "--bits",
                            "16", "--plugin", FIXTURE_0_PATH});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("5 samples clipped to 16 bits"), std::string::npos) << run.err;
    int format = 0;
    const Audio<short> out = readAudio<short>(file("out.wav"), &format);
    EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::vector<short> expected = {0, 16384, -16384, 0, 1, -32768, 32767, 32767,
                                         -32768, 32767, 32767, -32768};
    EXPECT_EQ(out.samples, expected);
}

TEST_F(RenderTest, FormatsFollowTheExtensionOrFormatAndBits) {
    writeAudio(file("in.wav"), testSignal(300, 2));
    const std::string in = file("in.wav").string();
    struct FormatCase {
        const char* out;
        std::vector<std::string> args;
        int format;
    } cases[] = {
        {"a.wav", {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"a.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"a.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"b.flac", {"--bits", "16"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"a.out", {"--format", "aiff", "--bits", "24"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"c.wav", {"--bits", "64"}, SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"noext", {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args = {"-i", in, "--plugin", FIXTURE_0_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int format = 0;
        const Audio<float> out = [&] {
            renderOk(args, c.out);
            return readAudio<float>(file(c.out), &format);
        }();
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(out.frames(), 300);
    }
    // The pass-through at unity gain writes 32-bit float input back unchanged.
    expectSameBits(readAudio<float>(file("a.wav")).samples, readAudio<float>(file("in.wav")).samples,
                   "pass-through");
}

// ---- The demo, help and version ----

TEST_F(RenderTest, DemoRendersWithoutAnInput) {
    const Result run = render({"--demo", "-o", file("demo.wav").string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // One summary line: frames, speed, peaks, clipping.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const char* part : {"352800 frames (8.00 s at 44100 Hz)", "realtime", "peak in", "no clipping"})
        EXPECT_NE(run.err.find(part), std::string::npos) << part << " in " << run.err;
    const Audio<float> demo = readAudio<float>(file("demo.wav"));
    EXPECT_EQ(demo.rate, 44100);
    EXPECT_EQ(demo.channels, 2);
    EXPECT_EQ(demo.frames(), 352800);
    float peak = 0.0f;
    for (float s : demo.samples) peak = std::fmax(peak, std::fabs(s));
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 1.0f);
    // -o alone renders the same demo.
    expectSameBits(renderOk({}, "default.wav").samples, demo.samples, "demo by default");
}

TEST_F(RenderTest, HelpAndVersion) {
    const Result help = render({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: quillon-render", 0), 0u) << help.out;
    const Result version = render({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "quillon-render 1.0.0\n");
}

// ---- Failures: a reason, an exit code, and no output ----

TEST_F(RenderTest, ErrorsNameTheCulpritAndLeaveNoOutput) {
    writeAudio(file("in.wav"), testSignal(100, 2));
    writeAudio(file("three.wav"), testSignal(100, 3));
    Audio<float> cd = testSignal(100, 2);
    cd.rate = 44100;
    writeAudio(file("cd.wav"), cd);
    std::ofstream(file("short.chunk")) << std::string(39, 'x');
    std::ofstream(file("existing.wav")) << "keep me";
    std::ofstream(file("notes.txt")) << "not a library";
    const std::string in = file("in.wav").string();
    const std::string out = file("out.wav").string();
    struct ErrorCase {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"-i", file("missing.wav").string(), "-o", out}, 2, "cannot read " + file("missing.wav").string()},
        {{"-i", file("three.wav").string(), "-o", out}, 2, "has 3 channels"},
        {{"-i", in, "-o", out, "--param", "Loudness=0.5"}, 1, "unknown parameter \"Loudness\" (Compres, "},
        {{"-i", in, "-o", out, "--param", "10=0.5"}, 1, "no parameter 10 (indices 0..9)"},
        {{"-i", in, "-o", out, "--param", "Compres=abc"}, 1, "--param Compres: \"abc\" is not a number"},
        {{"-i", in, "-o", out, "--param", "Compres=0.5x"}, 1, "\"0.5x\" is not a number"},
        {{"-i", in, "-o", out, "--param", "Compres=nan"}, 1, "\"nan\" is not a number"},
        {{"-i", in, "-o", out, "--param", "Compres="}, 1, "\"\" is not a number"},
        {{"-i", in, "-o", out, "--param", "Compres=1.5"}, 1, "1.5 is outside 0..1"},
        {{"-i", in, "-o", out, "--param", "Compres"}, 1, "is not NAME=VALUE"},
        {{"-i", in, "-o", file("existing.wav").string()}, 2, "existing.wav exists (add --overwrite"},
        {{"-i", in, "-o", out, "--plugin", FIXTURE_4_PATH}, 2, "exports neither VSTPluginMain nor main"},
        {{"-i", in, "-o", out, "--plugin", file("notes.txt").string()}, 2, "cannot load"},
        {{"-i", in, "-o", out, "--plugin", FIXTURE_1_PATH}, 2, "the entry point returned no instance"},
        {{"-i", in, "-o", out, "--plugin", FIXTURE_2_PATH}, 2, "wrong magic number"},
        {{"-i", in, "-o", out, "--plugin", FIXTURE_3_PATH}, 2, "has 1 inputs and 1 outputs"},
        {{"-i", in, "-o", out, "--plugin", FIXTURE_0_PATH, "--state-out", file("s").string()}, 2,
         "keeps no state chunk"},
        {{"-i", in, "-o", out, "--state-in", file("nothing.chunk").string()}, 2, "cannot read"},
        {{"-i", in, "-o", out, "--state-in", file("short.chunk").string()}, 1,
         "short.chunk: the file holds 39 bytes; the plug-in's state is 40 bytes"},
        {{"-i", in, "-o", out, "--state-in", in}, 1,
         "in.wav: the file holds 888 bytes; the plug-in's state is 40 bytes"},
        {{"-i", file("cd.wav").string(), "-o", file("out.opus").string()}, 1,
         "as OPUS at 44100 Hz: OPUS holds 8000, 12000, 16000, 24000 or 48000 Hz"},
        {{"-i", in, "-o", file("out.flac").string(), "--bits", "32"}, 1, "FLAC holds 16 or 24 bits"},
        {{"-i", in, "-o", out, "--bits", "8"}, 1, "--bits: 8 is not 16, 24, 32 or 64"},
        {{"-i", in, "-o", out, "--block-size", "0"}, 1, "--block-size"},
        {{"-i", in, "-o", out, "--format", "mp3"}, 1, "is named as WAV but --format asks for MP3"},
        {{"-i", in, "-o", out, "--format", "wma"}, 1, "unknown type \"wma\" (wav, aiff/aif, flac"},
        {{"-i", in, "-o", file("out.xyz").string()}, 1, "unknown output type \".xyz\""},
        {{"-i", in, "-o", out, "--frobnicate"}, 1, "unknown option --frobnicate"},
        {{"-i", in}, 1, "--input needs --output"},
        {{}, 1, "nothing to do"},
    };
    const std::vector<std::string> before = names();
    for (const ErrorCase& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const Result run = render(c.args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_EQ(run.err.rfind("quillon-render: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(names(), before) << "a file was left behind";
    }
    EXPECT_EQ(slurp(file("existing.wav")), "keep me");
}

TEST_F(RenderTest, OverwriteReplacesAnExistingOutput) {
    writeAudio(file("in.wav"), testSignal(100, 2));
    std::ofstream(file("out.wav")) << "old";
    const Audio<float> out = renderOk({"-i", file("in.wav").string(), "--overwrite"}, "out.wav");
    EXPECT_EQ(out.frames(), 100);
    EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

}  // namespace
