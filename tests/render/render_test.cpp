// quillon-render end to end: the built binary run as a process on small generated
// files. Its output is checked bit for bit against the engine driven directly over the
// same blocks, and every failure must exit non-zero with its reason and leave no file.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "description/presets.h"
#include "tests/render/render_support.h"

namespace {

using namespace quillon_render_test;
using namespace std::string_literals;
using quillon::render::BlockSizes;
namespace fs = std::filesystem;

// ---- The render is the engine, bit for bit ----

struct ExactCase {
    // Heads the failure trace and labels the sample comparison, so a mismatch names the row it
    // came from.
    const char* name;
    std::int64_t frames;
    int channels;
    bool doublePrecision;
    // Goes both to `--block-size` and to the BlockSizes that drives engineRender. The two must
    // agree, because the comparison holds only when process and engine cut the input at the same
    // frames.
    std::int32_t blockSize;
    // Empty means no `--random-blocks` option and the one-argument BlockSizes. A value goes to
    // both sides, so the process and the direct run draw the same sequence of block lengths.
    std::optional<std::uint64_t> randomSeed;
    // Settings for the direct engine run, by index. They must say the same as `paramArgs`: `{8,
    // 0.8f}` here pairs with `Speed=0.8` there. Nothing cross-checks the two lists, so a row
    // edited on one side shows up as a sample mismatch.
    std::vector<ParamValue> params;
    // The same settings as command-line words, option and value as separate entries, since they
    // are appended to the argument vector without a shell to split them.
    std::vector<std::string> paramArgs;
};

// Each row runs twice, once through the built binary and once through engineRender in this
// process, from the same samples, seed, settings and block lengths. The results are compared by
// bytes with no tolerance, so a difference in any of those four inputs, or in the sample width,
// fails the row.
TEST_F(RenderTest, RenderEqualsEngineOverTheSameBlocks) {
    // Lengths are chosen against the chunk of 16384 frames. 65536 is exactly 4 chunks, 100003 is 6
    // chunks and 1699 frames, and a block of 40000 spans more than two chunks. The 3001-frame rows
    // fit inside one chunk and cover settings and precision instead.
    const ExactCase cases[] = {
        {"float, default blocks", 3001, 2, false, 512, std::nullopt, {}, {}},
        {"float, random blocks",
         3001,
         2,
         false,
         700,
         7,
         {{0, 0.9f}, {8, 0.8f}},
         {"--param", "Compres=0.9", "--param", "Speed=0.8"}},
        {"float, mono input",
         3001,
         1,
         false,
         256,
         std::nullopt,
         {{9, 0.5f}},
         {"--param", "Output=0.5"}},
        {"double, default blocks",
         3001,
         2,
         true,
         512,
         std::nullopt,
         {{3, 0.1f}},
         {"--param", "3=0.1"}},
        {"double, random small blocks",
         3001,
         2,
         true,
         64,
         3,
         {{6, 0.2f}, {7, 0.9f}},
         {"--param", "HSpeakr=0.2", "--param", "LSpeakr=0.9"}},
        // Longer than the renderer's file chunks (16384 frames): blocks straddle the
        // chunk edges, one input ends exactly on an edge, one block is longer than a chunk.
        {"float, random blocks over many chunks", 100003, 2, false, 700, 11, {}, {}},
        {"float, mono, ends on a chunk edge", 65536, 1, false, 512, std::nullopt, {}, {}},
        {"double, random blocks over many chunks", 70001, 2, true, 3000, 5, {}, {}},
        {"float, blocks longer than a chunk", 90000, 2, false, 40000, std::nullopt, {}, {}},
    };
    // Passed as `--seed` and to engineRender, which calls srand with it before it constructs the
    // engine. A different value on either side would start the two engines from different random
    // state.
    const unsigned seed = 42;
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.frames) +
                     " frames, block size " + std::to_string(c.blockSize) +
                     ", random-blocks seed " +
                     (c.randomSeed ? std::to_string(*c.randomSeed) : std::string("none")));
        // The signal comes from testSignal's fixed noise seed, so every run of a row sees the same
        // input. For 3001 frames its silent stretch is frames 1501 to 1649: half is 1500, and both
        // bounds are exclusive.
        const Audio<float> in = testSignal(c.frames, c.channels);
        writeAudio(file("in.wav"), in);
        // The rows share one work folder and reuse `in.wav` and `out.wav`, so from the second row
        // on the render would be refused without `--overwrite`.
        std::vector<std::string> args = {
            "-i",           file("in.wav").string(),     "--seed",     std::to_string(seed),
            "--block-size", std::to_string(c.blockSize), "--overwrite"};
        if (c.randomSeed)
            args.insert(args.end(), {"--random-blocks", std::to_string(*c.randomSeed)});
        args.insert(args.end(), c.paramArgs.begin(), c.paramArgs.end());
        // engineRender takes this by value and advances its own copy, so the object here stays at
        // the start of its sequence.
        const BlockSizes sizes =
            c.randomSeed ? BlockSizes(c.blockSize, *c.randomSeed) : BlockSizes(c.blockSize);
        // The double path needs both options: `--double` for the processing, and `--bits 64` so
        // the file can hold the result. A narrower file would round the samples before the
        // comparison and hide or create differences.
        if (c.doublePrecision) {
            args.insert(args.end(), {"--double", "--bits", "64"});
            const Audio<double> out = renderOk<double>(args, "out.wav");
            expectSameBits(out.samples, engineRender<double>(in, seed, c.params, sizes), c.name);
        } else {
            // No `--bits` here: a WAV defaults to 32-bit float, which stores the engine's float
            // output without rounding, so the samples read back can be compared by bytes.
            const Audio<float> out = renderOk(args, "out.wav");
            expectSameBits(out.samples, engineRender<float>(in, seed, c.params, sizes), c.name);
        }
    }
}

TEST_F(RenderTest, MonoInputGivesTwoEqualOutputs) {
    // Both channels get the same input. On the 64-bit path (no dither) and away from
    // silence (where each channel's own noise state shows) the outputs are identical.
    Audio<float> mono;
    // frames() divides the sample count by this, so it must be 1 before the file is written. Left
    // at the default 2, the 2000 samples would count as 1000 stereo frames.
    mono.channels = 1;
    // The offset of 0.2 and the amplitude of 0.5 keep the wave between -0.3 and 0.7, within full
    // scale. It passes through zero but does not rest there, so the input has no silent stretch.
    for (int k = 0; k < 2000; ++k)
        mono.samples.push_back(0.2f + 0.5f * std::sin(0.03f * static_cast<float>(k)));
    writeAudio(file("mono.wav"), mono);
    const Audio<double> out =
        renderOk<double>({"-i", file("mono.wav").string(), "--double", "--bits", "64"}, "out.wav");
    // These two checks stop the test before the loop below indexes. With 2 channels and 2000
    // frames the last index read is 2 * 1999 + 1 = 3999, the final sample.
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.frames(), 2000);
    for (std::int64_t k = 0; k < out.frames(); ++k)
        ASSERT_EQ(out.samples[2 * k], out.samples[2 * k + 1]) << "frame " << k;

    // And a mono file renders exactly as the stereo file with that channel twice.
    Audio<float> stereo;
    // Each mono sample is appended twice, giving interleaved frames with equal sides. The channel
    // count stays at Audio's default of 2.
    for (float s : mono.samples) stereo.samples.insert(stereo.samples.end(), {s, s});
    stereo.rate = mono.rate;
    writeAudio(file("stereo.wav"), stereo);
    // Neither run passes `--seed`, so equal output also depends on the renderer starting both runs
    // from the same random state. Output here is the default 32-bit float, unlike the 64-bit
    // render above.
    expectSameBits(renderOk({"-i", file("mono.wav").string()}, "a.wav").samples,
                   renderOk({"-i", file("stereo.wav").string()}, "b.wav").samples,
                   "mono vs stereo");
}

