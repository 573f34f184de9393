// Progress bar, summary line and parameter listing.
#include "tools/render/report.h"

#include <cmath>
#include <cstdlib>

namespace quillon::render {

namespace {

// Draws a progress bar on stderr while frames are processed, and turns a finished RenderSummary
// into one line of text. The render loop calls update() after each block with the running frame
// total, and calls that come too soon after the last draw return without drawing. update() and
// finish() share drawn_, which says whether a bar is on the terminal to be erased. formatSummary()
// keeps no state: it builds the speed, clipping and peak texts first and then joins them.
constexpr int barWidth = 30;
constexpr auto redrawInterval = std::chrono::milliseconds(100);

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The negated test also catches NaN, for which every comparison is false, so log10 gets only
// positive values. A peak of 0.5 gives 20 * -0.301, "-6.0 dBFS".
std::string decibels(double peak) {
    if (!(peak > 0.0)) return peak == 0.0 ? "-inf dBFS" : "nan";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dBFS", 20.0 * std::log10(peak));
    return text;
}

}  // namespace

// lastDraw_ copies start_, so start_ must stay declared before it in the class. The first bar
// comes 100 ms after construction at the earliest.
Progress::Progress(bool enabled, std::int64_t totalFrames, int sampleRate)
    : enabled_(enabled),
      totalFrames_(totalFrames),
      sampleRate_(sampleRate),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

void Progress::update(std::int64_t framesDone) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < redrawInterval) return;
    lastDraw_ = now;
    // A total of 0 or less means the length is unknown: the bar stays empty while the speed still
    // moves. fmin holds the percent at 100 when more frames come than were announced.
    const double fraction =
        totalFrames_ > 0
            ? std::fmin(1.0, static_cast<double>(framesDone) / static_cast<double>(totalFrames_))
            : 0.0;
    const int filled = static_cast<int>(fraction * barWidth);
    const double elapsed = secondsSince(start_);
    // Seconds of audio done per second elapsed: 480000 frames at 48000 Hz in 2 s give 5.0x.
    const double speed =
        elapsed > 0.0 ? static_cast<double>(framesDone) / sampleRate_ / elapsed : 0.0;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(barWidth, '.');
    // The carriage return without a newline makes each draw overwrite the one before.
    std::fprintf(stderr, "\r[%s] %3d%%  %.1fx realtime", bar.c_str(),
                 static_cast<int>(fraction * 100.0), speed);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
}

std::string formatSummary(const RenderSummary& s) {
    const double audioSeconds =
        s.sampleRate > 0 ? static_cast<double>(s.frames) / s.sampleRate : 0.0;
    char text[512];
    char speed[64];
    if (s.seconds > 0.0)
        std::snprintf(speed, sizeof speed, "%.1fx realtime (plug-in %.1fx)",
                      audioSeconds / s.seconds,
                      s.pluginSeconds > 0.0 ? audioSeconds / s.pluginSeconds : 0.0);
    else
        std::snprintf(speed, sizeof speed, "instant");
    // Integer samples past full scale were clipped here; a lossy stream keeps them, but
    // its decoders clip them to their integer output. Both say how to avoid it.
    std::string clipping;
    const bool lossyOver = !s.lossyName.empty() && s.peakOut > 1.0;
    if (s.clippedSamples > 0 || lossyOver) {
        clipping = s.clippedSamples > 0
                       ? ": " + std::to_string(s.clippedSamples) + " sample" +
                             (s.clippedSamples == 1 ? "" : "s") + " clipped to " +
                             std::to_string(s.bits) + " bits"
                       : ": above full scale, which " + s.lossyName + " decoders clip";
        // Aim below full scale: -0.3 dBFS, or -1 dBFS for a lossy stream, whose
        // decoded peaks rise above the input's.
        const double target = std::pow(10.0, (s.lossyName.empty() ? -0.3 : -1.0) / 20.0);
        // Rounded down to two decimals, so the hint never exceeds the target. With Output 1.00, a
        // peak of 1.25 and a target of 0.966 it suggests 0.77.
        const double suggested = std::floor(100.0 * s.outputValue * target / s.peakOut) / 100.0;
        if (s.outputValue > 0.0f && s.peakOut > 0.0 && suggested > 0.0) {
            char hint[96];
            std::snprintf(hint, sizeof hint, "; lower Output, e.g. --param Output=%.2f", suggested);
            clipping += hint;
        } else {
            clipping += "; lower the level";
        }
    } else if (s.isFloat && s.peakOut > 1.0) {
        clipping = ", no clipping (float output, peaks above full scale)";
    } else {
        clipping = ", no clipping";
    }
    std::snprintf(text, sizeof text, "%s: %lld frame%s (%.2f s at %d Hz), %s, peak in %s, out %s%s",
                  s.outputPath.c_str(), static_cast<long long>(s.frames), s.frames == 1 ? "" : "s",
                  audioSeconds, s.sampleRate, speed, decibels(s.peakIn).c_str(),
                  decibels(s.peakOut).c_str(), clipping.c_str());
    std::string line = text;
    // Appended to the string, so the length of these parts is not bound by the buffer above.
    line += s.metadataText;
    // The peak turns NaN or infinite with the first such sample, and stays so.
    if (!std::isfinite(s.peakIn)) line += ", NaN or infinite input samples";
    if (!s.nonFiniteSettings.empty())
        line += ", NaN or infinite setting " + s.nonFiniteSettings + " (processed as its default)";
    return line;
}

}  // namespace quillon::render
