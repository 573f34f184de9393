// The factory bank's .fxp files as VST 2.4 hosts read them: one per preset, byte for byte the
// layout hosts read, each chunk loaded through effSetChunk to exactly the bank's values and
// to what setting them through setParameter renders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "description/preset_files.h"
#include "description/presets.h"
#include "tests/support/bits.h"
#include "tests/support/preset_files.h"
#include "tests/support/signal.h"
#include "tests/support/vst2_module.h"
#include "tools/host/vst2_host.h"

namespace {

using namespace quillon;
using quillon::test::big;
using quillon::test::Bytes;
using quillon::test::text;

// Seeding right before creation matters because the plug-in draws its noise seeds from rand(): two
// calls with the same seed give instances that start alike. A failed creation is recorded and null
// comes back, so callers assert before they use the result.
std::unique_ptr<host::Instance> makeInstance(unsigned seed) {
    std::srand(seed);
    std::string error;
    auto instance = host::Instance::create(vst2Module(), error);
    EXPECT_TRUE(instance) << error;
    if (instance) instance->open();
    return instance;
}

// A few blocks of the test signal, 32-bit.
std::vector<float> render(const host::Instance& instance) {
    constexpr VstInt32 frames = 512;
    // Rate and block size go in before the mains are switched on, the order in which a VST 2 host
    // prepares a plug-in.
    instance.setSampleRate(48000.0f);
    instance.setBlockSize(frames);
    instance.setMains(true);
    return quillon::test::renderBlocks(6, frames, 99, [&](auto& in, auto& out) {
        instance.process(in.channels, out.channels, frames);
    });
}

TEST(Vst2PresetFiles, OneForEachPresetInTheLayoutHostsRead) {
    quillon::test::forEachPresetFile("vst2", ".fxp", [](const Preset& p, const Bytes& f) {
        ASSERT_EQ(f.size(), 100u);
        EXPECT_EQ(text(f, 0, 4), "CcnK");
        // The size field leaves out itself and the four bytes before it: 100 - 8 = 92.
        EXPECT_EQ(big(f, 4), 92u);
        EXPECT_EQ(text(f, 8, 4), "FPCh");
        EXPECT_EQ(big(f, 12), 1u);
        EXPECT_EQ(text(f, 16, 4), "qlln");
        EXPECT_EQ(big(f, 20), 1u);
        EXPECT_EQ(big(f, 24), 1u);
        std::string name = text(f, 28, 28);
        EXPECT_EQ(name.substr(0, std::strlen(p.name)), p.name);
        // The search starts where the name ends, so finding nothing means the rest of the 28-byte
        // field is zero.
        EXPECT_EQ(name.find_first_not_of('\0', std::strlen(p.name)), std::string::npos)
            << "zero padded";
        // Ten values of four bytes make 40. The chunk starts right behind this field, at offset
        // 60, and fills the file to byte 100.
        EXPECT_EQ(big(f, 56), 40u);
        EXPECT_EQ(Bytes(f.begin() + 60, f.end()), quillon::test::stateBytes(p.values));
    });
}

TEST(Vst2PresetFiles, EachChunkLoadsThroughEffSetChunkAndRendersAsSetByHand) {
    quillon::test::forEachPresetFile("vst2", ".fxp", [](const Preset& p, const Bytes& file) {
        const PresetFileContent content = readFxpPreset(file.data(), file.size());
        ASSERT_EQ(content.error, nullptr) << content.error;
        auto loaded = makeInstance(3);
        ASSERT_TRUE(loaded);
        loaded->setChunk(content.state, content.stateBytes, true);
        for (VstInt32 k = 0; k < static_cast<VstInt32>(paramCount); ++k)
            EXPECT_EQ(bitsOf(loaded->getParameter(k)), bitsOf(p.values[k])) << k;
        EXPECT_EQ(loaded->getChunk(true), quillon::test::stateBytes(p.values));

        // Seeded with 3 like the loaded instance, so the noise is equal and only the way the
        // values got in differs.
        auto byHand = makeInstance(3);
        ASSERT_TRUE(byHand);
        for (VstInt32 k = 0; k < static_cast<VstInt32>(paramCount); ++k)
            byHand->setParameter(k, p.values[k]);
        EXPECT_TRUE(sameBits(render(*loaded), render(*byHand), "rendered"));
    });
}

}  // namespace
