// What the renderer tells the user: the progress bar, the closing summary and the
// parameter listing. Nothing here touches the plug-in or the files.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quillon::render {

// A bar with percent and speed on stderr, redrawn at most ten times a second, and only
// when enabled (stderr is a terminal and not --quiet).
class Progress {
public:
    Progress(bool enabled, std::int64_t totalFrames, int sampleRate);
    ~Progress() { finish(); }  // an error message then starts on a clean line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void update(std::int64_t framesDone);
    void finish();  // erases the bar

private:
    bool enabled_;
    bool drawn_ = false;
    std::int64_t totalFrames_;
    int sampleRate_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

struct RenderSummary {
    std::string outputPath;
    std::int64_t frames = 0;
    int sampleRate = 0;
    double seconds = 0.0;        // wall time of the render loop
    double pluginSeconds = 0.0;  // of which inside the plug-in's process calls
    double peakIn = 0.0;
    double peakOut = 0.0;
    std::int64_t clippedSamples = 0;
    int bits = 32;
    bool isFloat = true;
    std::string nonFiniteSettings;   // names of the settings that were NaN or infinite, "A, B"
    std::string lossyName;           // "MP3", "OGG", "OPUS" for a lossy output; else empty
    float outputValue = -1.0f;       // the plug-in's "Output" setting; below 0: it has none
    std::string metadataText;        // what of the input's metadata was kept, ", kept ..."
    std::vector<std::string> notes;  // about the input, the output and the settings
    std::string shortWarning;        // the input ended before its header said; else empty
};

// The one-line summary (without a newline); the notes and the warning are told apart.
std::string formatSummary(const RenderSummary& summary);

}  // namespace quillon::render
