// What the renderer writes besides the samples, and how it ends: the input's metadata
// where the output holds it, dither, a replaced file's mode and owner, a constant-rate
// MP3, and the exit codes of a closed pipe and of every refusal before work.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/render/render_support.h"

namespace {

using namespace quillon_render_test;
namespace fs = std::filesystem;

// Renders small generated files with the command-line renderer and checks its exit codes, its
// messages and what can be read back of its outputs. The metadata test builds a tagged WAV, reads
// its tags with libsndfile and compares them with those of outputs in other formats. The dither
// and MP3 tests take their own measurements, from decoded samples and from raw frame headers.
// Steps within a test depend on their order, since later checks read files that earlier renders
// left in the test's folder. The string here starts with a space and quotes the path, so that it
// can be appended to a shell command.
const std::string passThrough = std::string(" --plugin '") + FIXTURE_0_PATH + "'";

// ---- Metadata ----

const int allTexts[] = {SF_STR_TITLE,       SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST,
                        SF_STR_COMMENT,     SF_STR_DATE,      SF_STR_ALBUM,    SF_STR_LICENSE,
                        SF_STR_TRACKNUMBER, SF_STR_GENRE};

// What libsndfile reads back of a file's metadata.
struct Tags {
    // Keyed by libsndfile's SF_STR_ number. A text the file lacks has no entry, so size() and
    // count() tell what was found.
    std::map<int, std::string> texts;
    std::optional<SF_BROADCAST_INFO> bext;
    // Empty both when the file has no cue points and when libsndfile reads none from that format,
    // as with RF64.
    std::vector<SF_CUE_POINT> cues;
    std::optional<SF_INSTRUMENT> instrument;
};

// A file that cannot be opened is recorded with ADD_FAILURE and gives empty Tags, because the
// ASSERT macros can only be used in functions that return void.
Tags readTags(const fs::path& path) {
    Tags tags;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return tags;
    }
    // sf_get_string gives null for a text that is not there. The text is copied into a std::string
    // because the pointer belongs to the open file and must not be used after sf_close.
    for (int type : allTexts)
        if (const char* text = sf_get_string(file, type)) tags.texts[type] = text;
    SF_BROADCAST_INFO bext{};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) tags.bext = bext;
    // SF_CUES is a fixed array with a count, so only the first cue_count entries are copied.
    SF_CUES cues{};
    if (sf_command(file, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE)
        tags.cues.assign(cues.cue_points, cues.cue_points + cues.cue_count);
    SF_INSTRUMENT instrument{};
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE)
        tags.instrument = instrument;
    sf_close(file);
    return tags;
}

// Ends in CR LF, so the line a render adds to the coding history can follow it directly.
const char* recorderHistory = "A=PCM,F=48000,W=24,M=stereo,T=field recorder\r\n";

