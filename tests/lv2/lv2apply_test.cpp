// lilv's own command-line host, lv2apply, renders a file through the built bundle from a
// private LV2 path; its output is compared with the engine run as lv2apply runs the
// plug-in (one frame per run, the controls given on the command line, the rest at the
// defaults the description declares).
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/params.h"
#include "tests/support/bits.h"

namespace {

constexpr int rate = 48000;
constexpr std::size_t frames = 6000;

bool writeStereo(const std::string& path, const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    const sf_count_t count = static_cast<sf_count_t>(interleaved.size() / 2);
    const bool written = sf_writef_float(file, interleaved.data(), count) == count;
    return sf_close(file) == 0 && written;
}

std::vector<float> readStereo(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, rate);
    std::vector<float> data(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(file, data.data(), info.frames);
    sf_close(file);
    return data;
}

TEST(Lv2Apply, RendersAFileAsTheEngineDoes) {
    const std::string folder = QUILLON_TEST_FOLDER;
    const std::string in = folder + "/lv2apply-in.wav";
    const std::string out = folder + "/lv2apply-out.wav";
    std::remove(out.c_str());

    // A chord with a silent stretch, where the output is the engine's noise alone.
    std::vector<float> input(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const bool silent = i >= 2000 && i < 3000;
        input[2 * i] = silent ? 0.0f : static_cast<float>(0.4 * std::sin(2 * M_PI * 220 * t));
        input[2 * i + 1] =
            silent ? 0.0f : static_cast<float>(0.3 * std::sin(2 * M_PI * 330 * t + 0.5));
    }
    ASSERT_TRUE(writeStereo(in, input));

    // A sanitized bundle needs its runtime preloaded into the uninstrumented lv2apply.
    const std::string preload = LV2APPLY_PRELOAD;
    const std::string command = (preload.empty() ? "" : "LD_PRELOAD='" + preload + "' ") +
                                "LV2_PATH='" + QUILLON_LV2_PATH + "' '" + LV2APPLY +
                                "' -c compres 0.8 -c output 0.6 -i '" + in + "' -o '" + out +
                                "' urn:corvane:quillon";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    const std::vector<float> rendered = readStereo(out);
    ASSERT_EQ(rendered.size(), input.size());

    // lv2apply never seeds rand(): the plug-in draws from the state srand(1) sets.
    std::srand(1);
    quillon::Engine engine;
    engine.setParameter(quillon::paramCompression, 0.8f);
    engine.setParameter(quillon::paramOutput, 0.6f);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const float inL = input[2 * i];
        const float inR = input[2 * i + 1];
        float outL = 0.0f;
        float outR = 0.0f;
        const float* ins[2] = {&inL, &inR};
        float* const outs[2] = {&outL, &outR};
        engine.processReplacing(ins, outs, 1, static_cast<float>(rate));
        if (bitsOf(outL) != bitsOf(rendered[2 * i]) || bitsOf(outR) != bitsOf(rendered[2 * i + 1]))
            ++differing;
    }
    EXPECT_EQ(differing, 0u) << "frames differing from the engine, of " << frames;
}

}  // namespace
