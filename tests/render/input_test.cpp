// Every input renders all its frames or is refused with the reason: through pipes and
// FIFOs, cut short, with a header that gives no length, and headerless. The pass-through
// stand-in writes what it reads, so an output is compared bit for bit with the input as
// libsndfile reads it from a whole file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/render/render_support.h"

namespace {

using namespace quillon_render_test;
namespace fs = std::filesystem;

const std::string passThrough = std::string(" --plugin '") + FIXTURE_0_PATH + "'";

// A WAV file's bytes with the data chunk's length set to `length`, and the RIFF one to
// match (or to "unknown" along with it).
std::string withDataLength(std::string bytes, std::uint32_t length) {
    const std::size_t data = dataChunkAt(bytes);
    for (int i = 0; i < 4; ++i) bytes[data + 4 + i] = static_cast<char>(length >> (8 * i));
    const std::uint32_t riff = length == 0xFFFFFFFFu ? length : 0;
    if (length == 0xFFFFFFFFu || length == 0)
        for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(riff >> (8 * i));
    return bytes;
}

// An RF64 file as a recorder or ffmpeg streams it: the lengths in ds64 left at 0, the
// data chunk's "unknown", the samples and format of a plain WAV file.
std::string streamedRf64(const std::string& wav) {
    const std::size_t fmt = wav.find("fmt ");
    const std::size_t data = dataChunkAt(wav);
    std::string out = "RF64\xff\xff\xff\xffWAVEds64";
    out += std::string("\x1c\0\0\0", 4) + std::string(28, '\0');
    out += wav.substr(fmt, data - fmt);
    out += "data\xff\xff\xff\xff";
    out += wav.substr(data + 8);
    return out;
}

// ---- Pipes and FIFOs ----

// WAV and RF64 are read by the renderer itself when they come through a pipe or a FIFO:
// every frame, whatever the header says of the length.
TEST_F(RenderTest, WavAndRf64ThroughAPipeOrAFifoComeThroughWhole) {
    const Audio<float> in = testSignal(5000, 2);
    writeAudio(file("float.wav"), in);
    const std::string floatWav = slurp(file("float.wav"));
    struct Case {
        const char* name;
        int format;         // written by libsndfile, or 0: the bytes below
        std::string bytes;  // a hand-made file of the float samples
    } cases[] = {
        {"RF64 16-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, ""},
        {"RF64 24-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, ""},
        {"RF64 float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, ""},
        {"WAV 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, ""},
        {"WAVE_FORMAT_EXTENSIBLE 16-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, ""},
        {"big-endian RIFX", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, ""},
        {"WAV 8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, ""},
        {"WAV mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, ""},
        {"WAV with its lengths unknown", 0, withDataLength(floatWav, 0xFFFFFFFFu)},
        {"RF64 streamed, no lengths", 0, streamedRf64(floatWav)},
    };
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0644), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.format != 0)
            writeAudio(file("in"), in, c.format);
        else
            writeBytes("in", c.bytes);
        // What libsndfile reads from the same samples in a whole file.
        const Audio<float> expected =
            c.format != 0 ? readAudio<float>(file("in")) : readAudio<float>(file("float.wav"));
        ASSERT_EQ(expected.frames(), 5000);
        for (const char* how :
             {"cat in | $R -q -i - -o out.wav --overwrite",
              "timeout 60 cat in > fifo & $R -q -i fifo -o out.wav --overwrite"}) {
            SCOPED_TRACE(how);
            const Result run =
                shell(std::string(how) + passThrough + "; status=$?; wait; exit $status");
            EXPECT_EQ(run.code, 0) << run.err;
            expectSameBits(readAudio<float>(file("out.wav")).samples, expected.samples, c.name);
        }
    }
    // The renderer's own RF64, piped back in.
    Result run = render({"-i", file("float.wav").string(), "-o", file("own.rf64").string(), "-b",
                         "24", "--plugin", FIXTURE_0_PATH, "-q"});
    ASSERT_EQ(run.code, 0) << run.err;
    run = shell("cat own.rf64 | $R -q -i - -o back.wav" + passThrough);
    EXPECT_EQ(run.code, 0) << run.err;
    expectSameBits(readAudio<float>(file("back.wav")).samples,
                   readAudio<float>(file("own.rf64")).samples, "own RF64 through a pipe");
}

// Every format libsndfile writes, through a pipe: read exactly as from the file, or
// refused before any work, saying that it needs a file.
TEST_F(RenderTest, EveryFormatThroughAPipeIsReadWholeOrRefused) {
    struct Case {
        const char* name;
        int format;
        int channels;
        int rate;
        bool whole;  // read whole from a pipe; else refused
    } cases[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, true},
        {"wav-ima", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 48000, false},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 48000, true},
        {"aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 48000, true},
        {"au", SF_FORMAT_AU | SF_FORMAT_PCM_24, 2, 48000, true},
        {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 48000, true},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 48000, true},
        {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, true},
        // libsndfile's MP3 reader reads out of its buffer's bounds from a pipe.
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 48000, false},
        {"paf", SF_FORMAT_PAF | SF_FORMAT_PCM_16, 2, 48000, true},
        {"nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 2, 48000, true},
        {"ircam", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, 2, 48000, true},
        {"mat4", SF_FORMAT_MAT4 | SF_FORMAT_PCM_16, 2, 48000, true},
        {"mat5", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, 2, 48000, true},
        {"avr", SF_FORMAT_AVR | SF_FORMAT_PCM_16, 2, 48000, true},
        {"mpc2k", SF_FORMAT_MPC2K | SF_FORMAT_PCM_16, 1, 48000, true},
        {"pvf", SF_FORMAT_PVF | SF_FORMAT_PCM_16, 1, 48000, true},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, false},
        {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2, 48000, false},
        {"voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16, 2, 48000, false},
        {"sds", SF_FORMAT_SDS | SF_FORMAT_PCM_16, 1, 48000, false},
        {"xi", SF_FORMAT_XI | SF_FORMAT_DPCM_16, 1, 48000, false},
        {"wve", SF_FORMAT_WVE | SF_FORMAT_ALAW, 1, 8000, false},
        {"htk", SF_FORMAT_HTK | SF_FORMAT_PCM_16, 1, 48000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Audio<float> in = testSignal(6000, c.channels);
        in.rate = c.rate;
        writeAudio(file("in"), in, c.format);
        const std::string raw = " -o - -t raw" + passThrough;
        const Result whole = shell("$R -q -i in" + raw + " > from-file");
        ASSERT_EQ(whole.code, 0) << whole.err;
        ASSERT_GT(fs::file_size(file("from-file")), 0u);
        const Result piped = shell("cat in | $R -q -i -" + raw + " > from-pipe");
        if (c.whole) {
            EXPECT_EQ(piped.code, 0) << piped.err;
            EXPECT_EQ(slurp(file("from-pipe")), slurp(file("from-file")));
        } else {
            EXPECT_EQ(piped.code, 1) << piped.err;
            EXPECT_NE(piped.err.find("cannot be read from a pipe"), std::string::npos) << piped.err;
            EXPECT_EQ(fs::file_size(file("from-pipe")), 0u);
        }
    }
    // A named FIFO is a pipe: FLAC through one says what to give instead.
    writeAudio(file("in.flac"), testSignal(100, 2), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    ASSERT_EQ(mkfifo(file("fifo.flac").c_str(), 0644), 0);
    const Result run = shell(
        "timeout 60 cat in.flac > fifo.flac & $R -i fifo.flac -o never.wav; status=$?; "
        "wait; exit $status");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.rfind("quillon-render: cannot read fifo.flac: FLAC cannot be read from a "
                            "pipe or a FIFO; give -i FILE, or -i - < FILE",
                            0),
              0u)
        << run.err;
    EXPECT_FALSE(fs::exists(file("never.wav")));
}

// ---- Short and damaged inputs ----

// A file cut short renders what is there, warns with the counts and exits 3, or 0 with
// --allow-short; through a pipe as from a file.
TEST_F(RenderTest, AnInputThatEndsEarlyWarnsKeepsWhatCameAndExitsThree) {
    constexpr std::int64_t frames = 20000;
    const Audio<float> in = testSignal(frames, 2);
    struct Case {
        const char* name;
        int format;
        bool pipe;
    } cases[] = {
        {"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
        {"WAV through a pipe", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
        {"RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, false},
        {"RF64 through a pipe", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true},
        {"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false},
        {"AIFF through a pipe", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
        {"AU", SF_FORMAT_AU | SF_FORMAT_FLOAT, false},
        {"AU through a pipe", SF_FORMAT_AU | SF_FORMAT_PCM_16, true},
        {"W64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, false},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAudio(file("whole"), in, c.format);
        const Audio<float> whole = readAudio<float>(file("whole"));
        const std::string bytes = slurp(file("whole"));
        writeBytes("cut", bytes.substr(0, bytes.size() * 6 / 10));
        for (const char* allow : {"", " --allow-short"}) {
            SCOPED_TRACE(allow);
            const std::string input = c.pipe ? "cat cut | $R -i -" : "$R -i cut";
            const Result run = shell(input + " -o out.wav --overwrite" + allow + passThrough);
            EXPECT_EQ(run.code, *allow == '\0' ? 3 : 0) << run.err;
            const Audio<float> out = readAudio<float>(file("out.wav"));
            ASSERT_GT(out.frames(), 0);
            ASSERT_LT(out.frames(), frames);
            const std::string name = c.pipe ? "standard input" : "cut";
            EXPECT_NE(run.err.find("quillon-render: warning: " + name + ": input ends after " +
                                   std::to_string(out.frames()) + " of " + std::to_string(frames) +
                                   " frames"),
                      std::string::npos)
                << run.err;
            if (c.format == (SF_FORMAT_FLAC | SF_FORMAT_PCM_16)) {
                EXPECT_NE(run.err.find("frames (flac decoder lost sync)"), std::string::npos)
                    << run.err;
            }
            // What came is what the whole file holds there.
            const std::vector<float> head(whole.samples.begin(),
                                          whole.samples.begin() + out.samples.size());
            expectSameBits(out.samples, head, "the frames that came");
        }
    }
    // In a batch the file that ended early is told, the others render as usual, and the
    // batch exits 3 when nothing failed.
    writeAudio(file("whole.wav"), in);
    const std::string bytes = slurp(file("whole.wav"));
    writeBytes("cut.wav", bytes.substr(0, bytes.size() / 2));
    const Result run = render({"-q", "-o", file("out").string() + "/", file("whole.wav").string(),
                               file("cut.wav").string(), "--plugin", FIXTURE_0_PATH});
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_NE(run.err.find("warning: " + file("cut.wav").string() + ": input ends after "),
              std::string::npos)
        << run.err;
    EXPECT_NE(
        run.err.find("2 files: 2 rendered (1 of them from inputs that ended early), 0 failed"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(readAudio<float>(file("out/whole.wav")).frames(), frames);
}

// A WAV or RF64 whose header says its data has no length (a recorder that never closed
// it) is read to its end, with a note; a stream's "unknown" needs none.
TEST_F(RenderTest, AHeaderThatGivesNoLengthIsReadToTheEndWithANote) {
    const Audio<float> in = testSignal(7000, 2);
    writeAudio(file("float.wav"), in);
    const std::string wav = slurp(file("float.wav"));
    const std::string note =
        "its header gives the audio's length as 0 (a recording that was "
        "never closed?); read to its end";
    struct Case {
        const char* name;
        std::string bytes;
        bool noted;
    } cases[] = {
        {"WAV, data length 0", withDataLength(wav, 0), true},
        {"RF64, ds64 lengths 0", streamedRf64(wav), true},
        {"WAV, lengths unknown", withDataLength(wav, 0xFFFFFFFFu), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes("in", c.bytes);
        for (const char* how : {"$R -i in", "cat in | $R -i -"}) {
            SCOPED_TRACE(how);
            const Result run = shell(std::string(how) + " -o out.wav --overwrite" + passThrough);
            EXPECT_EQ(run.code, 0) << run.err;
            EXPECT_EQ(run.err.find(note) != std::string::npos, c.noted) << run.err;
            expectSameBits(readAudio<float>(file("out.wav")).samples, in.samples, c.name);
        }
    }
}

// ---- Headerless input ----

// --raw-in reads back what raw output writes, from a file or a pipe, at every encoding.
TEST_F(RenderTest, RawInputReadsWhatRawOutputWrites) {
    writeAudio(file("in.wav"), testSignal(3001, 2));
    for (const char* bits : {"16", "24", "32", "64"}) {
        SCOPED_TRACE(bits);
        const std::string out = " --dither none --bits " + std::string(bits) + passThrough;
        Result run = shell("$R -q -i in.wav -o x.raw --overwrite" + out);
        ASSERT_EQ(run.code, 0) << run.err;
        run = shell("$R -q -i in.wav -o reference.wav --overwrite" + out);
        ASSERT_EQ(run.code, 0) << run.err;
        const Audio<double> expected = readAudio<double>(file("reference.wav"));
        const std::string rawIn = " --raw-in 48000,2," + std::string(bits) +
                                  " -o back.wav --overwrite --bits 64" + passThrough;
        for (const std::string& how :
             {"$R -q -i x.raw" + rawIn, "cat x.raw | $R -q -i -" + rawIn}) {
            SCOPED_TRACE(how);
            run = shell(how);
            EXPECT_EQ(run.code, 0) << run.err;
            expectSameBits(readAudio<double>(file("back.wav")).samples, expected.samples, bits);
        }
    }
    // A mono raw file feeds both inputs; bytes that are no whole frame are told of.
    Audio<float> mono = testSignal(1000, 1);
    writeAudio(file("mono.raw"), mono, SF_FORMAT_RAW | SF_FORMAT_FLOAT);
    std::ofstream(file("mono.raw"), std::ios::binary | std::ios::app) << "xyz";
    const Result run = render({"-i", file("mono.raw").string(), "--raw-in", "48000,1,32", "-o",
                               file("mono.wav").string(), "--plugin", FIXTURE_0_PATH});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("mono.raw: its last 3 bytes are not a whole frame and are not rendered"),
              std::string::npos)
        << run.err;
    const Audio<float> both = readAudio<float>(file("mono.wav"));
    ASSERT_EQ(both.frames(), 1000);
    for (std::int64_t k = 0; k < 1000; ++k) {
        ASSERT_EQ(both.samples[2 * k], mono.samples[k]);
        ASSERT_EQ(both.samples[2 * k + 1], mono.samples[k]);
    }
    // Without --raw-in, a raw file says what to give.
    const Result bare = render({"-i", file("mono.raw").string(), "-o", file("never.wav").string()});
    EXPECT_EQ(bare.code, 2);
    EXPECT_NE(bare.err.find("give --raw-in RATE,CHANNELS,ENCODING"), std::string::npos) << bare.err;
}

TEST_F(RenderTest, ABadRawLayoutIsRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--raw-in", "48000,2"}, "--raw-in: \"48000,2\" is not RATE,CHANNELS,ENCODING"},
        {{"--raw-in", "48000,2,16,1"}, "is not RATE,CHANNELS,ENCODING"},
        {{"--raw-in", "0,2,16"}, "--raw-in RATE: a whole number from 1 to"},
        {{"--raw-in", "48000,3,16"}, "--raw-in CHANNELS: a whole number from 1 to 2 (not \"3\")"},
        {{"--raw-in", "48000,2,8"}, "--raw-in ENCODING: 8 is not 16, 24 (integer), 32 or 64"},
        {{"--raw-in", "48000,2,s16"}, "--raw-in ENCODING: a whole number"},
        {{"--raw-in", "48000,2,16", "--demo"}, "--demo and --raw-in exclude each other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", file("never.wav").string()});
        if (c.args.back() != "--demo") args.insert(args.end(), {"-i", "in.raw"});
        const Result run = render(args);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(file("never.wav")));
}

}  // namespace