// A WAV as a field recorder leaves it: a broadcast extension placing it on a timeline,
// the ten texts, two cue points and a loop, all through libsndfile.
void writeTaggedWav(const fs::path& path, const Audio<float>& audio,
                    const char* history = recorderHistory) {
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    // For writing, libsndfile takes the rate, channels and format from info, so they are set
    // first. A failed ASSERT returns from this helper only and the calling test goes on.
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The results are not checked: a WAV has no place for the licence, which is why the metadata
    // test counts nine texts and not ten. Each text carries its own number, so that two swapped
    // fields would show.
    for (int type : allTexts) sf_set_string(file, type, ("text " + std::to_string(type)).c_str());
    SF_BROADCAST_INFO bext{};
    std::strcpy(bext.description, "Take 3, room A");
    std::strcpy(bext.originator, "field recorder");
    std::strcpy(bext.originator_reference, "REF-0042");
    // The date and time fields are exactly 10 and 8 characters with no room for a terminator.
    // strcpy would write its zero into the field that follows.
    std::memcpy(bext.origination_date, "2026-03-14", 10);
    std::memcpy(bext.origination_time, "12:34:56", 8);
    // The two words make one 64-bit sample position, 1 * 2^32 + 123456789 = 4418424085. A nonzero
    // high word shows whether both halves survive.
    bext.time_reference_low = 123456789;
    bext.time_reference_high = 1;
    // Bytes 1 to 64, all different and none zero, so a shifted or shortened copy fails the memcmp
    // in the metadata test.
    for (int i = 0; i < 64; ++i) bext.umid[i] = static_cast<char>(i + 1);
    // Nonzero, so that the 0 expected in the outputs shows the value was dropped and not merely
    // never set.
    bext.loudness_value = -2300;
    bext.coding_history_size = static_cast<std::uint32_t>(std::strlen(history));
    std::strcpy(bext.coding_history, history);
    // The broadcast extension has to be set before the first samples are written, because its
    // chunk goes ahead of the audio.
    ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    SF_CUES cues{};
    cues.cue_count = 2;
    for (std::uint32_t i = 0; i < 2; ++i) {
        SF_CUE_POINT& point = cues.cue_points[i];
        point.indx = static_cast<std::int32_t>(i + 1);
        // Gives sample positions 100 and 2500, both inside the 4800 frames the test writes.
        point.position = point.sample_offset = 100 + 2400 * i;
        point.fcc_chunk = 0x61746164;  // "data", as read
    }
    ASSERT_EQ(sf_command(file, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    SF_INSTRUMENT instrument{};
    instrument.basenote = 60;
    instrument.velocity_hi = instrument.key_hi = 127;
    instrument.loop_count = 1;
    instrument.loops[0].mode = SF_LOOP_FORWARD;
    instrument.loops[0].start = 100;
    instrument.loops[0].end = 2000;
    ASSERT_EQ(sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
    // Counts frames, not single samples. EXPECT is used instead of ASSERT so that a short write
    // still reaches sf_close.
    EXPECT_EQ(sf_writef_float(file, audio.samples.data(), audio.frames()), audio.frames());
    sf_close(file);
}

// A LIST adtl chunk naming the cue points, put in before the data, as recorders write it.
std::string withCueNames(std::string wav) {
    // The list's type counts towards the chunk's length. With both labels the length is 4 + (8 +
    // 10) + (8 + 11 + 1) = 42, which is even, so the LIST chunk needs no pad byte of its own.
    std::string list = "adtl";
    // Each label is a four-byte little-endian cue number, matching the indx that writeTaggedWav
    // sets, followed by a zero-terminated name.
    for (const char* label : {"\x01\0\0\0verse", "\x02\0\0\0chorus"}) {
        // The cue number contains zero bytes, so strlen may only start after it. For "verse" the
        // length is 4 + 5 + 1 = 10, for "chorus" 4 + 6 + 1 = 11.
        const std::string text(label, 4 + std::strlen(label + 4) + 1);
        std::string size(4, '\0');
        // One byte is enough for labels this short. The size is the unpadded one: RIFF leaves the
        // pad byte, here the one after the 11 bytes of "chorus", out of a chunk's length.
        size[0] = static_cast<char>(text.size());
        list += "labl" + size + text + (text.size() % 2 != 0 ? std::string(1, '\0') : "");
    }
    std::string size(4, '\0');
    for (int i = 0; i < 4; ++i) size[i] = static_cast<char>(list.size() >> (8 * i));
    wav.insert(dataChunkAt(wav), "LIST" + size + list);
    // The RIFF length covers everything after its own eight-byte header, so it has to be worked
    // out again after the insertion.
    const std::uint32_t riff = static_cast<std::uint32_t>(wav.size() - 8);
    for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<char>(riff >> (8 * i));
    return wav;
}

// Renders one fully tagged input to each format and compares tags. The outputs are used again
// further down: out.rf64 for its chunk order, out.flac as an input, and out.wav as the reference
// for the piped and FLAC renders.
TEST_F(RenderTest, MetadataIsKeptWhereTheOutputHoldsIt) {
    Audio<float> in = testSignal(4800, 2);
    writeTaggedWav(file("tagged.wav"), in);
    writeBytes("in.wav", withCueNames(slurp(file("tagged.wav"))));
    const Tags input = readTags(file("in.wav"));
    ASSERT_EQ(input.texts.size(), 9u);  // no licence in a WAV
    ASSERT_TRUE(input.bext && input.instrument);
    ASSERT_EQ(input.cues.size(), 2u);
    // Shows that libsndfile found the names withCueNames put in. Without this, the comparison of
    // names below could pass on two empty strings.
    ASSERT_STREQ(input.cues[1].name, "chorus");

    const std::set<int> wavTexts = {SF_STR_TITLE,  SF_STR_COPYRIGHT,   SF_STR_SOFTWARE,
                                    SF_STR_ARTIST, SF_STR_COMMENT,     SF_STR_DATE,
                                    SF_STR_ALBUM,  SF_STR_TRACKNUMBER, SF_STR_GENRE};
    // One output format each. The summary is a piece of the message on standard error, so it
    // begins with the punctuation that joins it to what comes before.
    struct Case {
        const char* out;
        std::set<int> texts;  // of the input's, what comes back
        // The cues flag covers the loop as well: where it is set, the instrument is checked too.
        bool bext, cues;
        const char* summary;
    } cases[] = {
        {"out.wav", wavTexts, true, true,
         ", kept bext, title, copyright, software, artist, "
         "comment, date, album, track number, genre, 2 cue "
         "points, 1 loop"},
        {"out.rf64", wavTexts, true, false, ", kept bext, title"},
        {"out.flac", wavTexts, false, false, "; FLAC cannot hold bext, 2 cue points, 1 loop"},
        {"out.ogg", wavTexts, false, false, "; OGG cannot hold bext, 2 cue points, 1 loop"},
        {"out.caf", wavTexts, false, false, "; CAF cannot hold bext, 2 cue points, 1 loop"},
        {"out.opus", wavTexts, false, false, "; OPUS cannot hold bext, 2 cue points, 1 loop"},
        {"out.aiff",
         {SF_STR_TITLE, SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST, SF_STR_COMMENT},
         false,
         false,
         "; AIFF cannot hold bext, date, album, track number, genre, 2 cue points, 1 loop"},
        {"out.mp3",
         {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_DATE, SF_STR_ALBUM,
          SF_STR_TRACKNUMBER, SF_STR_GENRE},
         false,
         false,
         "; MP3 cannot hold bext, copyright, software, 2 cue points, 1 loop"},
        {"out.w64", {}, false, false, ", W64 cannot hold bext, title, copyright"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // Runs without -q, since the summary line is what gets checked.
        const Result run = shell("$R -i in.wav -o " + std::string(c.out) + passThrough);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
        const Tags out = readTags(file(c.out));
        // Walks the texts of the input only, so a text that the output has in addition is not
        // noticed here.
        for (const auto& [type, text] : input.texts) {
            SCOPED_TRACE(type);
            if (c.texts.count(type) != 0) {
                // A missing text is compared as an empty string, which gives a readable failure
                // where at() would throw.
                EXPECT_EQ(out.texts.count(type) != 0 ? out.texts.at(type) : "", text);
            } else if (type != SF_STR_SOFTWARE) {  // encoders name themselves
                EXPECT_EQ(out.texts.count(type), 0u);
            }
        }
        // ASSERT, because the block below dereferences out.bext.
        ASSERT_EQ(out.bext.has_value(), c.bext);
        if (c.bext) {
            // Everything that places and names the take, and a line for this render; the
            // loudness described the input and is gone with the version that has it.
            const SF_BROADCAST_INFO& b = *out.bext;
            EXPECT_STREQ(b.description, "Take 3, room A");
            EXPECT_STREQ(b.originator, "field recorder");
            EXPECT_STREQ(b.originator_reference, "REF-0042");
            // The length is given because this field has no terminator.
            EXPECT_EQ(std::string(b.origination_date, 10), "2026-03-14");
            EXPECT_EQ(std::string(b.origination_time, 8), "12:34:56");
            EXPECT_EQ(b.time_reference_low, 123456789u);
            EXPECT_EQ(b.time_reference_high, 1u);
            EXPECT_EQ(std::memcmp(b.umid, input.bext->umid, 64), 0);
            EXPECT_EQ(b.version, 1);
            EXPECT_EQ(b.loudness_value, 0);
            // The search for the terminator is bounded by the field's 256 bytes, since a full
            // field would have none.
            const std::string history(b.coding_history, strnlen(b.coding_history, 256));
            const std::string inputHistory(input.bext->coding_history,
                                           strnlen(input.bext->coding_history, 256));
            // The input's line stays first, with its W=24. The render's own line follows with
            // W=32, because no bit depth is asked for and the output is float.
            EXPECT_EQ(history, inputHistory + "A=PCM,F=48000,W=32,M=stereo,T=quillon-render " +
                                   QUILLON_VERSION + " float\r\n");
        }
        if (c.cues) {
            // ASSERT keeps the loop from indexing past a shorter list.
            ASSERT_EQ(out.cues.size(), 2u);
            for (std::size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(out.cues[i].indx, input.cues[i].indx);
                EXPECT_EQ(out.cues[i].sample_offset, input.cues[i].sample_offset);
                EXPECT_STREQ(out.cues[i].name, input.cues[i].name);
            }
            ASSERT_TRUE(out.instrument);
            EXPECT_EQ(out.instrument->basenote, 60);
            ASSERT_EQ(out.instrument->loop_count, 1);
            EXPECT_EQ(out.instrument->loops[0].start, 100u);
            EXPECT_EQ(out.instrument->loops[0].end, 2000u);
            EXPECT_EQ(out.instrument->loops[0].mode, SF_LOOP_FORWARD);
        } else {
            EXPECT_TRUE(out.cues.empty());
        }
    }
    // RF64 holds cue points and loops as WAV does, though libsndfile reads neither from it.
    const std::string rf64 = slurp(file("out.rf64"));
    // find returns npos for a missing chunk, which is larger than any offset, so this fails both
    // when a chunk is absent and when it comes after the data.
    for (const char* chunk : {"cue ", "adtl", "smpl"})
        EXPECT_LT(rf64.find(chunk), dataChunkAt(rf64)) << chunk;
    // Every chunk is of even length, whatever the texts': RF64 readers skip a chunk by its
    // length alone, without the pad byte of an odd one.
    for (const char* history : {"A=PCM,T=odd\r\n", "A=PCM,T=even\r\n"}) {
        // The two histories are 13 and 14 bytes long. Whatever fixed line the render appends, one
        // of the totals is odd before padding.
        SCOPED_TRACE(history);
        writeTaggedWav(file("history.wav"), in, history);
        ASSERT_EQ(shell("$R -q -i history.wav -o history.rf64 --overwrite" + passThrough).code, 0);
        const std::string bytes = slurp(file("history.rf64"));
        // Starts behind the 12 bytes of file id, length and form type, and stops at the data
        // chunk, which is not checked itself.
        for (std::size_t at = 12; at < dataChunkAt(bytes);) {
            std::uint32_t size = 0;
            // Builds a little-endian number from its highest byte down: 2a 00 00 00 gives 42. The
            // cast keeps bytes above 0x7F from being sign-extended.
            for (int i = 3; i >= 0; --i)
                size = (size << 8) | static_cast<unsigned char>(bytes[at + 4 + i]);
            EXPECT_EQ(size % 2, 0u) << bytes.substr(at, 4);
            // Skips the pad byte after an odd chunk, so that the walk stays in step after a
            // failure and can report later chunks too.
            at += 8 + size + (size & 1);
        }
        EXPECT_TRUE(readTags(file("history.rf64")).bext);
    }

    // Through a pipe the header is the renderer's to read, and the metadata comes along.
    Result run = shell("cat in.wav | $R -q -i - -o piped.wav" + passThrough);
    ASSERT_EQ(run.code, 0) << run.err;
    const Tags piped = readTags(file("piped.wav"));
    // Compared with out.wav and not with the input, because the software text may have been
    // replaced by the writer.
    EXPECT_EQ(piped.texts, readTags(file("out.wav")).texts);
    EXPECT_TRUE(piped.bext && piped.instrument);
    EXPECT_EQ(piped.cues.size(), 2u);
    // A FLAC's comments become a WAV's LIST INFO (but for the licence, which it lacks).
    run = shell("$R -q -i out.flac -o from-flac.wav" + passThrough);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(readTags(file("from-flac.wav")).texts, readTags(file("out.wav")).texts);
    // --no-metadata keeps nothing, and says so.
    run = shell("$R -i in.wav -o bare.wav --no-metadata" + passThrough);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find(", metadata not kept (--no-metadata): bext, title"), std::string::npos)
        << run.err;
    const Tags bare = readTags(file("bare.wav"));
    EXPECT_TRUE(bare.texts.empty() && !bare.bext && bare.cues.empty() && !bare.instrument);
}

// ---- Dither ----

// The level of the `harmonic`th harmonic of a 1 kHz tone at 48 kHz against the tone's, dB.
double harmonicLevel(const std::vector<short>& interleaved, int harmonic) {
    // One term of a Fourier sum over the left channel, which sits at the even indices. The test's
    // tone lasts 48000 samples, a whole number of periods of 1 kHz and of its harmonics, so the
    // tone does not leak into them and no window is needed.
    auto amplitude = [&](double hz) {
        std::complex<double> sum;
        for (std::size_t n = 0; n < interleaved.size() / 2; ++n)
            sum += static_cast<double>(interleaved[2 * n]) *
                   std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(n) / 48000.0);
        return std::abs(sum);
    };
    // The ratio cancels the number of samples and the tone's own level. A harmonic at a hundredth
    // of the tone's amplitude gives -40 dB. Silent input gives NaN, which fails either comparison
    // in the test.
    return 20.0 * std::log10(amplitude(1000.0 * harmonic) / amplitude(1000.0));
}

// A tone barely above the last bit: rounded, it is distorted into a squarish wave; with
// dither the distortion becomes a little noise. Every 16-bit writer dithers, repeatably.
TEST_F(RenderTest, SixteenBitOutputIsDitheredRepeatably) {
    Audio<float> tone;
    // 85 dB below full scale is about 0.0000562, or 1.84 steps at 16 bits, so plain rounding
    // leaves only the values -2 to 2.
    const double amplitude = std::pow(10.0, -85.0 / 20.0);
    for (int n = 0; n < 48000; ++n) {
        const float s = static_cast<float>(amplitude * std::sin(2.0 * M_PI * 1000.0 * n / 48000.0));
        tone.samples.insert(tone.samples.end(), {s, s});
    }
    writeAudio(file("tone.wav"), tone);
    for (const char* type : {"wav", "au", "flac", "aiff"}) {
        SCOPED_TRACE(type);
        const std::string out = std::string("out.") + type;
        // The same name is written five times for each type, hence --overwrite.
        const std::string args = " -i tone.wav -b 16 --overwrite -o " + out + passThrough;
        ASSERT_EQ(shell("$R -q" + args).code, 0);
        const std::string first = slurp(file(out));
        const double dithered = harmonicLevel(readAudio<short>(file(out)).samples, 3);
        // The third harmonic is the one to watch, because a squarish wave has strong odd
        // harmonics. The limits here and for the undithered render lie 10 dB apart.
        EXPECT_LT(dithered, -40.0);
        ASSERT_EQ(shell("$R -q" + args).code, 0);
        // Compares whole files, so the header has to be repeatable as well as the samples.
        EXPECT_EQ(slurp(file(out)), first) << "the same render twice";
        ASSERT_EQ(shell("$R -q --seed 2" + args).code, 0);
        EXPECT_NE(slurp(file(out)), first) << "another seed";
        ASSERT_EQ(shell("$R -q --dither none" + args).code, 0);
        // The counterpart without dither shows that the measurement does detect the distortion, so
        // the limit above is not met for nothing.
        EXPECT_GT(harmonicLevel(readAudio<short>(file(out)).samples, 3), -30.0);
        EXPECT_EQ(shell("$R -q --dither tpdf" + args).code, 0);
        EXPECT_EQ(slurp(file(out)), first) << "tpdf is the default at 16 bits";
    }
    // 24 bits are rounded unless dither is asked for.
    const std::string at24 = " -i tone.wav -b 24 --overwrite" + passThrough;
    ASSERT_EQ(shell("$R -q -o plain.wav" + at24).code, 0);
    ASSERT_EQ(shell("$R -q -o none.wav --dither none" + at24).code, 0);
    ASSERT_EQ(shell("$R -q -o tpdf.wav --dither tpdf" + at24).code, 0);
    EXPECT_EQ(slurp(file("plain.wav")), slurp(file("none.wav")));
    // Shows that --dither tpdf has an effect at 24 bits. The equality above would also hold if the
    // option did nothing.
    EXPECT_NE(slurp(file("plain.wav")), slurp(file("tpdf.wav")));
    // Nothing is rounded in float or lossy output, so there is nothing to dither.
    for (const char* out : {"f.wav", "f.ogg"}) {
        SCOPED_TRACE(out);
        const Result run = shell(std::string("$R -i tone.wav --dither tpdf -o ") + out);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("--dither tpdf: "), std::string::npos) << run.err;
        // The refusal must come before the output file is created.
        EXPECT_FALSE(fs::exists(file(out)));
    }
}

// ---- Replacing a file ----

TEST_F(RenderTest, OverwriteKeepsTheModeOwnerAndGroupOfTheFileItReplaces) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root; run as root";
    // Used as both the user and the group number; by Linux convention it belongs to an
    // unprivileged account.
    constexpr uid_t nobody = 65534;
    writeAudio(file("in.wav"), testSignal(500, 2));
    // The second half reads this file as another user, so its mode must not depend on the umask.
    chmod(file("in.wav").c_str(), 0644);
    for (const char* name : {"out.wav", "state.chunk"}) {
        writeBytes(name, "old");
        ASSERT_EQ(chown(file(name).c_str(), nobody, nobody), 0);
        // 0640 differs from the 0644 a new file usually gets, so a mode that was not carried over
        // would show.
        ASSERT_EQ(chmod(file(name).c_str(), 0640), 0);
    }
    Result run = render({"-i", file("in.wav").string(), "-o", file("out.wav").string(),
                         "--state-out", file("state.chunk").string(), "--overwrite"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err.find("note:"), std::string::npos) << run.err;
    for (const char* name : {"out.wav", "state.chunk"}) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(stat(file(name).c_str(), &info), 0);
        // The mask removes the file type and leaves the permission, setuid, setgid and sticky
        // bits.
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(info.st_uid, nobody);
        EXPECT_EQ(info.st_gid, nobody);
    }
    // The file held only the word "old", so this shows that the new audio took its place.
    EXPECT_EQ(readAudio<float>(file("out.wav")).frames(), 500);

    // A user who may not give the file back to its owner keeps its mode and says so.
    fs::create_directory(file("shared"));
    // Replacing a file takes write permission on its folder, not on the file. The unprivileged
    // user therefore gets the folder, while the file inside stays root's.
    ASSERT_EQ(chown(file("shared").c_str(), nobody, nobody), 0);
    writeBytes("shared/out.wav", "root's");
    ASSERT_EQ(chmod(file("shared/out.wav").c_str(), 0604), 0);
    run = renderAs(nobody, nobody,
                   {"-i", file("in.wav").string(), "-o", file("shared/out.wav").string(),
                    "--overwrite", "--plugin", FIXTURE_0_PATH});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("quillon-render: note: " + file("shared/out.wav").string() +
                           " keeps its mode but not its owner and group (user 0, group 0)"),
              std::string::npos)
        << run.err;
    struct stat info {};
    ASSERT_EQ(stat(file("shared/out.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    // The owner is now the user who rendered: a new file has taken the place of root's one, and
    // only root could have given it back.
    EXPECT_EQ(info.st_uid, nobody);
}

// ---- Exit codes ----

TEST_F(RenderTest, AClosedPipeAndEveryRefusalBeforeWorkHaveTheirCodes) {
    // As 32-bit float stereo this is about 1.6 MB, far more than a pipe buffers, so the WAV render
    // is still writing when head has left.
    writeAudio(file("in.wav"), testSignal(200000, 2));
    // A reader that stops early: a message and the shells' code for a closed pipe.
    for (const char* type : {"wav", "ogg"}) {
        SCOPED_TRACE(type);
        // A pipeline's status is that of its last command, so the renderer's code is saved in a
        // file inside the braces. Its messages also go to a file and are printed after head is
        // done.
        const Result run = shell(std::string("{ $R -i in.wav -o - -t ") + type +
                                 " 2>err; echo $? > code; } | head -c 1000 > /dev/null; cat err");
        // 141 is 128 + 13, the status a shell reports for a process ended by SIGPIPE.
        EXPECT_EQ(slurp(file("code")), "141\n");
        // head's output is discarded, so run.out holds nothing but the renderer's messages. The
        // exact comparison also rules out any further line.
        EXPECT_EQ(run.out,
                  "quillon-render: cannot write standard output: its reader closed it before the "
                  "end (the output is incomplete)\n");
    }
    // The cases below expect in.wav to be the only name in the folder.
    fs::remove(file("code"));
    fs::remove(file("err"));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-i", "in.wav", "-o", "missing/out.wav"},
         "cannot write missing/out.wav: there is no "
         "folder missing/"},
        {{"-i", "in.wav", "-o", "in.wav/out.wav"},
         "cannot write in.wav/out.wav: in.wav/ is no "
         "folder"},
        {{"-i", "in.wav", "-o", "out.wav", "--state-out", "missing/s"}, "there is no folder"},
        {{"-o", "multi.wav", "in.wav", "in.wav"},
         "-o must be a folder when there are several inputs (multi.wav is named as an audio file"},
        {{"--list-params", "--list-presets"},
         "--list-params and --list-presets exclude each other"},
        {{"-i", "in.wav", "-o", "out.mp3", "--quality", "0.5", "--mp3-bitrate", "128"},
         "--quality and --mp3-bitrate exclude each other"},
        {{"-i", "in.wav", "-o", "out.wav", "--mp3-bitrate", "128"},
         "--mp3-bitrate: WAV is not MP3"},
        {{"-i", "in.wav", "-o", "out.mp3", "--mp3-bitrate", "100"},
         "--mp3-bitrate 100: MP3 at 48000 Hz has 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, "
         "224, 256 or 320 kbit/s"},
        {{"-i", "in.wav", "-o", "out.wav", "--dither", "rpdf"},
         "--dither: \"rpdf\" is not tpdf or "
         "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Changing into the folder keeps the paths in the messages relative, and exec makes the
        // renderer's exit code the shell's own.
        std::vector<std::string> args = {"-c",
                                         "cd '" + dir_.string() + "' && exec '" RENDER_PATH "'"};
        // Single quotes are enough because none of the arguments contains one.
        for (const std::string& a : c.args) args[1] += " '" + a + "'";
        const Result run = spawn("/bin/sh", args);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A refusal may leave neither an output nor a partial file behind.
        EXPECT_EQ(names(), std::vector<std::string>{"in.wav"});
    }
    // A folder this user may not write into.
    fs::create_directory(file("locked"));
    Result run;
    // Permission bits do not stop root, so as root the render runs as another user, in a folder
    // that belongs to root. Otherwise the folder is made read-only for its owner.
    if (geteuid() == 0) {
        run = renderAs(65534, 65534,
                       {"-i", file("in.wav").string(), "-o", file("locked/out.wav").string()});
    } else {
        chmod(file("locked").c_str(), 0555);
        run = render({"-i", file("in.wav").string(), "-o", file("locked/out.wav").string()});
    }
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find("locked/out.wav: Permission denied"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(file("locked")));
}

// ---- MP3 at a constant bit rate ----

// The bit rate, kbit/s, of every MPEG audio frame in an MP3 file (after its ID3v2 tag).
std::vector<int> mp3FrameBitrates(const std::string& bytes) {
    // Layer III bit rates by the header's four-bit index. Index 0 means a free format with no
    // stated rate, from which no frame length follows, so the walk ends there.
    static const int mpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    // The MPEG-1 sample rates by the header's two-bit index. MPEG-2 has half of each: 22050, 24000
    // and 16000 Hz.
    static const int rates1[] = {44100, 48000, 32000};
    std::size_t at = 0;
    if (bytes.compare(0, 3, "ID3") == 0) {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]) & 0x7F; };
        // An ID3v2 length has seven bits in each of four bytes and leaves out the tag's ten-byte
        // header. Bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the audio starts at 267.
        at = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
    }
    std::vector<int> found;
    while (at + 4 <= bytes.size()) {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
        // A frame starts with eleven set bits. The walk ends at the first place without them, such
        // as a tag at the end, and keeps the frames found so far.
        if (b(0) != 0xFF || (b(1) & 0xE0) != 0xE0) break;
        const bool version1 = ((b(1) >> 3) & 3) == 3;
        const int index = b(2) >> 4;
        const int rate = version1 ? rates1[(b(2) >> 2) & 3] : rates1[(b(2) >> 2) & 3] / 2;
        const int kbps = version1 ? mpeg1[index] : mpeg2[index];
        if (kbps == 0) break;
        found.push_back(kbps);
        // Frame length in bytes: samples per frame over 8, times the bit rate, over the sample
        // rate, plus the padding bit. At 128 kbit/s and 44100 Hz that is 417, or 418 with padding.
        // Multiplying before dividing matters, since the remainder is cut off.
        at += static_cast<std::size_t>((version1 ? 144 : 72) * kbps * 1000 / rate +
                                       ((b(2) >> 1) & 1));
    }
    return found;
}

