// What the renderer's tests share: running the built binary as a process (directly or
// through a shell, for pipes), small generated audio files read and written through
// libsndfile, bit-for-bit comparisons, and the engine driven over the renderer's blocks.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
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
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "tools/render/block_sizes.h"

extern char** environ;

namespace quillon_render_test {

namespace fs = std::filesystem;
using namespace std::string_literals;
using quillon::render::BlockSizes;

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(const fs::path& path) {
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

inline void writeAudio(const fs::path& path, const Audio<float>& audio,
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
inline Audio<float> testSignal(std::int64_t frames, int channels, unsigned seed = 1234) {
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
inline void expectSameBits(const std::vector<Sample>& actual, const std::vector<Sample>& expected,
                           const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (std::memcmp(&actual[i], &expected[i], sizeof(Sample)) != 0) {
            ADD_FAILURE() << what << ": sample " << i << " is " << actual[i] << ", expected "
                          << expected[i];
            return;
        }
}

// Where a WAV file's data chunk begins, found by walking its chunks (a "data" inside
// another chunk, a cue point's, is no chunk).
inline std::size_t dataChunkAt(const std::string& wav) {
    std::size_t at = 12;
    while (at + 8 <= wav.size() && wav.compare(at, 4, "data") != 0) {
        std::uint32_t size = 0;
        for (int i = 3; i >= 0; --i)
            size = (size << 8) | static_cast<unsigned char>(wav[at + 4 + i]);
        at += 8 + size + (size & 1);
    }
    return at;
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
        return spawn("/bin/sh", {"-c", "R='" RENDER_PATH "'; cd '" + dir_.string() +
                                           "' || exit 99; " + command});
    }

    // The file type sox sees ("wav", "flac", ...), or "" when it cannot read the file.
    std::string soxType(const fs::path& path) const {
        const Result run = shell("soxi -t '" + path.string() + "'");
        return run.code == 0 ? run.out.substr(0, run.out.find('\n')) : "";
    }

    // Runs `program` with `args`, as another user when `as` names one (the test must be
    // root to give the process away).
    Result spawn(const char* program, const std::vector<std::string>& args,
                 std::optional<std::pair<uid_t, gid_t>> as = std::nullopt) const {
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string outPath = dir_.string() + ".stdout";
        const std::string errPath = dir_.string() + ".stderr";
        pid_t pid = 0;
        Result run;
        if (!as) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0) {
                ADD_FAILURE() << "cannot start " << program;
                return run;
            }
        } else if ((pid = fork()) == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
                setgroups(0, nullptr) != 0 || setgid(as->second) != 0 || setuid(as->first) != 0)
                _exit(98);
            execve(program, argv.data(), environ);
            _exit(99);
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

    // Runs quillon-render as another user, with the work folder open to that user.
    Result renderAs(uid_t uid, gid_t gid, const std::vector<std::string>& args) const {
        chmod(dir_.c_str(), 0755);
        return spawn(RENDER_PATH, args, std::pair{uid, gid});
    }

    void writeBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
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
        for (const auto& entry : fs::directory_iterator(dir_))
            found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path dir_;
};

}  // namespace quillon_render_test
