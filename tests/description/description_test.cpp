// The texts and state every format shares: reading display texts back, and the state's
// encoding through an engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "description/description.h"
#include "description/preset_files.h"
#include "description/presets.h"

namespace {

// Returns the text up to its first null. The buffer starts full of 'x', so the check passes only
// if the byte at maxChars was really written: with 32 characters allowed, "0.500000" needs a null
// at byte 32 as well as at byte 8. maxChars must stay below 64, the size of the buffer.
std::string display(std::size_t index, float value, std::size_t maxChars = 32) {
    char text[64];
    std::memset(text, 'x', sizeof text);
    quillon::displayWithLabel(index, value, text, maxChars);
    EXPECT_EQ(text[maxChars], '\0');
    return text;
}

TEST(DescriptionTexts, DisplayReadsBackToTheTruncatedValue) {
    for (std::size_t index = 0; index < quillon::paramCount; ++index) {
        for (float value : {0.0f, 1.0f, 0.5f, 0.7f, 1.0f / 3.0f, 1e-7f, 0.999999f,
                            quillon::paramDefault(index)}) {
            const std::string text = display(index, value);
            // A start value that no text can give, as results lie in 0..1.
            double read = -1.0;
            ASSERT_TRUE(quillon::parseDisplayText(index, text.c_str(), read)) << text;
            // Six fraction digits, truncated: never above the value, at most 1e-6 below.
            EXPECT_LE(read, static_cast<double>(value)) << text;
            // The bound is strict because cutting digits loses less than one unit of the sixth:
            // 1e-7 shows as 0.000000 and reads back as 0, still within 1e-6.
            EXPECT_GT(read, static_cast<double>(value) - 1e-6) << text;
            // A float, whose text is the text read.
            EXPECT_EQ(static_cast<double>(static_cast<float>(read)), read) << text;
            // Taking the nearest float would not be enough. For "0.699999" that is about
            // 0.69999897, which would show as 0.699998; the next float up, about 0.69999903, shows
            // the text that was read.
            EXPECT_EQ(display(index, static_cast<float>(read)), text);
        }
    }
}

// Reading a display text is more lenient than readUnitValue on the command line: spaces around the
// number are skipped and a value out of range is clamped, so "7.5" gives 1 and "-3" gives 0.
// Anything else beside the number, such as a unit or a decimal comma, refuses the whole text, and
// so does the display's own "Huge!".
TEST(DescriptionTexts, ParsingTable) {
    struct Case {
        const char* text;
        bool accepted;
        double value;
    };
    const Case cases[] = {
        {"0.250000", true, 0.25}, {"  0.5", true, 0.5}, {"0.5  ", true, 0.5},
        {"1", true, 1.0},         {"7.5", true, 1.0},   {"-3", true, 0.0},
        {"1e-3", true, 0.001f},   {"", false, 0.0},     {"   ", false, 0.0},
        {"Huge!", false, 0.0},    {"nan", false, 0.0},  {"0.5x", false, 0.0},
        {"0.5 dB", false, 0.0},   {"x0.5", false, 0.0}, {"0,5", false, 0.0},
    };
    for (const Case& c : cases) {
        // 42 lies outside 0..1, so it can remain only when nothing was written, as a refused text
        // requires.
        double value = 42.0;
        EXPECT_EQ(quillon::parseDisplayText(0, c.text, value), c.accepted) << c.text;
        // Compares with a tolerance of a few float steps, since the float chosen for a text need
        // not be the nearest one.
        EXPECT_FLOAT_EQ(static_cast<float>(value), static_cast<float>(c.accepted ? c.value : 42.0))
            << c.text;
    }
    // A null text and the first index past the last parameter are refused like a bad number, with
    // the value left alone.
    double value = 42.0;
    EXPECT_FALSE(quillon::parseDisplayText(0, nullptr, value));
    EXPECT_FALSE(quillon::parseDisplayText(quillon::paramCount, "0.5", value));
    EXPECT_EQ(value, 42.0);
}

TEST(DescriptionTexts, BoundedAndClosed) {
    // Room for three characters cuts "0.500000" to "0.5"; with room for none, only the closing
    // null is written.
    EXPECT_EQ(display(0, 0.5f, 3), "0.5");
    EXPECT_EQ(display(0, 0.5f, 0), "");
    // An index past the end gives an empty text from the display but a null pointer from
    // paramName, so callers must treat the two differently.
    EXPECT_EQ(display(quillon::paramCount, 0.5f), "");
    EXPECT_EQ(display(2, 1e30f), "Huge!");
    EXPECT_EQ(quillon::paramName(quillon::paramCount), nullptr);
    EXPECT_STREQ(quillon::paramName(9), "Output");
}

TEST(DescriptionState, SavesAsStoredAndLoadsClamped) {
    quillon::Engine engine;
    const float values[quillon::paramCount] = {
        0.25f,  -0.0f, 2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
        1e-30f, 1.0f,  0.0f, 0.5f,  0.75f};
    for (std::size_t i = 0; i < quillon::paramCount; ++i) engine.setParameter(i, values[i]);
    // One guard byte behind the state shows that saving writes exactly stateSize bytes. It also
    // serves as a surplus byte when the whole array is loaded below.
    unsigned char saved[quillon::stateSize + 1];
    saved[quillon::stateSize] = 0xEE;
    quillon::saveState(engine, saved);
    EXPECT_EQ(saved[quillon::stateSize], 0xEE);
    // Little-endian single precision in order: 0.25 is 0x3E800000.
    EXPECT_EQ(saved[0], 0x00);
    EXPECT_EQ(saved[3], 0x3E);

    quillon::Engine other;
    // Both refused loads run on a fresh engine, so getting the defaults back proves that neither
    // changed a value, not even the ones whose bytes were present.
    EXPECT_FALSE(quillon::loadState(other, saved, quillon::stateSize - 1));
    EXPECT_FALSE(quillon::loadState(other, nullptr, quillon::stateSize));
    for (std::size_t i = 0; i < quillon::paramCount; ++i)
        EXPECT_EQ(other.getParameter(i), quillon::paramDefault(i)) << i;

    ASSERT_TRUE(quillon::loadState(other, saved, sizeof saved));
    // Loading turns 2 into 1 and -1 into 0. The 0 at index 4 is only a filler: NaN equals nothing,
    // itself included, so the loop tests that slot with isnan.
    const float expected[quillon::paramCount] = {0.25f,  -0.0f, 1.0f, 0.0f, 0.0f,
                                                 1e-30f, 1.0f,  0.0f, 0.5f, 0.75f};
    for (std::size_t i = 0; i < quillon::paramCount; ++i) {
        if (i == 4) {
            EXPECT_TRUE(std::isnan(other.getParameter(i)));
        } else {
            EXPECT_EQ(other.getParameter(i), expected[i]) << i;
        }
    }
    // -0 and 0 compare equal, so the loop above cannot tell whether the sign survived.
    EXPECT_TRUE(std::signbit(other.getParameter(1)));
}

// Sends the same bytes through loadState into an engine and through readState into a plain array;
// the two must clamp alike, or a listing of a state would differ from what is loaded.
TEST(DescriptionState, ReadGivesTheValuesALoadLoads) {
    const float values[quillon::paramCount] = {
        0.25f,  -0.0f, 2.0f,   -1.0f, std::numeric_limits<float>::quiet_NaN(),
        1e-30f, 1.0f,  -1e30f, 0.5f,  0.75f};
    unsigned char bytes[quillon::stateSize];
    std::memcpy(bytes, values, sizeof bytes);  // a little-endian machine
    quillon::Engine engine;
    ASSERT_TRUE(quillon::loadState(engine, bytes, sizeof bytes));
    float read[quillon::paramCount];
    ASSERT_TRUE(quillon::readState(bytes, sizeof bytes, read));
    for (std::size_t i = 0; i < quillon::paramCount; ++i) {
        const float loaded = engine.getParameter(i);
        // Compares the bits, so that NaN can match and -0 differs from 0.
        EXPECT_EQ(std::memcmp(&read[i], &loaded, sizeof loaded), 0) << i;
    }

    float untouched[quillon::paramCount] = {};
    untouched[0] = 0.125f;
    EXPECT_FALSE(quillon::readState(bytes, sizeof bytes - 1, untouched));
    EXPECT_FALSE(quillon::readState(nullptr, sizeof bytes, untouched));
    EXPECT_EQ(untouched[0], 0.125f);
}

}  // namespace

