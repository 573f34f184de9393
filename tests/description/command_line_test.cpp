// What the command-line programs read and print alike: a value as typed, the settings in a
// state or preset file, the listings.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "description/command_line.h"
#include "description/preset_files.h"
#include "description/presets.h"

namespace {

using namespace quillon;

// Values after the option or after '=' (long options only); a missing value and a value
// given to a flag are told.
TEST(CommandLineArguments, ValuesFollowTheOptionOrAnEqualsSign) {
    // Ten words, matching the count given to the reader, so the array needs no closing null.
    // "--last" has to stay at the end: the check that it lacks a value relies on no word following
    // it.
    const char* argv[] = {
        "program", "--preset=Mix Bus Glue", "-p", "a=b", "--name", "x=y", "--quiet=", "-q=1", "--",
        "--last"};
    ArgumentReader args(10, argv);
    std::string value, error;
    // Takes the next option and its value from the one shared reader, so the calls must follow the
    // order of argv. A failed ASSERT leaves only the lambda; the test then goes on with the reader
    // wherever it stopped.
    const auto expectValue = [&](const char* option, const char* expected) {
        ASSERT_TRUE(args.next());
        EXPECT_EQ(args.option(), option);
        ASSERT_TRUE(args.value(value, error)) << error;
        EXPECT_EQ(value, expected);
    };
    expectValue("--preset", "Mix Bus Glue");
    // The word after a short option is taken whole: the value is "a=b", not "b".
    expectValue("-p", "a=b");
    expectValue("--name", "x=y");
    ASSERT_TRUE(args.next());
    EXPECT_EQ(args.option(), "--quiet");
    // "--quiet=" is split into the option and an empty value, and even an empty value counts as
    // one given to a flag.
    EXPECT_FALSE(args.noValue(error));
    EXPECT_EQ(error, "--quiet takes no value");
    ASSERT_TRUE(args.next());
    EXPECT_EQ(args.option(), "-q=1") << "a short option is never split";
    EXPECT_TRUE(args.noValue(error));
    ASSERT_TRUE(args.next());
    // The reader hands out "--" like any other option and does not stop there: "--last" still
    // follows as an option.
    EXPECT_EQ(args.option(), "--");
    ASSERT_TRUE(args.next());
    EXPECT_FALSE(args.value(value, error));
    EXPECT_EQ(error, "--last needs a value");
    EXPECT_FALSE(args.next());
}

TEST(CommandLineValues, DecimalsFromZeroToOneOnly) {
    // Hexadecimal, infinity, NaN and spaces on either side all count as no number. 1.0000001 lies
    // outside the range in single precision too: its nearest float is about 1.00000012, one step
    // above 1.
    const struct {
        const char* text;
        const char* refusal;  // null: read as value
        float value;
    } cases[] = {
        {"0", nullptr, 0.0f},
        {"1", nullptr, 1.0f},
        {"0.7", nullptr, 0.7f},
        {"7e-1", nullptr, 0.7f},
        {".5", nullptr, 0.5f},
        {"1.0000001", "is outside 0..1", 0},
        {"-0.1", "is outside 0..1", 0},
        {"2", "is outside 0..1", 0},
        {"0x1", "is not a number", 0},
        {"inf", "is not a number", 0},
        {"nan", "is not a number", 0},
        {" 0.5", "is not a number", 0},
        {"0.5 ", "is not a number", 0},
        {"0.5x", "is not a number", 0},
        {"1e-60", "is not a number", 0},  // below the smallest float
        {"", "is not a number", 0},
        {nullptr, "is not a number", 0},
    };
    for (const auto& c : cases) {
        // No accepted row yields 0.25, so this start value shows both that an accepted text wrote
        // its result and that a refused one wrote nothing.
        float value = 0.25f;
        const char* refusal = readUnitValue(c.text, value);
        // A std::string must not be built from a null pointer, so the null row gets a name of its
        // own for the messages.
        const std::string text = c.text != nullptr ? c.text : "null";
        if (c.refusal == nullptr) {
            EXPECT_EQ(refusal, nullptr) << text;
            EXPECT_EQ(value, c.value) << text;
        } else {
            ASSERT_NE(refusal, nullptr) << text;
            EXPECT_STREQ(refusal, c.refusal) << text;
            EXPECT_EQ(value, 0.25f) << text << ": refused, the value stays";
        }
    }
}

// The key comes back as typed, an index such as "9" included, and is not turned into a parameter
// here. In "a=b=0.25" the last sign leaves "a=b" as key and 0.25 as value. An empty key is refused
// as a malformed setting, while an empty value gets as far as the number check, whose refusal is
// put behind the key.
TEST(CommandLineValues, SettingsSplitAtTheLastEqualsSign) {
    const struct {
        const char* text;
        const char* key;    // null: refused
        const char* error;  // the refusal
    } cases[] = {
        {"Compres=0.5", "Compres", nullptr},
        {"9=1", "9", nullptr},
        {"a=b=0.25", "a=b", nullptr},
        {"Compres", nullptr, "\"Compres\" is not NAME=VALUE or INDEX=VALUE"},
        {"=0.5", nullptr, "\"=0.5\" is not NAME=VALUE or INDEX=VALUE"},
        {"Compres=2", nullptr, "Compres: \"2\" is outside 0..1"},
        {"Compres=", nullptr, "Compres: \"\" is not a number"},
    };
    for (const auto& c : cases) {
        std::string key, error;
        float value = 0;
        const bool read = readSetting(c.text, key, value, error);
        EXPECT_EQ(read, c.key != nullptr) << c.text << ": " << error;
        if (c.key != nullptr)
            EXPECT_EQ(key, c.key);
        else
            EXPECT_EQ(error, c.error);
    }
}

// Takes the characters without a closing null, so the size is exactly the length of the text.
std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A bare state, a .vstpreset and an .fxp of the bank's Telephone give its 40 bytes; the
// other preset files people have are refused with what they are, a damaged one with why.
TEST(CommandLineStateFiles, ReadsTheSettingsOrSaysWhatTheFileIs) {
    // The bank must hold a preset of this name, as the result is dereferenced at once.
    const Preset& telephone = *preset(findPreset("Telephone"));
    unsigned char state[stateSize];
    writeStateValues(telephone.values, state);
    // The writers get only a pointer and no size, so each buffer must have its full file size
    // beforehand.
    std::vector<unsigned char> vst3(vst3PresetSize), fxp(fxpPresetSize);
    writeVst3Preset(telephone.values, vst3.data());
    writeFxpPreset(telephone.values, telephone.name, fxp.data());
    std::vector<unsigned char> bare(state, state + stateSize);
    // Copies of the good .fxp, each damaged in one way below. In VST 2 preset files the four
    // characters at byte 8 tell the content: "FBCh" marks a bank stored as a chunk, "FxCk" a
    // program of single parameter values.
    std::vector<unsigned char> fxb = fxp, fxck = fxp, shortFxp = fxp;
    std::memcpy(fxb.data() + 8, "FBCh", 4);
    std::memcpy(fxck.data() + 8, "FxCk", 4);
    shortFxp.pop_back();
    std::vector<unsigned char> otherVst3 = vst3;
    // A .vstpreset carries the plug-in's class ID as text from byte 8 on. Changing its first
    // character makes the file another plug-in's, which works only while the real ID does not
    // begin with '0'.
    otherVst3[8] = '0';

    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* kind;     // null: refused
        const char* message;  // a part of the refusal
    } cases[] = {
        {"bare state", bare, "the bare state", nullptr},
        {"vstpreset", vst3, "a VST3 preset (.vstpreset)", nullptr},
        {"fxp", fxp, "a VST 2.4 preset (.fxp)", nullptr},
        {"fxb bank", fxb, nullptr, "bank (.fxb)"},
        {"fxp of single values", fxck, nullptr, "parameter values"},
        {"LV2 preset", bytesOf("@prefix lv2: <http://lv2plug.in/ns/lv2core#> ."), nullptr,
         "LV2 preset"},
        {"fxp cut short", shortFxp, nullptr, "truncated"},
        {"vstpreset of another plug-in", otherVst3, nullptr, "another plug-in"},
        {"a state one byte short", {state, state + stateSize - 1}, nullptr, "this file holds 39"},
        {"empty", {}, nullptr, "this file holds 0"},
    };
    for (const auto& c : cases) {
        StateSettings content;
        std::string error;
        const bool read = readStateSettings(c.bytes.data(), c.bytes.size(), content, error);
        if (c.kind != nullptr) {
            ASSERT_TRUE(read) << c.name << ": " << error;
            EXPECT_STREQ(content.kind, c.kind) << c.name;
            EXPECT_EQ(std::memcmp(content.state, state, stateSize), 0) << c.name;
        } else {
            EXPECT_FALSE(read) << c.name;
            EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        }
    }
}

