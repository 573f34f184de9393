// The factory bank's rules, and the .fxp reader refusing every broken or truncated file with
// a reason (the .vstpreset reader's refusals are tested through the VST3 bundle, whose state
// they must leave alone).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "description/preset_files.h"
#include "description/presets.h"
#include "tests/support/preset_files.h"

namespace {

using namespace quillon;
using quillon::test::Bytes;
using quillon::test::Damage;

// The bank is walked by index: preset(i) gives a pointer for each index below presetCount() and
// null at the count itself. findPreset goes back from name to index, which needs distinct names.
TEST(PresetBank, NamesValuesAndPurposes) {
    ASSERT_GE(presetCount(), 12u);
    ASSERT_LE(presetCount(), 16u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < presetCount(); ++i) {
        const Preset& p = *preset(i);
        SCOPED_TRACE(p.name);
        EXPECT_GE(std::strlen(p.name), 1u);
        EXPECT_LE(std::strlen(p.name), presetNameChars);
        // File names on every platform, and the LV2 URIs: letters, digits, blanks and hyphens.
        for (const char* c = p.name; *c != '\0'; ++c)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(*c)) || *c == ' ' || *c == '-')
                << *c;
        EXPECT_TRUE(names.insert(p.name).second) << "a second preset of this name";
        EXPECT_GT(std::strlen(p.purpose), 10u);
        // Both comparisons are false for a NaN, so this refuses a NaN as well as values outside 0
        // to 1.
        for (float v : p.values) EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
        EXPECT_LT(p.values[paramSpeakerLow], 1.0f) << "LSpeakr 1 removes the whole signal";
        EXPECT_EQ(findPreset(p.name), i);
    }
    // An unknown or null name answers presetCount(), one past the last index, so a caller compares
    // with the count before using the result.
    EXPECT_EQ(findPreset("Nothing"), presetCount());
    EXPECT_EQ(findPreset(nullptr), presetCount());
    ASSERT_STREQ(preset(0)->name, "Default");
    for (std::size_t k = 0; k < paramCount; ++k)
        EXPECT_EQ(preset(0)->values[k], paramDefault(k)) << k;
    EXPECT_EQ(preset(presetCount()), nullptr);
}

TEST(PresetFiles, BrokenOrTruncatedFxpFilesAreRefused) {
    Bytes good(fxpPresetSize);
    const Preset& telephone = *preset(findPreset("Telephone"));
    writeFxpPreset(telephone.values, telephone.name, good.data());
    // An entry without bytes cuts the file at the offset; one with bytes overwrites it there. The
    // good file has 100 bytes, a 60-byte header and a 40-byte chunk. Its byte count is 92 (0x5C),
    // the size less the first 8 bytes, so 0x5D and 0x5B are one off on either side, as 41 and 39
    // are for the chunk.
    const Damage damages[] = {
        {"empty", 0, {}},
        {"cut in the header", 59, {}},
        {"cut in the chunk", 80, {}},
        {"cut by one byte", 99, {}},
        {"no \"CcnK\"", 0, {'C', 'c', 'n', 'k'}},
        {"a parameter preset (\"FxCk\")", 8, {'F', 'x', 'C', 'k'}},
        {"another plug-in's id", 16, {'x'}},
        {"a byte count too large", 7, {0x5D}},
        {"a byte count too small", 7, {0x5B}},
        {"a chunk past the end", 59, {41}},
        {"a chunk of 39 bytes", 59, {39}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        const Bytes file = quillon::test::damaged(good, d);
        const PresetFileContent content = readFxpPreset(file.data(), file.size());
        EXPECT_EQ(content.state, nullptr);
        // A null reason must end the test here, because strlen below needs a string.
        ASSERT_NE(content.error, nullptr);
        EXPECT_GT(std::strlen(content.error), 10u);
    }
    // The undamaged file is read.
    const PresetFileContent content = readFxpPreset(good.data(), good.size());
    EXPECT_EQ(content.error, nullptr);
    EXPECT_EQ(content.stateBytes, stateSize);
}

}  // namespace