// What a person types on a command line for a parameter or a preset.
TEST(DescriptionChoices, NamesInAnyCaseAndNumbersAsListed) {
    // paramCount stands for "no such parameter". A name must match in full apart from case, so
    // both "Comp" and "Compress" fail, and a number is digits only, without sign or space.
    const std::size_t none = quillon::paramCount;
    const struct {
        const char* text;
        std::size_t parameter;
    } parameters[] = {{"Compres", 0}, {"compres", 0}, {"OUTPUT", 9},      {"0", 0},
                      {"9", 9},       {"10", none},   {"-1", none},       {"+1", none},
                      {" 1", none},   {"Comp", none}, {"Compress", none}, {"", none},
                      {nullptr, none}};
    for (const auto& c : parameters)
        EXPECT_EQ(quillon::chooseParameter(c.text), c.parameter) << (c.text ? c.text : "null");

    // The count doubles as "no such preset". Typed numbers start at 1, so "1" is index 0, the
    // count itself names the last preset, and both "0" and one past the count find nothing.
    const std::size_t count = quillon::presetCount();
    const std::size_t telephone = quillon::findPreset("Telephone");
    ASSERT_LT(telephone, count);
    // Both strings must outlive the table, which keeps only their c_str() pointers.
    const std::string last = std::to_string(count);
    const std::string past = std::to_string(count + 1);
    const struct {
        const char* text;
        std::size_t preset;
    } presets[] = {{"Telephone", telephone},  {"telephone", telephone},
                   {"TELEPHONE", telephone},  {"1", 0},
                   {last.c_str(), count - 1}, {"0", count},
                   {past.c_str(), count},     {"01", 0},
                   {"Tele", count},           {"", count},
                   {nullptr, count}};
    for (const auto& c : presets)
        EXPECT_EQ(quillon::choosePreset(c.text), c.preset) << (c.text ? c.text : "null");
}