TEST_F(RenderTest, OutputIsExactlyAsLongAsTheInput) {
    // The lengths sit around multiples of the 512-frame block: one frame alone, one short of a
    // block, one past it, and 3 * 512 + 1 = 1537. An output padded to whole blocks, or one that
    // dropped the last partial block, would fail the frame count.
    for (std::int64_t frames : {1, 511, 513, 1537}) {
        // The empty string stands for no `--random-blocks` option at all. It is tested below
        // before being added, because an empty argument would still reach the renderer as a seed.
        for (const char* blocks : {"", "5"}) {
            SCOPED_TRACE(std::to_string(frames) + " frames, random blocks '" + blocks + "'");
            Audio<float> in = testSignal(frames, 2);
            // A rate other than Audio's default of 48000 shows that the output takes its rate from
            // the input file.
            in.rate = 22050;
            // The signal peaks at 0.5 + 0.3 = 0.8 at most, so libsndfile can store it as 16-bit
            // integers without reaching full scale. Only lengths, channels and rate are compared,
            // so the rounding does not matter.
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
    // The reference for the two renders that follow. Compres is index 0 and Low is index 4, which
    // is how the next call spells the same settings.
    const auto byName =
        renderOk({"-i", in, "--param", "Compres=0.9", "--param", "Low=0.2"}, "name.wav");
    const auto byIndex = renderOk({"-i", in, "--param", "0=0.9", "--param", "4=0.2"}, "index.wav");
    // Changes two things at once: the letter case of the names, and the short option `-p` in place
    // of `--param` for the second setting.
    const auto anyCase =
        renderOk({"-i", in, "--param", "compres=0.9", "-p", "LOW=0.2"}, "case.wav");
    const auto defaults = renderOk({"-i", in}, "default.wav");
    expectSameBits(byIndex.samples, byName.samples, "by index");
    expectSameBits(anyCase.samples, byName.samples, "ignoring case");
    // Guards the comparisons above. If the renderer ignored `--param` altogether, the three
    // renders would still equal each other, and this is the check that would fail.
    EXPECT_NE(byName.samples, defaults.samples);
}

// Listing needs neither an input nor an output, and it reports values after `--param` has been
// applied. The settings are therefore checked through the text and JSON listings, without
// rendering any audio.
TEST_F(RenderTest, ListParamsShowsTheSettingsInForce) {
    // One setting is given by name and one by index. 0.125 and 0.25 are exact in binary, so their
    // printed digits do not depend on rounding. Compres is left alone to show a default in the
    // same listing.
    const Result text = render({"--list-params", "--param", "Output=0.25", "--param", "8=0.125"});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("  0  Compres   0.5          0.500000\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  8  Speed     0.125        0.125000\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  9  Output    0.25         0.250000\n"), std::string::npos)
        << text.out;
    // Ten parameters at one line each. A heading or a closing line added to the text listing would
    // break this count.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 10);

    const Result json = render({"--list-params", "--json", "--param", "Output=0.25"});
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(json.out.front(), '[');
    // The whole object is matched as one string, so key order, spacing and the empty label are
    // part of what is fixed here. `value` is a bare number, while `display` is quoted text.
    EXPECT_NE(
        json.out.find(
            R"({"index": 9, "name": "Output", "value": 0.25, "display": "0.250000", "label": ""})"),
        std::string::npos)
        << json.out;
    // The two renderings of one setting differ on purpose. The float nearest 0.7 is about
    // 0.69999999, so the display text, which cuts at six decimals, shows 0.699999, while the JSON
    // value is printed as the short 0.7.
    EXPECT_NE(json.out.find(R"("name": "High", "value": 0.7, "display": "0.699999")"),
              std::string::npos);
}

// Saves the settings in force during a render, then loads them into a fresh process with no
// `--param`. Equal bits show that the state carries every setting that affects the sound here,
// without loss.
TEST_F(RenderTest, StateOutThenInReproducesTheRender) {
    writeAudio(file("in.wav"), testSignal(2000, 2));
    const std::string in = file("in.wav").string();
    const std::string state = file("settings.chunk").string();
    const auto first =
        renderOk({"-i", in, "--param", "Compres=0.9", "--param", "High=0.1", "--state-out", state},
                 "first.wav");
    // Ten settings of four bytes each. The same size is what `--state-in` insists on in the error
    // table further down.
    EXPECT_EQ(fs::file_size(state), 40u);
    const auto again = renderOk({"-i", in, "--state-in", state}, "again.wav");
    expectSameBits(again.samples, first.samples, "state in");
    // --param applies after the state: High back to its default leaves Compres alone.
    const auto override = renderOk({"-i", in, "--state-in", state, "--param", "High=0.7"}, "o.wav");
    // The state holds Compres 0.9 and High 0.1. Setting High to 0.7, its default, should leave
    // just the Compres change, which is what this render produces from scratch. If the state were
    // applied last, High would stay at 0.1 and the comparison would fail.
    const auto compresOnly = renderOk({"-i", in, "--param", "Compres=0.9"}, "c.wav");
    expectSameBits(override.samples, compresOnly.samples, "state then param");
}

// ---- The factory presets ----

// Every preset renders what its ten values typed as --param render, bit for bit; a --param
// after --preset changes that value alone; the listing is the bank, in order.
TEST_F(RenderTest, PresetsRenderTheirValuesAndListInTheBanksOrder) {
    writeAudio(file("in.wav"), testSignal(1500, 2));
    const std::string in = file("in.wav").string();
    // Must stay in parameter index order, because the loop below pairs `names[k]` with
    // `p.values[k]`. Two names swapped here would give the hand-typed render the wrong settings.
    const char* names[] = {"Compres", "Presnce", "High",    "Mid",   "Low",
                           "Sub",     "HSpeakr", "LSpeakr", "Speed", "Output"};
    const Result listing = render({"--list-presets"});
    ASSERT_EQ(listing.code, 0) << listing.err;
    // A line per preset, then the rate the bank was voiced at.
    ASSERT_EQ(std::count(listing.out.begin(), listing.out.end(), '\n'),
              static_cast<long>(quillon::presetCount()) + 1);
    // The leading newline requires this to start a line of its own after at least one preset line,
    // so it cannot be the first thing printed.
    EXPECT_NE(listing.out.find("\nVoiced at 44100 Hz: at other rates the speaker chains sound "
                               "otherwise.\n"),
              std::string::npos)
        << listing.out;
    // Read one line per pass of the loop, in step with the preset index. That is what checks the
    // order: a preset listed in another place puts a different name on this line.
    std::istringstream lines(listing.out);
    for (std::size_t i = 0; i < quillon::presetCount(); ++i) {
        const quillon::Preset& p = *quillon::preset(i);
        SCOPED_TRACE(p.name);
        std::string line;
        std::getline(lines, line);
        // The space after the name keeps it from matching a longer name that merely begins with
        // it.
        EXPECT_NE(line.find(std::string(p.name) + " "), std::string::npos) << line;
        std::vector<std::string> byHand = {"-i", in};
        for (std::size_t k = 0; k < quillon::paramCount; ++k) {
            std::ostringstream value;
            // Nine significant digits are enough to bring any 32-bit float back unchanged from
            // text. The stream's default of six could land on a neighbouring float, and the byte
            // comparison below would then fail.
            value.precision(9);
            value << p.values[k];
            byHand.insert(byHand.end(), {"--param", std::string(names[k]) + "=" + value.str()});
        }
        // The index goes into both file names, so each preset writes new files and no render needs
        // `--overwrite`.
        const std::string at = std::to_string(i);
        const auto preset = renderOk({"-i", in, "--preset", p.name}, "preset" + at + ".wav");
        const auto set = renderOk(byHand, "hand" + at + ".wav");
        expectSameBits(preset.samples, set.samples, "preset against its values by hand");
    }
    // A --param after (or before) the preset changes that one value of it.
    const auto telephone =
        renderOk({"-i", in, "--preset", "Telephone", "--param", "Output=0.5"}, "t1.wav");
    // The order on the command line must not matter: the preset is applied first and `--param` on
    // top of it, wherever each stands. Applied in the order typed, the preset would put
    // Telephone's own Output back.
    const auto before =
        renderOk({"-i", in, "--param", "Output=0.5", "--preset", "Telephone"}, "t2.wav");
    const auto plain = renderOk({"-i", in, "--preset", "Telephone"}, "t3.wav");
    expectSameBits(before.samples, telephone.samples, "--param before --preset");
    // Shows that Output=0.5 really altered the preset. Without it, the comparison above would also
    // pass if both runs had dropped the setting.
    EXPECT_NE(telephone.samples, plain.samples);
    // A preset is named in any case, or by its number in the listing.
    const std::size_t number = quillon::findPreset("Telephone") + 1;
    // The `s` suffixes make each element a std::string, so the list can also hold the number made
    // by to_string. Every pass writes `t4.wav`, hence `--overwrite` in the call.
    for (const std::string& name : {"telephone"s, "TELEPHONE"s, std::to_string(number)}) {
        SCOPED_TRACE(name);
        expectSameBits(renderOk({"-i", in, "--preset", name, "--overwrite"}, "t4.wav").samples,
                       plain.samples, "--preset " + name);
    }

    const Result json = render({"--list-presets", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find(R"({"name": "Default", "purpose": )"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"(, "voicedAtHz": 44100, "values": )"), std::string::npos) << json.out;
    // Pins Default's ten values in parameter order, along with the closing braces, so nothing may
    // follow `values` in a preset's object.
    EXPECT_NE(
        json.out.find(
            R"("values": {"Compres": 0.5, "Presnce": 0.8, "High": 0.7, "Mid": 0.5, "Low": 0.7, "Sub": 0.4, "HSpeakr": 0.8, "LSpeakr": 0.4, "Speed": 0.3, "Output": 1}})"),
        std::string::npos)
        << json.out;
}

// The presets are voiced at 44.1 kHz: a render at another rate says so.
TEST_F(RenderTest, APresetAtAnotherRateIsNoted) {
    // Runs one render at the voiced rate and one away from it, with identical samples.
    // `--overwrite` is needed because both passes write the same file.
    for (int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        Audio<float> in = testSignal(500, 2);
        in.rate = rate;
        writeAudio(file("in.wav"), in);
        // Called through render rather than renderOk: renderOk adds `-q` and expects an empty
        // stderr, and the note under test is printed there.
        const Result run = render({"-i", file("in.wav").string(), "-o", file("out.wav").string(),
                                   "--preset", "Telephone", "--overwrite"});
        EXPECT_EQ(run.code, 0) << run.err;
        // One check for both rates: whether the text was found must equal whether the rate differs
        // from 44100. At 48000 the note has to appear, and at 44100 this text has to be absent.
        EXPECT_EQ(run.err.find("quillon-render: note: the factory presets are voiced at 44100 "
                               "Hz; at 48000 Hz their speaker chains sound otherwise") !=
                      std::string::npos,
                  rate != 44100)
            << run.err;
    }
}

// --state-in takes the preset files shipped beside the plug-ins as they are, says which
// it read, and names the preset files it cannot take.
TEST_F(RenderTest, StateInReadsTheShippedPresetFilesAndNamesOthers) {
    writeAudio(file("in.wav"), testSignal(1500, 2));
    const std::string in = file("in.wav").string();
    // A path fixed at build time. Below it the test expects `vst2` with an .fxp per preset and
    // `vst3` with a .vstpreset per preset, each named exactly as the preset is.
    const fs::path presets = PRESETS_PATH;
    for (std::size_t i = 0; i < quillon::presetCount(); ++i) {
        const std::string name = quillon::preset(i)->name;
        SCOPED_TRACE(name);
        // The reference for both files of this preset: the built-in values, selected by name. Each
        // file is then rendered through `--state-in` and must give the same bits.
        const auto preset = renderOk({"-i", in, "--preset", name, "--overwrite"}, "preset.wav");
        const struct {
            fs::path path;
            std::string said;
        } files[] = {
            {presets / "vst2" / (name + ".fxp"),
             "read the state from a VST 2.4 preset (.fxp), preset \"" + name + "\"\n"},
            {presets / "vst3" / (name + ".vstpreset"),
             "read the state from a VST3 preset "
             "(.vstpreset)\n"},
        };
        for (const auto& f : files) {
            SCOPED_TRACE(f.path);
            const Result run = render({"-i", in, "-o", file("state.wav").string(), "--state-in",
                                       f.path.string(), "--overwrite"});
            EXPECT_EQ(run.code, 0) << run.err;
            // rfind with position 0 can match only at the very start, so this means "begins with":
            // the note must be the first thing on stderr. The text ends in a newline, which fixes
            // the end of that line too.
            EXPECT_EQ(run.err.rfind(
                          "quillon-render: note: --state-in " + f.path.string() + ": " + f.said, 0),
                      0u)
                << run.err;
            expectSameBits(readAudio<float>(file("state.wav")).samples, preset.samples, name);
        }
    }
    // The variants below are made by overwriting four bytes in copies of a real preset file, which
    // keeps its length and everything else intact. Each refusal can then come from the changed
    // field alone: offset 16 holds the plug-in's id, offset 8 the kind of file.
    const std::string fxp = slurp(presets / "vst2" / "Telephone.fxp");
    std::string otherPlugin = fxp;
    otherPlugin.replace(16, 4, "abcd");
    std::string params = fxp;
    params.replace(8, 4, "FxCk");
    std::string bank = fxp;
    bank.replace(8, 4, "FBCh");
    // Its first 60 bytes become the `cut.vstpreset` case: enough to be recognised as a VST3
    // preset, too few to hold its chunk list. The expected message therefore speaks of truncation,
    // not of an unknown file.
    const std::string vst3 = slurp(presets / "vst3" / "Telephone.vstpreset");
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"other.fxp", otherPlugin, "an .fxp of another plug-in (its id is not \"qlln\")"},
        {"params.fxp", params, "a VST 2.4 preset of parameter values (.fxp without a chunk)"},
        {"bank.fxb", bank, "a VST 2.4 bank (.fxb); give one preset's .fxp"},
        {"cut.vstpreset", vst3.substr(0, 60), "truncated: the VST3 preset's chunk list"},
        {"presets.ttl", "# Written at build time\n@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n",
         "an LV2 preset in Turtle (.ttl)"},
    };
    // Every case names the same output and none passes `--overwrite`. That works because no case
    // may create the file, which the last check of each pass confirms.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(c.name, c.bytes);
        const Result run = render(
            {"-i", in, "-o", file("never.wav").string(), "--state-in", file(c.name).string()});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("--state-in " + file(c.name).string() + ": " + c.message),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(file("never.wav")));
    }
    // Quillon's preset files fit only a plug-in that keeps a state at all.
    const Result run =
        render({"-i", in, "-o", file("never.wav").string(), "--state-in",
                (presets / "vst2" / "Telephone.fxp").string(), "--plugin", FIXTURE_0_PATH});
    // Exit code 2, unlike the 1 of the cases above: the preset file is a good one, and what fails
    // is the loaded plug-in, which has no state to receive it.
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("keeps no state chunk"), std::string::npos) << run.err;
}

