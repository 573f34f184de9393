// WAV, RF64, AU and headerless raw, written by the renderer itself rather than by
// libsndfile, so that they can stream: to a pipe the header goes first with its lengths set
// to "unknown" (0xFFFFFFFF, which readers take as "until the end"), and to a file the
// lengths are set when it is complete. Float WAV has the 18-byte `fmt ` chunk and a `fact`
// chunk that readers expect of a non-PCM format. A WAV file that could pass 4 GiB reserves
// room for a ds64 chunk and becomes RF64 if it does; an RF64 output is RF64 from the start.
// WAV and RF64 carry the input's metadata in their header: bext, LIST INFO, cue with the
// cue names in LIST adtl, and smpl for the loops, as libsndfile reads them back.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/render/metadata.h"
#include "tools/render/quantizer.h"

namespace quillon::render {

class OutputSink;

enum class PcmContainer { wav, rf64, au, raw };

class PcmWriter {
public:
    // `bits`: 16 or 24 (integer, through `quantizer`), 32 or 64 (float). `expectedFrames`
    // is the input's announced length (0 or less when unknown); `seekable` says whether
    // the header can be rewritten at the end.
    PcmWriter(OutputSink& sink, PcmContainer container, int bits, int sampleRate,
              std::int64_t expectedFrames, bool seekable, const Metadata& metadata,
              Quantizer quantizer);

    // Interleaved stereo frames; integer samples are quantized and clipped to their range.
    void write(const float* interleaved, std::int64_t frames);
    void write(const double* interleaved, std::int64_t frames);
    // Sets the header's lengths (a file only).
    void finish();

    std::int64_t clippedSamples() const noexcept { return quantizer_.clipped(); }

private:
    template <class Sample>
    void writeFrames(const Sample* interleaved, std::int64_t frames);
    std::vector<unsigned char> header(bool final) const;

    OutputSink& sink_;
    PcmContainer container_;
    int bits_;
    int sampleRate_;
    bool seekable_;
    bool reserveDs64_ = false;  // room for ds64: a JUNK chunk that becomes ds64 past 4 GiB
    std::vector<unsigned char> metadataChunks_;  // between fmt (and fact) and data
    Quantizer quantizer_;
    std::int64_t frames_ = 0;
    std::vector<unsigned char> bytes_;
};

}  // namespace quillon::render