// What a command line's --state-in is given: the bare state, this plug-in's .fxp and
// .vstpreset read for their state, the other VST 2.4 files and an LV2 preset named.
TEST(DescriptionStateFiles, PresetFilesGiveTheirStateAndOthersAreNamed) {
    using quillon::StateFileKind;
    const quillon::Preset& telephone = *quillon::preset(quillon::findPreset("Telephone"));
    std::vector<unsigned char> state(quillon::stateSize);
    quillon::writeStateValues(telephone.values, state.data());
    std::vector<unsigned char> fxp(quillon::fxpPresetSize);
    quillon::writeFxpPreset(telephone.values, telephone.name, fxp.data());
    std::vector<unsigned char> vst3(quillon::vst3PresetSize);
    quillon::writeVst3Preset(telephone.values, vst3.data());
    // Copies the good .fxp and replaces only the four characters that tell its content, so each
    // refusal comes from the tag alone.
    const auto retagged = [&](const char* tag) {
        std::vector<unsigned char> bytes = fxp;
        std::memcpy(bytes.data() + 8, tag, 4);
        return bytes;
    };
    // A comment line comes first, so Turtle has to be recognised even when "@prefix" does not open
    // the file.
    const std::string turtle = "# written\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n";
    // In rows with an error the kind is only a filler, as the loop goes on to the next row before
    // comparing it.
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        StateFileKind kind;
        const char* error;  // a part of it; null when read
    } cases[] = {
        {"bare state", state, StateFileKind::bare, nullptr},
        {"another plug-in's chunk", std::vector<unsigned char>(57, 1), StateFileKind::bare,
         nullptr},
        {".fxp", fxp, StateFileKind::fxp, nullptr},
        {".vstpreset", vst3, StateFileKind::vstpreset, nullptr},
        {"bank of values", retagged("FxBk"), StateFileKind::bare, "a VST 2.4 bank (.fxb)"},
        {"bank chunk", retagged("FBCh"), StateFileKind::bare, "a VST 2.4 bank (.fxb)"},
        {"program of values", retagged("FxCk"), StateFileKind::bare, "preset of parameter values"},
        {"cut .fxp", std::vector<unsigned char>(fxp.begin(), fxp.begin() + 70), StateFileKind::bare,
         "truncated or padded"},
        {"cut .vstpreset", std::vector<unsigned char>(vst3.begin(), vst3.begin() + 90),
         StateFileKind::bare, "truncated"},
        {"LV2 Turtle", std::vector<unsigned char>(turtle.begin(), turtle.end()),
         StateFileKind::bare, "an LV2 preset in Turtle (.ttl)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quillon::StateFileContent content =
            quillon::readStateFile(c.bytes.data(), c.bytes.size());
        if (c.error != nullptr) {
            // Stops the test here if there is no message, as the next line builds a std::string
            // from the pointer.
            ASSERT_NE(content.error, nullptr);
            EXPECT_NE(std::string(content.error).find(c.error), std::string::npos) << content.error;
            EXPECT_EQ(content.state, nullptr);
            continue;
        }
        ASSERT_EQ(content.error, nullptr) << content.error;
        EXPECT_EQ(content.kind, c.kind);
        if (c.kind == StateFileKind::bare) {
            // A bare file is passed on at its full size, whatever that is: the 57-byte chunk is
            // accepted with 57 bytes. Checking for 40 is not done at this level.
            EXPECT_EQ(content.stateBytes, c.bytes.size());
        } else {
            // The size must be certain before memcmp reads that many bytes.
            ASSERT_EQ(content.stateBytes, quillon::stateSize);
            EXPECT_EQ(std::memcmp(content.state, state.data(), quillon::stateSize), 0);
        }
        // Only an .fxp yields a program name; the other kinds give an empty string, not null.
        EXPECT_STREQ(content.programName, c.kind == StateFileKind::fxp ? "Telephone" : "");
    }
    EXPECT_STREQ(quillon::stateFileKindText(StateFileKind::fxp), "a VST 2.4 preset (.fxp)");
    EXPECT_STREQ(quillon::stateFileKindText(StateFileKind::vstpreset),
                 "a VST3 preset (.vstpreset)");
}