TEST_F(RenderTest, ABadPresetIsRefusedBeforeAnyOutput) {
    writeAudio(file("in.wav"), testSignal(500, 2));
    const std::string in = file("in.wav").string();
    const std::string state = file("state.bin").string();
    // Forty bytes is the length a state must have. The file could therefore pass the size check,
    // and the refusal in the `--state-in` case has to come from combining it with `--preset`.
    std::ofstream(state, std::ios::binary) << std::string(40, '\0');
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Preset numbers run from 1 to presetCount(), so 0 and presetCount() + 1 are the nearest
    // values outside on either side. The other rows combine options that are each valid alone.
    const Case cases[] = {
        {{"-i", in, "-o", file("out.wav").string(), "--preset", "No Such"},
         "no preset is called or numbered \"No Such\" (there are: 1 Default, 2 Transparent, "},
        {{"-i", in, "-o", file("out.wav").string(), "--preset", "0"},
         "no preset is called or numbered \"0\""},
        {{"-i", in, "-o", file("out.wav").string(), "--preset",
          std::to_string(quillon::presetCount() + 1)},
         "no preset is called or numbered"},
        {{"-i", in, "-o", file("out.wav").string(), "--preset", "Telephone", "--preset", "Default"},
         "twice"},
        {{"-i", in, "-o", file("out.wav").string(), "--preset", "Telephone", "--state-in", state},
         "exclude each other"},
        {{"--list-presets", "--list-params", "--json"}, "exclude each other"},
        {{"-i", in, "-o", file("out.wav").string(), "--preset", "Telephone", "--plugin",
          FIXTURE_0_PATH},
         "its presets are Quillon's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The arguments go in as they are, without `-q`. No row passes `--overwrite`, so an output
        // left by one row would also disturb those after it.
        const Result run = render(c.args);
        EXPECT_NE(run.code, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(file("out.wav")));
    }
}

// A chunk or an input holding a NaN renders finite audio, the NaN setting as its default,
// and the summary says what it met.
TEST_F(RenderTest, NaNInTheStateOrTheInputIsNamedInTheSummary) {
    writeAudio(file("in.wav"), testSignal(3000, 2));
    const std::string in = file("in.wav").string();
    // Builds a 40-byte state in which one slot varies and returns its path. The two states made
    // from it differ just in index 6, HSpeakr, so any difference between their renders comes from
    // that setting.
    const auto chunk = [&](const char* name, float speakerHigh) {
        float values[10] = {0.9f, 0.2f, 0.35f, 0.65f, 0.1f, 0.95f, speakerHigh, 0.7f, 0.85f, 0.6f};
        std::string bytes(40, '\0');
        for (int i = 0; i < 10; ++i) {  // little-endian, as the state is on every platform
            std::uint32_t bits = 0;
            std::memcpy(&bits, &values[i], 4);
            // Writes the low byte first by shifting, so the file is the same whatever the byte
            // order of the machine running the test. For example 0.8f has the bits 0x3F4CCCCD, and
            // in slot 6 it becomes CD CC 4C 3F at offsets 24 to 27.
            for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>(bits >> (8 * b));
        }
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before its path is handed to the renderer.
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name).string();
    };
    const std::string nanState = chunk("nan.chunk", std::numeric_limits<float>::quiet_NaN());
    const std::string defaultState = chunk("default.chunk", 0.8f);  // HSpeakr's default
    // Both renders run with `-q`, which also requires an empty stderr: the NaN is reported in the
    // summary, and a quiet run prints none. The message itself is checked by the separate run
    // below.
    const auto withNaN = renderOk({"-i", in, "--state-in", nanState}, "nan.wav");
    const auto withDefault = renderOk({"-i", in, "--state-in", defaultState}, "default.wav");
    expectSameBits(withNaN.samples, withDefault.samples, "NaN as the default");
    for (float v : withNaN.samples) ASSERT_TRUE(std::isfinite(v));

    const Result said = render({"-i", in, "-o", file("said.wav").string(), "--state-in", nanState});
    EXPECT_EQ(said.code, 0) << said.err;
    EXPECT_NE(said.err.find(", NaN or infinite setting HSpeakr (processed as its default)"),
              std::string::npos)
        << said.err;
    // The input file is finite here, so the summary must blame the setting alone. The next run
    // adds a bad sample and expects both to be named.
    EXPECT_EQ(said.err.find("input samples"), std::string::npos) << said.err;

    Audio<float> bad = testSignal(3000, 2);
    // In interleaved stereo, index 1001 is the right channel of frame 500, since 2 * 500 + 1 =
    // 1001. The silent stretch of a 3000-frame signal starts at frame 1501, so the bad sample lies
    // among ordinary audio.
    bad.samples[1001] = std::numeric_limits<float>::infinity();
    writeAudio(file("bad.wav"), bad);
    const Result input = render({"-i", file("bad.wav").string(), "-o", file("bad-out.wav").string(),
                                 "--state-in", nanState});
    EXPECT_EQ(input.code, 0) << input.err;
    // The two findings share one summary line, input samples first and the setting after them. The
    // match depends on that order.
    EXPECT_NE(input.err.find(", NaN or infinite input samples, NaN or infinite setting HSpeakr"),
              std::string::npos)
        << input.err;
}

