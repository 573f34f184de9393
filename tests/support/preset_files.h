// Reading the factory preset files the build wrote (under QUILLON_PRESETS, where CMake says)
// and their bytes as hosts read them, and damaging a file to see a reader refuse it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "description/presets.h"
#include "tests/support/state_bytes.h"

namespace quillon::test {

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

#if defined(QUILLON_PRESETS)
// The preset's file of a format: folder "vst3" with ".vstpreset", or "vst2" with ".fxp".
inline Bytes presetFile(const Preset& preset, const char* folder, const char* extension) {
    return readFile(std::string(QUILLON_PRESETS) + "/" + folder + "/" + preset.name + extension);
}

// check(preset, its file) for every preset of the bank, in order, with the name traced.
template <class Check>
void forEachPresetFile(const char* folder, const char* extension, Check&& check) {
    for (std::size_t i = 0; i < presetCount(); ++i) {
        const Preset& p = *preset(i);
        SCOPED_TRACE(p.name);
        check(p, presetFile(p, folder, extension));
    }
}
#endif

// n bytes from at on as an unsigned number, little-endian or big-endian; as characters.
inline std::uint64_t little(const Bytes& b, std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
    return v;
}
inline std::uint32_t big(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
inline std::string text(const Bytes& b, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// A way to damage a file: bytes changed from at on, or, with no bytes, the file cut to at.
struct Damage {
    const char* what;
    std::size_t at;
    Bytes bytes;
};

inline Bytes damaged(Bytes file, const Damage& d) {
    if (d.bytes.empty()) {
        file.resize(d.at);
    } else {
        for (std::size_t k = 0; k < d.bytes.size(); ++k) file[d.at + k] = d.bytes[k];
    }
    return file;
}

}  // namespace quillon::test
