// Where the frames come from: an audio file, a pipe, a headerless file or the demo
// signal. Every input renders all its frames or is refused with the reason; one that ends
// before its header says is told by frames() and promisesLength().
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/metadata.h"
#include "tools/render/options.h"

namespace quillon::render {

// Interleaved frames from an input.
class Source {
public:
    virtual ~Source() = default;
    virtual int channels() const = 0;
    virtual int sampleRate() const = 0;
    // The length the input announces, 0 when unknown; reading stops at the real end.
    virtual std::int64_t frames() const = 0;
    // Whether frames() is what the header promises, so that an input ending earlier is
    // short (a lossy stream's length is an estimate, a pipe's often unknown).
    virtual bool promisesLength() const { return false; }
    // Reads up to `frames` frames; returns how many were read, 0 at the end.
    virtual std::int64_t read(float* interleaved, std::int64_t frames) = 0;
    virtual std::int64_t read(double* interleaved, std::int64_t frames) = 0;
    // Why the input stopped before its promised length, when a decoder said why (after
    // the last read); else "".
    virtual std::string endReason() const { return ""; }

    const std::string& name() const noexcept { return name_; }
    const Metadata& metadata() const noexcept { return metadata_; }
    // What the user should know about the input itself ("its header gives no length").
    const std::vector<std::string>& notes() const noexcept { return notes_; }

protected:
    std::string name_;
    Metadata metadata_;
    std::vector<std::string> notes_;
};

// Any file libsndfile reads, mono or stereo, or with `raw` a headerless one; "-" reads
// standard input. A pipe (standard input or a FIFO) carries WAV and RF64, read by the
// renderer itself, and the formats libsndfile reads whole and safely from a pipe; any
// other (FLAC, CAF, MP3...) is refused before any work. Throws RenderError: exit 1 for what cannot
// be done (a format through a pipe, more than two channels, MP3 without libsndfile's MPEG support),
// 2 for an input that cannot be read.
std::unique_ptr<Source> openInput(const std::string& path, const std::optional<RawLayout>& raw);
// The demo signal, stereo at its own rate.
std::unique_ptr<Source> openDemo();

// libsndfile keeps the reason for a failed open in one global: every open holds this, so
// that files rendered side by side each report their own.
std::mutex& sndfileOpenLock();

// Whether the libsndfile the renderer runs with reads and writes MP3 (1.1.0 and newer,
// when built with it), and the refusal's words when it does not.
bool sndfileHasMpeg();
std::string mpegMissingText();

}  // namespace quillon::render