// ---- Output formats, through the pass-through stand-in ----

TEST_F(RenderTest, IntegerOutputRoundsClipsAndSaysSo) {
    Audio<float> in;
    in.channels = 2;
    // Each pair: a left and a right sample; five of these cannot be held in 16 bits.
    in.samples = {0.0f, 0.5f, -0.5f, 0.25f / 32768,    0.75f / 32768, -1.0f,
                  1.0f, 1.5f, -2.0f, 32767.0f / 32768, 40000.0f,      -32769.0f / 32768};
    writeAudio(file("in.wav"), in);
    // The pass-through plug-in leaves the samples alone and `--dither none` adds no noise, so each
    // 16-bit result follows from its input by rounding and clipping only. With dither the expected
    // values could not be written down.
    const Result run = render({"-i", file("in.wav").string(), "-o", file("out.wav").string(),
                               "--bits", "16", "--dither", "none", "--plugin", FIXTURE_0_PATH});
    EXPECT_EQ(run.code, 0) << run.err;
    // The five are 1.0, 1.5, -2.0, 40000 and -32769/32768. Full scale is uneven: 1.0 would need
    // 32768, one more than 16 bits hold, while -1.0 is exactly -32768 and fits.
    EXPECT_NE(run.err.find("5 samples clipped to 16 bits"), std::string::npos) << run.err;
    int format = 0;
    // Reading as short takes the stored integers as they are, with no scaling to float that could
    // blur a difference of one step.
    const Audio<short> out = readAudio<short>(file("out.wav"), &format);
    EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Each value is the input times 32768, rounded to the nearest integer and limited to
    // -32768..32767. So 0.5 gives 16384, 0.25/32768 rounds down to 0, 0.75/32768 rounds up to 1,
    // and 1.5 stops at 32767.
    const std::vector<short> expected = {0,     16384, -16384, 0,     1,     -32768,
                                         32767, 32767, -32768, 32767, 32767, -32768};
    EXPECT_EQ(out.samples, expected);
}

TEST_F(RenderTest, FormatsFollowTheExtensionOrFormatAndBits) {
    writeAudio(file("in.wav"), testSignal(300, 2));
    const std::string in = file("in.wav").string();
    struct FormatCase {
        // The extension picks the container unless `--format` does, as for `a.out`. A name with no
        // extension becomes WAV. With no `--bits`, WAV and AIFF are written as 32-bit float and
        // FLAC as 24-bit integers.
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
        // renderOk reads the file back itself but has no way to return its format, so the file is
        // read a second time with `format` passed in.
        const Audio<float> out = [&] {
            renderOk(args, c.out);
            return readAudio<float>(file(c.out), &format);
        }();
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(out.frames(), 300);
    }
    // The pass-through at unity gain writes 32-bit float input back unchanged.
    expectSameBits(readAudio<float>(file("a.wav")).samples,
                   readAudio<float>(file("in.wav")).samples, "pass-through");
}

// ---- The demo, help and version ----