TEST(CommandLineListings, RowsAsTheRendererPrintsThem) {
    float values[paramCount];
    for (std::size_t i = 0; i < paramCount; ++i) values[i] = paramDefault(i);
    // The float nearest to 0.7 is about 0.69999999. The value column prints the short form 0.7,
    // while the display text is cut after six digits and gives 0.699999.
    values[0] = 0.7f;
    values[9] = std::numeric_limits<float>::quiet_NaN();
    const std::string text = parameterListing(parameterRows(values), false);
    // Compares the first row with its newline. Without any newline, npos + 1 wraps to 0, the
    // substring is empty and the check fails.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "  0  Compres   0.7          0.699999\n");
    EXPECT_NE(text.find("  9  Output    nan          0.000000\n"), std::string::npos) << text;
    const std::string json = parameterListing(parameterRows(values), true);
    EXPECT_NE(json.find("{\"index\": 0, \"name\": \"Compres\", \"value\": 0.7, \"display\": "
                        "\"0.699999\", \"label\": \"\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"value\": null"), std::string::npos) << "JSON has no NaN: " << json;

    const std::string presets = presetListing(false);
    // Presets are listed from 1 but indexed from 0, so row 1 is preset(0); the parameter rows
    // above start at 0.
    EXPECT_EQ(presets.substr(0, presets.find('\n') + 1),
              "  1  Default                   " + std::string(preset(0)->purpose) + "\n");
    const std::string presetsJson = presetListing(true);
    EXPECT_NE(presetsJson.find("{\"name\": \"Telephone\", \"purpose\": "), std::string::npos);
    // Two neighbouring entries in one search string fix their order and the separator too. The
    // match may lie in any preset's object.
    EXPECT_NE(presetsJson.find("\"Compres\": 0.5, \"Presnce\": 0.4"), std::string::npos);
}

}  // namespace
