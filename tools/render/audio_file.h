// Audio files through libsndfile, streamed in blocks: a reader for the input and a
// writer that converts to the output's sample format, counting samples that clip.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/render/output_sink.h"
#include "tools/render/pcm_writer.h"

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

// Any file libsndfile reads, mono or stereo; "-" reads standard input (a format that can
// be read from a pipe, such as a WAV streamed with unknown lengths). Throws RenderError
// on failure (exit 1 for more than two channels).
std::unique_ptr<Source> openInput(const std::string& path);
// The demo signal, stereo at its own rate.
std::unique_ptr<Source> openDemo();

// What the output is written as.
struct OutputFormat {
    std::string
        name;  // "wav", "aiff", "flac", "ogg", "opus", "mp3", "caf", "w64", "rf64", "au", "raw"
    std::string extension;  // given to outputs named after their input
    int bits = 32;          // 0 for a lossy format
    bool isFloat = true;
    bool lossy = false;
    bool streamable = false;  // can be written to a pipe
    double quality = -1.0;    // 0..1 (best), lossy formats only; below 0: the encoder's default
    int sndfileFormat = 0;
    bool ownWriter = false;  // WAV, AU and raw: written by PcmWriter, not libsndfile
    PcmContainer container = PcmContainer::raw;
};

// The types that can be written, for messages: "wav, aiff/aif, flac, ...".
extern const char* const outputTypesText;

// Whether --format or an extension names a type that can be written.
bool isOutputType(const std::string& name);
// The extension an output of that type is given: the type as typed when it is an
// extension ("aif"), else the format's name ("vorbis" gives "ogg").
std::string outputExtension(const std::string& type);
// The extension of a path, lower case, without the dot ("" if none).
std::string extensionOf(const std::string& path);

// The output format from `type` (--format, or the output's extension when empty; no
// extension at all means WAV), --bits and --quality; throws RenderError(exitUsage) for a
// type it does not know or a combination the format cannot hold. `what` names the output.
OutputFormat chooseOutputFormat(const std::string& what, const std::string& type, int bits,
                                double quality);

// Refuses, with RenderError(exitUsage), a sample rate the format cannot hold, or a format
// that cannot go where the output goes (a pipe).
void checkOutput(const OutputFormat& format, int sampleRate, const SinkTarget& target);

// A stereo output, written through an OutputSink; a regular file appears at commit().
// WAV, AU and raw go through a PcmWriter (a WAV file that could pass 4 GiB becomes RF64
// if it does), the rest through libsndfile; `expectedFrames` is the input's announced
// length (0 or less when unknown).
class OutputFile {
public:
    OutputFile(const SinkTarget& target, const OutputFormat& format, int sampleRate, bool overwrite,
               std::int64_t expectedFrames);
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
    [[noreturn]] void writeFailed();
    // libsndfile's file operations on the sink.
    sf_count_t ioLength();
    sf_count_t ioSeek(sf_count_t offset, int whence);
    sf_count_t ioWrite(const void* data, sf_count_t count);

    OutputFormat format_;
    OutputSink sink_;
    std::unique_ptr<PcmWriter> pcm_;
    SNDFILE* sndfile_ = nullptr;
    std::unique_ptr<int[]> converted_;
    std::int64_t clipped_ = 0;
    int writeError_ = 0;       // the first failed write's errno
    sf_count_t streamed_ = 0;  // bytes written to a stream
};

}  // namespace quillon::render