// Reads the rates from the frame headers, so the check does not rely on what the renderer or a
// decoder reports.
TEST_F(RenderTest, Mp3IsWrittenAtAConstantBitRateWhenAsked) {
    Audio<float> in = testSignal(88200, 2);
    in.rate = 44100;
    writeAudio(file("in.wav"), in);
    for (int kbps : {64, 128, 320}) {
        SCOPED_TRACE(kbps);
        const Result run = render({"-i", file("in.wav").string(), "-o", file("cbr.mp3").string(),
                                   "--mp3-bitrate", std::to_string(kbps), "--overwrite", "-q"});
        ASSERT_EQ(run.code, 0) << run.err;
        const std::vector<int> frames = mp3FrameBitrates(slurp(file("cbr.mp3")));
        // 88200 / 1152 is about 76.6, so a full file has at least 77 frames. This guards the next
        // check against a walk that stopped early.
        ASSERT_GT(frames.size(), 70u);  // 2 s at 1152 frames each
        EXPECT_EQ(std::set<int>(frames.begin(), frames.end()), std::set<int>{kbps});
        // The exact count shows that the silence an MP3 encoder adds at either end does not appear
        // as extra frames when read back.
        EXPECT_EQ(readAudio<float>(file("cbr.mp3")).frames(), 88200);
    }
    // Without it the encoder's variable rate, as before.
    ASSERT_EQ(render({"-i", file("in.wav").string(), "-o", file("vbr.mp3").string(), "-q"}).code,
              0);
    const std::vector<int> vbr = mp3FrameBitrates(slurp(file("vbr.mp3")));
    // Also shows that mp3FrameBitrates can tell different rates apart, which the single-rate
    // checks above cannot.
    EXPECT_GT(std::set<int>(vbr.begin(), vbr.end()).size(), 1u);
    // Each MPEG version has its own rates.
    in.rate = 22050;
    writeAudio(file("low.wav"), in);
    // 320 is valid at 44100 Hz, as shown above, but is not among the rates for 22050 Hz.
    Result run = render(
        {"-i", file("low.wav").string(), "-o", file("low.mp3").string(), "--mp3-bitrate", "320"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("MP3 at 22050 Hz has 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, "
                           "144 or 160 kbit/s"),
              std::string::npos)
        << run.err;
    // 144 occurs only in the MPEG-2 list, so it must be accepted here although 44100 Hz has no
    // such rate. A frame is then 72 * 144000 / 22050 = 470 bytes, plus any padding.
    run = render({"-i", file("low.wav").string(), "-o", file("low.mp3").string(), "--mp3-bitrate",
                  "144", "-q"});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::vector<int> low = mp3FrameBitrates(slurp(file("low.mp3")));
    EXPECT_EQ(std::set<int>(low.begin(), low.end()), std::set<int>{144});
}

}  // namespace
