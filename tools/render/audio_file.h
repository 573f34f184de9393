// The output, streamed in blocks: its format chosen from the command line, and a writer
// that converts to the output's sample format (dithered where asked), counting samples
// that clip, and carries the input's metadata where the format holds it.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/render/input.h"
#include "tools/render/metadata.h"
#include "tools/render/options.h"
#include "tools/render/output_sink.h"
#include "tools/render/pcm_writer.h"
#include "tools/render/quantizer.h"

namespace quillon::render {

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
    int mp3Bitrate = 0;       // kbit/s, constant; 0: variable
    bool dither = false;      // TPDF at the last bit of integer output
    int sndfileFormat = 0;
    bool ownWriter = false;  // WAV, RF64, AU and raw: written by PcmWriter, not libsndfile
    PcmContainer container = PcmContainer::raw;
};

// The types that can be written, for messages: "wav, aiff/aif, flac, ...".
extern const char* const outputTypesText;

// Whether --format or an extension names a type that can be written.
bool isOutputType(const std::string& name);
// The extension an output of that type is given: the type as typed when it is an
// extension ("aif"), else the format's name ("vorbis" gives "ogg").
std::string outputExtension(const std::string& type);
// A type's name as a title: "FLAC".
std::string formatTitle(const std::string& name);
// The extension of a path, lower case, without the dot ("" if none).
std::string extensionOf(const std::string& path);

// The output format from `type` (--format, or the output's extension when empty; no
// extension at all means WAV) and the options' --bits, --quality, --mp3-bitrate and
// --dither; throws RenderError(exitUsage) for a type it does not know, a combination the
// format cannot hold or MP3 where libsndfile has none. `what` names the output.
OutputFormat chooseOutputFormat(const std::string& what, const std::string& type,
                                const Options& options);

// Refuses, with RenderError(exitUsage), a sample rate (or an MP3 bit rate at it) the format
// cannot hold, or a format that cannot go where the output goes (a pipe).
void checkOutput(const OutputFormat& format, int sampleRate, const SinkTarget& target);

// A stereo output, written through an OutputSink; a regular file appears at commit().
// WAV, RF64, AU and raw go through a PcmWriter (a WAV file that could pass 4 GiB becomes
// RF64 if it does), the rest through libsndfile; `expectedFrames` is the input's announced
// length (0 or less when unknown); `metadata` is what the output keeps of the input's;
// `seed` starts the dither.
class OutputFile {
public:
    OutputFile(const SinkTarget& target, const OutputFormat& format, int sampleRate, bool overwrite,
               std::int64_t expectedFrames, const Metadata& metadata, std::uint64_t seed);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Interleaved stereo frames. Integer formats round to nearest and clip to their range.
    void write(const float* interleaved, std::int64_t frames);
    void write(const double* interleaved, std::int64_t frames);
    void commit();

    const OutputFormat& format() const noexcept { return format_; }
    // Samples that lay outside the integer format's range and were clipped.
    std::int64_t clippedSamples() const noexcept;
    // What the user should know about where the output went ("its owner could not be kept").
    const std::vector<std::string>& notes() const noexcept { return sink_.notes(); }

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
    Quantizer quantizer_;
    int writeError_ = 0;       // the first failed write's errno
    sf_count_t streamed_ = 0;  // bytes written to a stream
};

}  // namespace quillon::render
