// Writes the factory bank's files for the VST formats at build time: one .vstpreset per
// preset into <folder>/vst3 and one .fxp per preset into <folder>/vst2, each named after
// its preset. The LV2 presets are written with the bundle's description.
// Usage: quillon-write-presets <folder>
#include <cstdio>
#include <string>

#include "description/preset_files.h"
#include "description/presets.h"

namespace {

bool writeFile(const std::string& path, const unsigned char* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    for (std::size_t i = 0; i < quillon::presetCount(); ++i) {
        const quillon::Preset& preset = *quillon::preset(i);
        unsigned char vst3[quillon::vst3PresetSize];
        unsigned char fxp[quillon::fxpPresetSize];
        quillon::writeVst3Preset(preset.values, vst3);
        quillon::writeFxpPreset(preset.values, preset.name, fxp);
        const std::string vst3Path = folder + "/vst3/" + preset.name + ".vstpreset";
        const std::string fxpPath = folder + "/vst2/" + preset.name + ".fxp";
        if (!writeFile(vst3Path, vst3, sizeof vst3) || !writeFile(fxpPath, fxp, sizeof fxp)) {
            std::fprintf(stderr, "%s: cannot write the presets into %s\n", argv[0], folder.c_str());
            return 1;
        }
    }
    return 0;
}
