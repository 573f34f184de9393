// The renderer's command line: what to read, what to write, how to drive the plug-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon::render {

// One --param NAME=VALUE or INDEX=VALUE, as typed; resolved against the plug-in later.
struct ParamSetting {
    std::string key;
    float value = 0.0f;
};

// --dither: integer output of 16 bits or fewer is dithered unless told otherwise.
enum class Dither { automatic, none, tpdf };

// --raw-in: what a headerless input holds (interleaved, little-endian).
struct RawLayout {
    int rate = 0;
    int channels = 0;
    int bits = 0;  // 16 or 24 (integer), 32 or 64 (float), as --bits
};

struct Options {
    std::vector<std::string> inputs;  // empty: the built-in demo signal; "-": standard input
    std::string outputPath;           // empty: nothing is rendered; "-": standard output; with
                                      // several inputs (or a trailing '/'), a folder
    std::string pluginPath;           // empty: the Quillon built or installed beside the renderer
    std::string format;               // empty: from the output's extension
    int bits = 0;                     // 0: the format's default
    double quality = -1.0;            // 0..1 for the lossy formats; below 0: the encoder's default
    int mp3Bitrate = 0;               // kbit/s of a constant-rate MP3; 0: variable (--quality)
    Dither dither = Dither::automatic;
    std::optional<RawLayout> rawIn;
    unsigned jobs = 0;  // files rendered at once; 0: one per processor
    bool demo = false;
    bool overwrite = false;
    bool allowShort = false;  // an input that ends early still exits 0
    bool noMetadata = false;
    bool quiet = false;
    bool doublePrecision = false;
    bool listParams = false;
    bool listPresets = false;
    bool json = false;
    bool help = false;
    bool version = false;
    std::int32_t blockSize = 512;
    std::optional<std::uint64_t> randomBlocksSeed;
    std::optional<unsigned> randSeed;  // --seed: srand() before the instance is created
    std::vector<ParamSetting> params;
    std::string stateIn;
    std::string preset;  // empty: none; loaded before every --param, wherever it stands
    std::string stateOut;
};

constexpr std::int32_t maxBlockSize = 1 << 20;
constexpr unsigned maxJobs = 1024;

// Parses argv; throws RenderError(exitUsage) naming the offending argument.
Options parseOptions(int argc, const char* const* argv);

// Parses a normalised parameter value: a finite decimal number from 0 to 1 and nothing
// else. Throws RenderError(exitUsage) naming `what`.
float parseParamValue(const std::string& text, const std::string& what);

extern const char* const usageText;

}  // namespace quillon::render
