// Audio files through libsndfile, streamed in blocks: a reader for the input and a
// writer that converts to the output's sample format, counting samples that clip.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/render/atomic_file.h"

namespace quillon::render {

// Where the frames come from: an input file or the demo signal. Frames are interleaved.
class Source {
public:
    virtual ~Source() = default;
    virtual int channels() const = 0;
    virtual int sampleRate() const = 0;
    virtual std::int64_t frames() const = 0;  // as announced; reading stops at the real end
    // Reads up to `frames` frames; returns how many were read, 0 at the end.
    virtual std::int64_t read(float* interleaved, std::int64_t frames) = 0;
    virtual std::int64_t read(double* interleaved, std::int64_t frames) = 0;
};

// Any file libsndfile reads, mono or stereo. Throws RenderError on failure.
std::unique_ptr<Source> openInput(const std::string& path);
// The demo signal, stereo at its own rate.
std::unique_ptr<Source> openDemo();

// What the output is written as.
struct OutputFormat {
    std::string name;  // "wav", "aiff", "flac"
    int bits = 32;
    bool isFloat = true;
    int sndfileFormat = 0;
};

// The output format from --format (or the output's extension) and --bits; throws
// RenderError(exitUsage) for combinations the format cannot hold.
OutputFormat chooseOutputFormat(const std::string& path, const std::string& format, int bits);

// A stereo output file, written to a temporary file and renamed by commit().
class OutputFile {
public:
    OutputFile(const std::string& path, const OutputFormat& format, int sampleRate,
               bool overwrite);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Interleaved stereo frames. Integer formats round to nearest and clip to their range.
    void write(const float* interleaved, std::int64_t frames);
    void write(const double* interleaved, std::int64_t frames);
    void commit();

    const OutputFormat& format() const noexcept { return format_; }
    // Samples that lay outside the integer format's range and were clipped.
    std::int64_t clippedSamples() const noexcept { return clipped_; }

private:
    template <class Sample>
    void writeFrames(const Sample* interleaved, std::int64_t frames);
    void checkWritten(sf_count_t written, std::int64_t frames);

    OutputFormat format_;
    AtomicFile file_;
    SNDFILE* sndfile_ = nullptr;
    std::unique_ptr<int[]> converted_;
    std::int64_t clipped_ = 0;
};

}  // namespace quillon::render