TEST_F(RenderTest, DemoRendersWithoutAnInput) {
    // The length follows from the demo's duration: 8 s * 44100 Hz = 352800 frames, the figure
    // sought in the summary and again in the file.
    const Result run = render({"--demo", "-o", file("demo.wav").string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // One summary line: frames, speed, peaks, clipping.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const char* part :
         {"352800 frames (8.00 s at 44100 Hz)", "realtime", "peak in", "no clipping"})
        EXPECT_NE(run.err.find(part), std::string::npos) << part << " in " << run.err;
    const Audio<float> demo = readAudio<float>(file("demo.wav"));
    EXPECT_EQ(demo.rate, 44100);
    EXPECT_EQ(demo.channels, 2);
    EXPECT_EQ(demo.frames(), 352800);
    // The largest magnitude over both channels. The bounds below ask that the demo be clearly
    // audible, above 0.1, and stay under full scale, which agrees with the summary's "no
    // clipping".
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
    // The usage text must open the output, since rfind at position 0 matches nowhere else. It goes
    // to stdout with exit code 0, because asking for help is not an error.
    EXPECT_EQ(help.out.rfind("usage: quillon-render", 0), 0u) << help.out;
    const Result version = render({"--version"});
    EXPECT_EQ(version.code, 0);
    // QUILLON_VERSION is a string literal joined to its neighbours at compile time. The renderer
    // and this test must therefore be built with the same value.
    EXPECT_EQ(version.out, "quillon-render " QUILLON_VERSION "\n");
}

// ---- Failures: a reason, an exit code, and no output ----

TEST_F(RenderTest, ErrorsNameTheCulpritAndLeaveNoOutput) {
    // 100 frames * 2 channels * 4 bytes make 800 bytes of samples, and with 88 bytes of chunks
    // around them the file has the 888 bytes that the `--state-in` row reports. Changing this
    // signal's length or format changes that message.
    writeAudio(file("in.wav"), testSignal(100, 2));
    writeAudio(file("three.wav"), testSignal(100, 3));
    Audio<float> cd = testSignal(100, 2);
    cd.rate = 44100;
    writeAudio(file("cd.wav"), cd);
    // Rates beyond what some formats hold: 96000 for MP3, 384000 for OGG and 700000 for FLAC. The
    // rate is part of each file's name, which is how the rows below refer to them.
    for (int rate : {96000, 384000, 700000}) {
        Audio<float> high = testSignal(100, 2);
        high.rate = rate;
        writeAudio(file("r" + std::to_string(rate) + ".wav"), high);
    }
    // One byte short of the 40 a state needs, so the size check is tried right at its edge.
    std::ofstream(file("short.chunk")) << std::string(39, 'x');
    std::ofstream(file("existing.wav")) << "keep me";
    std::ofstream(file("notes.txt")) << "not a library";
    const std::string in = file("in.wav").string();
    const std::string out = file("out.wav").string();
    struct ErrorCase {
        std::vector<std::string> args;
        // In this table 1 goes with a request that is refused, such as a bad option, an unsuitable
        // value or an output that exists. 2 goes with something that failed when it was used, such
        // as a file that cannot be read or a plug-in that cannot be loaded.
        int code;
        // A part of the expected line, not the whole of it. The prefix and the single newline are
        // checked separately for every row.
        std::string message;
    } cases[] = {
        {{"-i", file("missing.wav").string(), "-o", out},
         2,
         "cannot read " + file("missing.wav").string()},
        {{"-i", file("three.wav").string(), "-o", out}, 1, "has 3 channels"},
        {{"-i", in, "-o", out, "--param", "Loudness=0.5"},
         1,
         "unknown parameter \"Loudness\" (Compres, "},
        {{"-i", in, "-o", out, "--param", "10=0.5"}, 1, "no parameter 10 (indices 0..9)"},
        {{"-i", in, "-o", out, "--param", "Compres=abc"},
         1,
         "--param Compres: \"abc\" is not a number"},
        {{"-i", in, "-o", out, "--param", "Compres=0.5x"}, 1, "\"0.5x\" is not a number"},
        {{"-i", in, "-o", out, "--param", "Compres=nan"}, 1, "\"nan\" is not a number"},
        {{"-i", in, "-o", out, "--param", "Compres="}, 1, "\"\" is not a number"},
        {{"-i", in, "-o", out, "--param", "Compres=1.5"}, 1, "1.5 is outside 0..1"},
        {{"-i", in, "-o", out, "--param", "Compres=0x1"}, 1, "\"0x1\" is not a number"},
        {{"-i", in, "-o", out, "--param", "Compres= 0.5"}, 1, "\" 0.5\" is not a number"},
        {{"-i", in, "-o", out, "--param", "Compres"}, 1, "is not NAME=VALUE"},
        {{"-i", in, "-o", file("existing.wav").string()},
         1,
         "existing.wav exists (add --overwrite"},
        {{"-o", file("existing.wav").string(), in, file("cd.wav").string()},
         1,
         "existing.wav is a file: with several inputs, -o must be a folder"},
        {{"-i", in, "-o", out, "--plugin", CLAP_PLUGIN_PATH},
         1,
         "Quillon.clap is a CLAP plug-in; quillon-render loads VST 2.4 modules"},
        {{"-i", in, "-o", out, "--plugin", VST3_BUNDLE_PATH},
         1,
         "Quillon.vst3 is a VST3 bundle; quillon-render loads VST 2.4 modules"},
        // A bare name is a file here, not a library looked for on the system's path.
        {{"-i", in, "-o", out, "--plugin", "libc.so.6"}, 2, "cannot load ./libc.so.6"},
        {{"-i", in, "-o", out, "--plugin", FIXTURE_4_PATH},
         2,
         "exports neither VSTPluginMain nor main"},
        {{"-i", in, "-o", out, "--plugin", file("notes.txt").string()}, 2, "cannot load"},
        {{"-i", in, "-o", out, "--plugin", FIXTURE_1_PATH},
         2,
         "the entry point returned no instance"},
        {{"-i", in, "-o", out, "--plugin", FIXTURE_2_PATH}, 2, "wrong magic number"},
        {{"-i", in, "-o", out, "--plugin", FIXTURE_3_PATH}, 2, "has 1 inputs and 1 outputs"},
        {{"-i", in, "-o", out, "--plugin", FIXTURE_0_PATH, "--state-out", file("s").string()},
         2,
         "keeps no state chunk"},
        {{"-i", in, "-o", out, "--state-in", file("nothing.chunk").string()}, 2, "cannot read"},
        {{"-i", in, "-o", out, "--state-in", file("short.chunk").string()},
         1,
         "short.chunk: the file holds 39 bytes; the plug-in's state is 40 bytes"},
        {{"-i", in, "-o", out, "--state-in", in},
         1,
         "in.wav: the file holds 888 bytes; the plug-in's state is 40 bytes"},
        {{"-i", file("cd.wav").string(), "-o", file("out.opus").string()},
         1,
         "as OPUS at 44100 Hz: OPUS holds 8000, 12000, 16000, 24000 or 48000 Hz"},
        {{"-i", in, "-o", file("out.flac").string(), "--bits", "32"},
         1,
         "FLAC holds 16 or 24 bits"},
        {{"-i", in, "-o", out, "--bits", "8"}, 1, "--bits: 8 is not 16, 24, 32 or 64"},
        {{"-i", in, "-o", out, "--block-size", "0"},
         1,
         "--block-size: a whole number from 1 to 1048576 (not \"0\")"},
        {{"-i", in, "-o", out, "--block-size", "-1"},
         1,
         "--block-size: a whole number from 1 to 1048576"},
        {{"-o", "out/", in, "-j", "0"}, 1, "--jobs: a whole number from 1 to 1024 (not \"0\")"},
        {{"-o", "out/", in, "--jobs=-1"}, 1, "--jobs: a whole number from 1 to 1024 (not \"-1\")"},
        {{"-o", "out/", in, "-j", "0x4"}, 1, "--jobs: a whole number from 1 to 1024"},
        // Each format's rates, from one table, refused before any work.
        {{"-i", file("r384000.wav").string(), "-o", file("out.ogg").string()},
         1,
         "as OGG at 384000 Hz: OGG holds 1 to 200000 Hz"},
        {{"-i", file("r700000.wav").string(), "-o", file("out.flac").string()},
         1,
         "as FLAC at 700000 Hz: FLAC holds 1 to 655350 Hz"},
        {{"-i", file("r96000.wav").string(), "-o", file("out.mp3").string()},
         1,
         "as MP3 at 96000 Hz: MP3 holds 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or "
         "48000 Hz"},
        {{"-i", in, "-o", out, "--format", "mp3"}, 1, "is named as WAV but --format asks for MP3"},
        {{"-i", in, "-o", out, "--format", "wma"}, 1, "unknown type \"wma\" (wav, aiff/aif, flac"},
        {{"-i", in, "-o", file("out.xyz").string()}, 1, "unknown output type \".xyz\""},
        {{"-i", in, "-o", out, "--frobnicate"}, 1, "unknown option --frobnicate"},
        {{"-i", in}, 1, "--input needs --output"},
        {{}, 1, "nothing to do"},
    };
    // Taken after all the fixtures are written and before the first run, so the listing includes
    // the files the rows need. render captures stdout and stderr beside the folder, not in it, so
    // the captures do not appear here.
    const std::vector<std::string> before = names();
    for (const ErrorCase& c : cases) {
        std::string line;
        // The joined arguments become the trace, because the rows have no name of their own.
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const Result run = render(c.args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_EQ(run.err.rfind("quillon-render: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Exactly one newline: the reason fits on one line, with no usage text or second message
        // after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Compares the complete sorted listing, so a partial file, an empty output or a state file
        // left by a refused run fails the row that made it.
        EXPECT_EQ(names(), before) << "a file was left behind";
    }
    // The rows that name this file as output must leave its contents alone as well. The listing
    // above would not notice a file that was rewritten under the same name.
    EXPECT_EQ(slurp(file("existing.wav")), "keep me");
}

TEST_F(RenderTest, OverwriteReplacesAnExistingOutput) {
    writeAudio(file("in.wav"), testSignal(100, 2));
    std::ofstream(file("out.wav")) << "old";
    const Audio<float> out = renderOk({"-i", file("in.wav").string(), "--overwrite"}, "out.wav");
    EXPECT_EQ(out.frames(), 100);
    // Just the input and the output remain, so whatever temporary file the renderer used is gone
    // once the old one has been replaced.
    EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// ---- Every output format, read back by libsndfile and by sox ----

TEST_F(RenderTest, EveryFormatRoundTripsWithTheRightContainerCodecAndLength) {
    // Stops here if the tool is absent. soxType returns an empty string when soxi fails, so going
    // on would give a misleading mismatch for every format.
    ASSERT_EQ(shell("command -v soxi").code, 0) << "soxi is missing: run scripts/setup";
    const std::int64_t frames = 4800;
    Audio<float> in;
    for (std::int64_t k = 0; k < frames; ++k) {
        const float s = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(k)));
        // The right channel is the left one negated. If a format or the renderer mixed the two,
        // they would cancel to silence, and swapped channels would have the wrong sign. Either way
        // the error check below would fail.
        in.samples.insert(in.samples.end(), {s, -s});
    }
    writeAudio(file("in.wav"), in);
    struct FormatCase {
        const char* out;
        std::vector<std::string> args;
        int format;       // as libsndfile reads it back
        const char* sox;  // as soxi names it; "" where Debian's sox has no reader
    } cases[] = {
        {"a.wav", {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav"},
        {"b.wav", {"--bits", "16"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav"},
        {"a.aiff", {"--bits", "24"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "aiff"},
        {"a.aif", {}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "aifc"},  // float needs AIFF-C
        {"a.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "flac"},
        {"a.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, "vorbis"},
        {"a.oga", {"--quality", "0.2"}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, "vorbis"},
        {"a.opus", {}, SF_FORMAT_OGG | SF_FORMAT_OPUS, ""},
        {"a.mp3", {"--quality", "0.9"}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3"},
        {"a.caf", {"--bits", "16"}, SF_FORMAT_CAF | SF_FORMAT_PCM_16, "caf"},
        {"a.w64", {"--bits", "64"}, SF_FORMAT_W64 | SF_FORMAT_DOUBLE, "w64"},
        {"a.rf64", {}, SF_FORMAT_RF64 | SF_FORMAT_FLOAT, "wav"},
        {"named.out",
         {"--format", "flac", "--bits", "16"},
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         "flac"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args = {"-i", file("in.wav").string(), "--plugin", FIXTURE_0_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int format = 0;
        renderOk(args, c.out);
        const Audio<float> out = readAudio<float>(file(c.out), &format);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(out.channels, 2);
        EXPECT_EQ(out.rate, 48000);
        EXPECT_EQ(out.frames(), frames);
        // An empty name marks a format soxi is not asked about. The libsndfile checks still apply
        // to it.
        if (*c.sox != '\0') {
            EXPECT_EQ(soxType(file(c.out)), c.sox);
        }
        // Lossy or not, the pass-through's sound survives: the error stays well below it.
        double error = 0.0, power = 0.0;
        // The frame count above is an EXPECT, so the test goes on after a wrong length. Taking the
        // shorter size keeps the loop inside both vectors.
        const std::size_t n = std::min(out.samples.size(), in.samples.size());
        for (std::size_t i = 0; i < n; ++i) {
            error += (out.samples[i] - in.samples[i]) * (out.samples[i] - in.samples[i]);
            power += in.samples[i] * in.samples[i];
        }
        // Energies are compared, so a ratio of 0.01 means an error of at most a tenth of the
        // signal's amplitude, or 20 dB below it. That leaves room for the lossy formats, yet a
        // shift in time or a wrong sign would exceed it.
        EXPECT_LT(error, 0.01 * power);
    }
    // --quality is the encoder's: the smallest setting gives the smaller file.
    renderOk({"-i", file("in.wav").string(), "--quality", "0"}, "low.ogg");
    renderOk({"-i", file("in.wav").string(), "--quality", "1"}, "high.ogg");
    EXPECT_LT(fs::file_size(file("low.ogg")), fs::file_size(file("high.ogg")));
}

// ---- Standard input and output ----

TEST_F(RenderTest, StandardInputAndOutputStreamWhatCanBeStreamed) {
    writeAudio(file("in.wav"), testSignal(3000, 2));
    // Pasted into shell command lines below, so the path is in single quotes and the string starts
    // with a space to separate it from what comes before.
    const std::string plugin = std::string(" --plugin '") + FIXTURE_0_PATH + "'";
    // Through pipes both ways: an Ogg stream out, read back from a pipe.
    Result run = shell("cat in.wav | $R -q -i - -o - -t ogg" + plugin + " | cat > piped.ogg");
    EXPECT_EQ(run.code, 0) << run.err;
    // The shell's stderr is captured for the whole pipeline, so this also catches complaints from
    // the programs around the renderer.
    EXPECT_EQ(run.err, "");
    int format = 0;
    EXPECT_EQ(readAudio<float>(file("piped.ogg"), &format).frames(), 3000);
    EXPECT_EQ(format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    // A pipe's length is unknown: the WAV is begun as RF64 and ends as plain WAV.
    run = shell("cat in.wav | $R -q -i - -o out.wav" + plugin);
    EXPECT_EQ(run.code, 0) << run.err;
    const Audio<float> out = readAudio<float>(file("out.wav"), &format);
    EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    expectSameBits(out.samples, readAudio<float>(file("in.wav")).samples, "through stdin");
    // Standard output on a file seeks, so any format goes there.
    run = shell("$R -q -i in.wav -o - -t flac" + plugin + " > redirected.flac");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(readAudio<float>(file("redirected.flac"), &format).frames(), 3000);
    EXPECT_EQ(format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    // What cannot be written to a pipe is refused before any work, saying what can.
    for (const auto& [type, title] : {std::pair{"flac", "FLAC"}, {"mp3", "MP3"}, {"caf", "CAF"}}) {
        // The pipe to cat makes standard output a real pipe. Redirecting straight to a file would
        // give something that can seek, and the FLAC case above shows that this is accepted.
        run = shell(std::string("$R -i in.wav -o - -t ") + type + plugin + " | cat > refused");
        EXPECT_EQ(run.code, 0);  // the pipeline's status is cat's
        EXPECT_NE(run.err.find(std::string("standard output is a pipe, and ") + title +
                               " cannot be written to a pipe (wav, ogg, opus, au, raw can"),
                  std::string::npos)
            << run.err;
        // The shell creates this file for cat whatever the renderer does. Its zero size shows that
        // not one byte of audio was sent before the refusal.
        EXPECT_EQ(fs::file_size(file("refused")), 0u);
    }
    // A file by this name would mean that `-o -` had been taken as a path instead of standard
    // output.
    EXPECT_FALSE(fs::exists(file("-")));
    // The state can go to standard output too, and comes back in.
    run = shell("$R --param Compres=0.25 --state-out - > piped.chunk");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(fs::file_size(file("piped.chunk")), 40u);
    run = shell("$R --state-in piped.chunk --list-params");
    EXPECT_NE(run.out.find("  0  Compres   0.25 "), std::string::npos) << run.out;
    // The listing and the audio would both go to standard output and mix there, so the combination
    // is refused with the exit code of a bad request.
    run = shell("$R -i in.wav -o - --list-params > listed");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("--list-params"), std::string::npos) << run.err;
}

// WAV, AU and raw stream with their lengths unknown; sox and libsndfile read them to the end.
TEST_F(RenderTest, PipesCarryWavAuAndRawReadToTheEndBySoxAndLibsndfile) {
    const Audio<float> in = testSignal(3000, 2);  // peaks below full scale
    writeAudio(file("in.wav"), in);
    const std::string plugin = std::string(" --plugin '") + FIXTURE_0_PATH + "'";
    // One row for each type and width, with what a reader must be told. Raw audio has no header,
    // so sox gets rate, channels, encoding and byte order as options, and the rows are marked as
    // unreadable for libsndfile without them.
    struct StreamCase {
        const char* type;
        int bits;
        const char* soxType;     // how sox is told what comes in
        bool libsndfileReadsIt;  // from a pipe, without being told the layout
    } cases[] = {
        {"wav", 16, "-t wav", true},
        {"wav", 24, "-t wav", true},
        {"wav", 32, "-t wav", true},
        {"wav", 64, "-t wav", true},
        {"au", 16, "-t au", true},
        {"au", 24, "-t au", true},
        {"au", 32, "-t au", true},
        {"raw", 16, "-t raw -r 48000 -c 2 -e signed-integer -b 16 -L", false},
        {"raw", 32, "-t raw -r 48000 -c 2 -e floating-point -b 32 -L", false},
    };
    for (const StreamCase& c : cases) {
        const std::string bits = std::to_string(c.bits);
        SCOPED_TRACE(std::string(c.type) + " " + bits);
        // The common front of both pipelines, up to the renderer's standard output. Within this
        // loop the name hides the fixture's render method, so commands here go through shell.
        const std::string render =
            "$R -q -i in.wav -o - -t " + std::string(c.type) + " --bits " + bits + plugin;
        // Integer samples are dithered: a bit and a half either side at most.
        const double tolerance = c.bits >= 32 ? 1e-7 : std::ldexp(1.0, 2 - c.bits);
        // Allowed is 1e-7 for 32 bits and up, else 2^(2 - bits). For 16 bits that is 2^-14, two
        // steps of 2^-15 each, just above the step and a half that dither and rounding can add. An
        // ASSERT inside leaves this lambda, not the test, so the later cases still run.
        auto expectInput = [&](const fs::path& path) {
            const Audio<float> got = readAudio<float>(path);
            ASSERT_EQ(got.frames(), in.frames());
            ASSERT_EQ(got.rate, 48000);
            for (std::size_t i = 0; i < got.samples.size(); ++i)
                ASSERT_NEAR(got.samples[i], in.samples[i], tolerance) << "sample " << i;
        };
        // Every pass writes this name. Removing it first means a pipeline that produced nothing
        // cannot pass on the file of the case before.
        fs::remove(file("by-sox.wav"));
        Result run =
            shell(render + " | sox " + c.soxType + " - -e floating-point -b 32 by-sox.wav");
        EXPECT_EQ(run.code, 0) << run.err;
        expectInput(file("by-sox.wav"));
        if (c.libsndfileReadsIt) {
            // A second renderer with the pass-through plug-in acts as the reader. It takes the
            // stream from its standard input through libsndfile and writes what it understood to a
            // plain file.
            run = shell(render + " | $R -q -i - -o by-libsndfile.wav --overwrite" + plugin);
            EXPECT_EQ(run.code, 0) << run.err;
            expectInput(file("by-libsndfile.wav"));
        }
    }
    // The lengths say "unknown", as readers expect of a stream: RIFF and data sizes, and
    // the frame count of float's fact chunk.
    Result run = shell("$R -q -i in.wav -o - -t wav" + plugin + " | cat > streamed.wav");
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string bytes = slurp(file("streamed.wav"));
    // The fields checked below end at byte 58, where the samples begin, so this also requires that
    // some audio follows the header.
    ASSERT_GT(bytes.size(), 58u);
    const std::string unknown(4, '\xff');
    // The RIFF size follows the four-letter tag at offset 0. All bits set is the largest 32-bit
    // value and stands for a length not known when the header was written.
    EXPECT_EQ(bytes.substr(4, 4), unknown);
    // 12 bytes of RIFF header, 8 of chunk header and 18 of fmt put the fact chunk at 38. With its
    // own 8 + 4 bytes it ends at 50, where data starts. The `s` suffix is needed because the text
    // contains zero bytes, at which a plain C string would end.
    EXPECT_EQ(bytes.substr(38, 8), "fact\x04\x00\x00\x00"s);
    EXPECT_EQ(bytes.substr(46, 4), unknown);
    EXPECT_EQ(bytes.substr(50, 4), "data");
    EXPECT_EQ(bytes.substr(54, 4), unknown);
    // A FIFO named .wav takes the stream too.
    ASSERT_EQ(mkfifo(file("fifo.wav").c_str(), 0644), 0);
    // The reader runs in the background because opening a FIFO for writing blocks until something
    // reads it. The renderer's status is saved before `wait`, which lets cat finish its file, and
    // is then returned as the shell's. `timeout` ends cat if the renderer does not open the FIFO.
    run = shell("timeout 60 cat fifo.wav > from-fifo.wav & $R -q -i in.wav -o fifo.wav" + plugin +
                "; status=$?; wait; exit $status");
    EXPECT_EQ(run.code, 0) << run.err;
    expectSameBits(readAudio<float>(file("from-fifo.wav")).samples, in.samples, "through a FIFO");
}

// Float WAV: the 18-byte fmt chunk and a fact chunk, so sox takes it without a warning.
TEST_F(RenderTest, FloatWavIsReadBySoxWithoutAWarning) {
    writeAudio(file("in.wav"), testSignal(2000, 2));
    const std::string plugin = std::string(" --plugin '") + FIXTURE_0_PATH + "'";
    // Float and double to a named file, and float to a redirected standard output. The plug-in
    // option is appended after `> redirected.wav`, which works because the shell takes a
    // redirection out wherever it stands among the words.
    for (const char* how : {"-o float.wav", "-o double.wav --bits 64", "-o - > redirected.wav"}) {
        SCOPED_TRACE(how);
        const Result run = shell("$R -q -i in.wav " + std::string(how) + plugin);
        EXPECT_EQ(run.code, 0) << run.err;
    }
    for (const char* name : {"float.wav", "double.wav", "redirected.wav"}) {
        SCOPED_TRACE(name);
        // `-n` is sox's null output: the file is read through to its end and nothing is written,
        // so what appears on stderr concerns the reading.
        const Result sox = shell(std::string("sox ") + name + " -n");
        EXPECT_EQ(sox.code, 0);
        EXPECT_EQ(sox.err, "");
        const std::string bytes = slurp(file(name));
        // The size field of the chunk that starts at byte 12: 0x12 is 18, low byte first. The
        // chunk thus ends at 12 + 8 + 18 = 38, where the fact chunk is expected.
        EXPECT_EQ(bytes.substr(12, 8), "fmt \x12\x00\x00\x00"s);
        EXPECT_EQ(bytes.substr(38, 4), "fact");
        int format = 0;
        EXPECT_EQ(readAudio<float>(file(name), &format).frames(), 2000);
        // Masked to the container, since the three files differ in sample type: one holds doubles
        // and the others floats.
        EXPECT_EQ(format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    }
    expectSameBits(readAudio<float>(file("float.wav")).samples,
                   readAudio<float>(file("in.wav")).samples, "float WAV");
}

// The summary says when an integer or lossy output clips, and what to set instead.
TEST_F(RenderTest, TheSummarySaysWhenTheOutputClipsAndWhatToLower) {
    // A sine peaking at 0.8 in both channels, within full scale itself. The clipping under test
    // arises in the real engine, as no pass-through plug-in is given here.
    Audio<float> loud;
    loud.rate = 44100;
    for (int k = 0; k < 20000; ++k) {
        const float s = static_cast<float>(0.8 * std::sin(0.07 * k));
        loud.samples.insert(loud.samples.end(), {s, s});
    }
    writeAudio(file("loud.wav"), loud);
    const std::string in = file("loud.wav").string();
    Result run = render({"-i", in, "-o", file("a.wav").string(), "--bits", "24"});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string hint = "clipped to 24 bits; lower Output, e.g. --param Output=";
    const std::size_t at = run.err.find(hint);
    // Must stop the test when the hint is missing, because the suggested value is cut out at an
    // offset counted from this position.
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" dBFS: "), std::string::npos) << run.err;
    // Four characters after the equals sign, the length of a setting written like 0.75. They are
    // fed back unchanged as a `--param` value, so the advice is tried exactly as the user would
    // type it.
    const std::string value = run.err.substr(at + hint.size(), 4);
    // The suggested setting does what it says.
    run = render(
        {"-i", in, "-o", file("b.wav").string(), "--bits", "24", "--param", "Output=" + value});
    EXPECT_EQ(run.code, 0) << run.err;
    // Output is the one thing changed from the first render, so this shows that the suggested
    // value is low enough and not merely lower.
    EXPECT_NE(run.err.find(", no clipping\n"), std::string::npos) << run.err;
    // A lossy output is not float output; its decoders clip.
    run = render({"-i", in, "-o", file("c.mp3").string()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(
        run.err.find(
            "above full scale, which MP3 decoders clip; lower Output, e.g. --param Output=0."),
        std::string::npos)
        << run.err;
    // MP3 must not get the wording for float files, which says that peaks above full scale are
    // kept. The last render below is the case where that wording belongs.
    EXPECT_EQ(run.err.find("float"), std::string::npos) << run.err;
    // Float PCM keeps what lies above full scale.
    run = render({"-i", in, "-o", file("d.wav").string()});
    EXPECT_NE(run.err.find("no clipping (float output, peaks above full scale)"), std::string::npos)
        << run.err;
}

// What a user tries next: an empty pipe, one frame, a file rendered onto itself.
TEST_F(RenderTest, MessagesForEmptyInputOneFrameAndASourceReplaced) {
    // `:` does nothing and exits, so the renderer finds a pipe that closes without a byte. The
    // exit code is the renderer's, as the last command of the pipeline.
    Result run = shell(": | $R -i - -o never.wav");
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "quillon-render: standard input is empty\n");
    run = shell("$R -i - -o never.wav < /dev/null");  // no pipe: a file standard input
    std::ofstream(file("empty")) << "";
    // The same emptiness from a regular file, which unlike a pipe has a size and can seek. The
    // message must be the same in both cases.
    run = shell("$R -i - -o never.wav < empty");
    EXPECT_EQ(run.err, "quillon-render: standard input is empty\n");
    EXPECT_FALSE(fs::exists(file("never.wav")));

    writeAudio(file("one.wav"), testSignal(1, 2));
    run = render({"-i", file("one.wav").string(), "-o", file("out.wav").string()});
    // The singular "1 frame" with the bracket right after it, so "1 frames" would not match.
    EXPECT_NE(run.err.find("out.wav: 1 frame ("), std::string::npos) << run.err;

    const Audio<float> before = readAudio<float>(file("one.wav"));
    // Input and output are one path, so the old contents must be read before they are replaced.
    // `--overwrite` is still required, as the output exists.
    run = render({"-i", file("one.wav").string(), "-o", file("one.wav").string(), "--overwrite"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(
        run.err.rfind("quillon-render: note: " + file("one.wav").string() +
                          " is also the input; the source is replaced when the render completes\n",
                      0),
        0u)
        << run.err;
    // `out.wav` was rendered from the same frame before the source was replaced. Equal bits show
    // that the render onto itself read the original audio and not a file already truncated.
    expectSameBits(readAudio<float>(file("one.wav")).samples,
                   readAudio<float>(file("out.wav")).samples, "the source replaced");
}

// ---- Outputs that are not plain files ----

TEST_F(RenderTest, ASymlinkIsFollowedAndKept) {
    writeAudio(file("in.wav"), testSignal(500, 2));
    fs::create_directory(file("real"));
    std::ofstream(file("real/target.wav")) << "old";
    // Link targets are relative to the folder holding the link, so both lead into `real/`. The
    // first points to an existing file, the second to a name that does not exist yet in a folder
    // that does.
    fs::create_symlink("real/target.wav", file("link.wav"));
    fs::create_symlink("real/new.wav", file("dangling.wav"));
    const std::string in = file("in.wav").string();

    Result run = render({"-i", in, "-o", file("link.wav").string(), "-q"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("exists (add --overwrite"), std::string::npos) << run.err;
    // Without `--overwrite` the existence check must look through the link, and the refusal must
    // leave the target as it was.
    EXPECT_EQ(slurp(file("real/target.wav")), "old");

    for (const char* link : {"link.wav", "dangling.wav"}) {
        SCOPED_TRACE(link);
        run = render({"-i", in, "-o", file(link).string(), "-q", "--overwrite"});
        EXPECT_EQ(run.code, 0) << run.err;
        // Replacing the output by renaming a finished file onto the link's own name would turn the
        // link into a plain file. Reading 500 frames through it afterwards shows that the audio
        // went to the target.
        EXPECT_TRUE(fs::is_symlink(file(link)));
        EXPECT_EQ(readAudio<float>(file(link)).frames(), 500);
    }
    // The listing shows that nothing is left beside the links, and the one of `real` below shows
    // the same beside the targets, including `new.wav`, created through the dangling link.
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling.wav", "in.wav", "link.wav", "real"}));
    std::vector<std::string> real;
    for (const auto& entry : fs::directory_iterator(file("real")))
        real.push_back(entry.path().filename());
    std::sort(real.begin(), real.end());
    EXPECT_EQ(real, (std::vector<std::string>{"new.wav", "target.wav"}));
}

TEST_F(RenderTest, AFifoIsWrittenIntoAndNeverReplaced) {
    writeAudio(file("in.wav"), testSignal(4000, 2));
    const std::string fifo = file("pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Both forms must succeed: a FIFO already exists as a name, yet writing into it does not count
    // as overwriting, and `--overwrite` must not replace it with a file.
    for (const char* overwrite : {"", " --overwrite"}) {
        SCOPED_TRACE(overwrite);
        // The reader copies what comes through the FIFO into a file.
        const Result run =
            shell("timeout 60 cat pipe > got.opus & $R -q -i in.wav -o pipe -t opus" +
                  std::string(overwrite) + "; status=$?; wait; exit $status");
        EXPECT_EQ(run.code, 0) << run.err;
        // Checked after each run, since a renderer that renamed a finished file onto this name
        // would leave a regular file here while cat waited for a writer.
        EXPECT_TRUE(fs::is_fifo(file("pipe")));
        int format = 0;
        EXPECT_EQ(readAudio<float>(file("got.opus"), &format).frames(), 4000);
        EXPECT_EQ(format, SF_FORMAT_OGG | SF_FORMAT_OPUS);
    }
    // A format that must seek is refused before the FIFO is opened (no reader waits).
    const Result run = render({"-i", file("in.wav").string(), "-o", fifo, "-t", "flac"});
    // render waits for the process without a time limit and nothing reads the FIFO here. A
    // renderer that opened it before checking the format would block, and the test with it.
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("pipe is a pipe, and FLAC cannot be written to a pipe"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::is_fifo(file("pipe")));
}

TEST_F(RenderTest, AFullDeviceFailsTheRenderAndStaysADevice) {
    writeAudio(file("in.wav"), testSignal(50000, 2));
    // A private node of /dev/full's kind (character device 1:7), never the system's.
    const std::string full = file("full").string();
    // Creating a device node usually needs root, so a refusal skips the test instead of failing
    // it.
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "mknod is not permitted here (" << std::strerror(errno)
                     << "); run as root to test a full device";
    for (const char* overwrite : {"", "--overwrite"}) {
        for (const char* type : {"wav", "flac", "ogg", "opus", "mp3"}) {
            SCOPED_TRACE(std::string(type) + " " + overwrite);
            std::vector<std::string> args = {"-i", file("in.wav").string(), "-o", full, "-t", type};
            // Added only when set: an empty string in the vector would reach the renderer as an
            // argument of its own.
            if (*overwrite != '\0') args.push_back(overwrite);
            const Result run = render(args);
            EXPECT_EQ(run.code, 2) << run.err;
            // The whole of stderr must be this one line for every format, so an encoder's own
            // error text must not show through in place of the system's reason.
            EXPECT_EQ(run.err,
                      "quillon-render: cannot write " + full + ": No space left on device\n");
            // lstat looks at the name itself without following a link. The type and the device
            // number together show that the node is still the one made above, not a file or link
            // put in its place.
            struct stat info {};
            ASSERT_EQ(lstat(full.c_str(), &info), 0);
            EXPECT_TRUE(S_ISCHR(info.st_mode));
            EXPECT_EQ(info.st_rdev, makedev(1, 7));
        }
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"full", "in.wav"}));
}

// ---- Batches ----

TEST_F(RenderTest, ABatchRendersEachFileAndReportsTheBadOnes) {
    fs::create_directory(file("in"));
    // Each input gets its own noise seed, and the good files differ in length, so outputs swapped
    // between the two parallel jobs would not pass the checks below.
    writeAudio(file("in/a.wav"), testSignal(3000, 2, 1));
    writeAudio(file("in/b.flac"), testSignal(2000, 1, 2), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeAudio(file("in/c.mp3"), testSignal(4000, 2, 3), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    std::ofstream(file("in/broken.wav")) << "RIFF, but nothing after it";
    writeAudio(file("in/d.wav"), testSignal(1000, 2, 4));
    // d's output cannot be written: a folder holds its name.
    fs::create_directories(file("out/d.wav"));
    // The trailing slash marks the output as a folder. Two jobs run at once while `--seed 7` is
    // shared, and the render of `a.wav` alone below uses the same seed.
    std::vector<std::string> args = {"-o", file("out").string() + "/", "--jobs", "2", "--seed",
                                     "7"};
    for (const char* name : {"a.wav", "b.flac", "broken.wav", "c.mp3", "d.wav"})
        args.push_back(file("in").string() + "/" + name);
    const Result run = render(args);
    // One failed file is enough for a non-zero exit, although the other three are rendered and
    // kept.
    EXPECT_EQ(run.code, 2) << run.err;
    // A line per file, failures marked, and the total.
    std::vector<std::string> lines;
    std::istringstream text(run.err);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // Five files and the total. Being an ASSERT, it also ensures that `lines` is not empty before
    // back() is used.
    ASSERT_EQ(lines.size(), 6u) << run.err;
    EXPECT_EQ(lines.back(), "quillon-render: 5 files: 3 rendered, 2 failed");
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find("FAILED") != std::string::npos; }),
        2)
        << run.err;
    EXPECT_NE(run.err.find("FAILED cannot read " + file("in/broken.wav").string()),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(file("out/d.wav").string() + " is a folder"), std::string::npos)
        << run.err;

    std::vector<std::string> outputs;
    for (const auto& entry : fs::directory_iterator(file("out")))
        outputs.push_back(entry.path().filename());
    std::sort(outputs.begin(), outputs.end());
    // `d.wav` in this list is the folder made beforehand, still in place. There is no entry for
    // `broken.wav` and no leftover partial file.
    EXPECT_EQ(outputs, (std::vector<std::string>{"a.wav", "b.flac", "c.mp3", "d.wav"}));
    int format = 0;
    EXPECT_EQ(readAudio<float>(file("out/b.flac"), &format).frames(), 2000);
    // The input was 16-bit FLAC and mono. The output keeps the container from the file name but
    // takes FLAC's default width of 24 bits, not the width of the source.
    EXPECT_EQ(format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(readAudio<float>(file("out/c.mp3"), &format).frames(), 4000);
    EXPECT_EQ(format, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    // Each file has its own instance: a.wav renders as it does alone.
    const Audio<float> alone =
        renderOk({"-i", file("in/a.wav").string(), "--seed", "7"}, "alone.wav");
    expectSameBits(readAudio<float>(file("out/a.wav")).samples, alone.samples, "batch vs alone");

    // Again: nothing is overwritten without --overwrite; with it and --format, all are new.
    const Result again = render(
        {"-q", "-o", file("out").string(), file("in/a.wav").string(), file("in/b.flac").string()});
    // The outputs of the first batch are still there, so both files are refused one by one and
    // counted as failed. Under `-q` the failures and the total are still printed.
    EXPECT_EQ(again.code, 2);
    EXPECT_NE(again.err.find("a.wav exists (add --overwrite"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("2 files: 0 rendered, 2 failed"), std::string::npos) << again.err;
    // `--format` changes the extension as well, giving `a.ogg` and `b.ogg`. These names are new in
    // the folder, so no `--overwrite` is needed. The inputs come through repeated `-i` here
    // instead of as bare words.
    const Result ogg = render({"-q", "-o", file("out").string(), "--format", "ogg", "-i",
                               file("in/a.wav").string(), "-i", file("in/b.flac").string()});
    EXPECT_EQ(ogg.code, 0) << ogg.err;
    EXPECT_EQ(ogg.err, "");
    EXPECT_EQ(readAudio<float>(file("out/a.ogg")).frames(), 3000);
    EXPECT_EQ(readAudio<float>(file("out/b.ogg")).frames(), 2000);

    // Two inputs with one output name are refused before any work.
    fs::create_directory(file("in2"));
    // The same file name in another folder. Outputs are named after the input's file name alone,
    // so both would become `a.wav` in `clash/`.
    writeAudio(file("in2/a.wav"), testSignal(100, 2));
    const Result clash = render(
        {"-o", file("clash/").string(), file("in/a.wav").string(), file("in2/a.wav").string()});
    // Exit code 1, not the 2 of a batch with failed files: the clash is found from the names
    // before any file is rendered.
    EXPECT_EQ(clash.code, 1);
    EXPECT_NE(clash.err.find("two inputs would both be written to"), std::string::npos)
        << clash.err;
}

TEST_F(RenderTest, AnInterruptedBatchLeavesNoPartialFile) {
    fs::create_directory(file("in"));
    // The program's own path comes first, as argv[0], because this test starts the process itself:
    // spawn would wait for it to end, and here it has to be interrupted. Blocks of one frame slow
    // the render down, and with two jobs for three files one input is still waiting when the
    // signal arrives.
    std::vector<std::string> args = {RENDER_PATH, "-q", "--block-size", "1",
                                     "--jobs",    "2",  "-o",           file("out").string() + "/"};
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        writeAudio(file("in") / name, testSignal(400000, 2));
        args.push_back((file("in") / name).string());
    }
    // The pointers lead into the strings held by `args`, so `args` must not grow or change from
    // here until the process has started. The closing null marks the end of the list.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Beside the work folder, where the fixture's TearDown does not reach, so the test removes it
    // itself once it has been read.
    const std::string errPath = dir_.string() + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, RENDER_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Once a partial output exists, the render is under way: interrupt it.
    auto partials = [&] {
        // Counts names containing `.partial`, each comparison adding 0 or 1. The folder is looked
        // for first because the renderer creates it some time after starting, and a
        // directory_iterator on a missing folder throws.
        int count = 0;
        if (fs::exists(file("out")))
            for (const auto& entry : fs::directory_iterator(file("out")))
                count += entry.path().filename().string().find(".partial") != std::string::npos;
        return count;
    };
    // Polls every 10 ms for at most 2000 rounds, about 20 seconds, and stops at the first partial
    // file.
    for (int wait = 0; wait < 2000 && partials() == 0; ++wait) usleep(10000);
    // An EXPECT and not an ASSERT, so that the process is still signalled and waited for when this
    // fails, and does not outlive the test.
    EXPECT_GT(partials(), 0) << "the batch never started writing";
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string err = slurp(errPath);
    fs::remove(errPath);
    // The renderer must catch the signal, clean up and exit by itself. A process killed by SIGINT
    // would not count as exited, and WEXITSTATUS would mean nothing for it.
    ASSERT_TRUE(WIFEXITED(status)) << err;
    // 128 + 2, the number of SIGINT: the status a shell reports for an interrupted command.
    EXPECT_EQ(WEXITSTATUS(status), 130) << err;
    EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    EXPECT_EQ(partials(), 0);
    // Stricter than the check above: no finished output may be there either. This relies on the
    // signal arriving before the first file is complete, which 400000 frames in blocks of one
    // allow for.
    for (const auto& entry : fs::directory_iterator(file("out")))
        ADD_FAILURE() << entry.path() << " was left behind";
}

}  // namespace
