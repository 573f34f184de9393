// The texts and state every format shares: reading display texts back, and the state's
// encoding through an engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "description/description.h"
#include "description/presets.h"

namespace {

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
            double read = -1.0;
            ASSERT_TRUE(quillon::parseDisplayText(index, text.c_str(), read)) << text;
            // Six fraction digits, truncated: never above the value, at most 1e-6 below.
            EXPECT_LE(read, static_cast<double>(value)) << text;
            EXPECT_GT(read, static_cast<double>(value) - 1e-6) << text;
            // A float, whose text is the text read.
            EXPECT_EQ(static_cast<double>(static_cast<float>(read)), read) << text;
            EXPECT_EQ(display(index, static_cast<float>(read)), text);
        }
    }
}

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
        double value = 42.0;
        EXPECT_EQ(quillon::parseDisplayText(0, c.text, value), c.accepted) << c.text;
        EXPECT_FLOAT_EQ(static_cast<float>(value), static_cast<float>(c.accepted ? c.value : 42.0))
            << c.text;
    }
    double value = 42.0;
    EXPECT_FALSE(quillon::parseDisplayText(0, nullptr, value));
    EXPECT_FALSE(quillon::parseDisplayText(quillon::paramCount, "0.5", value));
    EXPECT_EQ(value, 42.0);
}

TEST(DescriptionTexts, BoundedAndClosed) {
    EXPECT_EQ(display(0, 0.5f, 3), "0.5");
    EXPECT_EQ(display(0, 0.5f, 0), "");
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
    unsigned char saved[quillon::stateSize + 1];
    saved[quillon::stateSize] = 0xEE;
    quillon::saveState(engine, saved);
    EXPECT_EQ(saved[quillon::stateSize], 0xEE);
    // Little-endian single precision in order: 0.25 is 0x3E800000.
    EXPECT_EQ(saved[0], 0x00);
    EXPECT_EQ(saved[3], 0x3E);

    quillon::Engine other;
    EXPECT_FALSE(quillon::loadState(other, saved, quillon::stateSize - 1));
    EXPECT_FALSE(quillon::loadState(other, nullptr, quillon::stateSize));
    for (std::size_t i = 0; i < quillon::paramCount; ++i)
        EXPECT_EQ(other.getParameter(i), quillon::paramDefault(i)) << i;

    ASSERT_TRUE(quillon::loadState(other, saved, sizeof saved));
    const float expected[quillon::paramCount] = {0.25f,  -0.0f, 1.0f, 0.0f, 0.0f,
                                                 1e-30f, 1.0f,  0.0f, 0.5f, 0.75f};
    for (std::size_t i = 0; i < quillon::paramCount; ++i) {
        if (i == 4) {
            EXPECT_TRUE(std::isnan(other.getParameter(i)));
        } else {
            EXPECT_EQ(other.getParameter(i), expected[i]) << i;
        }
    }
    EXPECT_TRUE(std::signbit(other.getParameter(1)));
}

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

    const std::size_t count = quillon::presetCount();
    const std::size_t telephone = quillon::findPreset("Telephone");
    ASSERT_LT(telephone, count);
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
