// What an input's header promises about its audio data, read by the renderer itself where
// libsndfile does not tell: how long a WAV, RF64, AIFF, AU or W64 file says its data is
// (libsndfile quietly shortens that to what the file holds), and the whole header of a
// WAV or RF64 stream up to its samples, so that a stream is read without seeking.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon::render {

// A RIFF WAVE (little-endian "RIFF", big-endian "RIFX") or RF64 header, from the file's
// first byte up to its first sample.
struct RiffHeader {
    bool bigEndian = false;
    bool rf64 = false;
    std::vector<unsigned char> bytes;  // the data chunk's own 8-byte header included
    // The data's length as the header gives it; none when it gives none: 0 (a recorder
    // that never closed the file) or the streams' "unknown" (all bits set).
    std::optional<std::uint64_t> dataBytes;
    bool zeroLength = false;     // the header says 0
    int blockAlign = 0;          // the fmt chunk's bytes per frame
    std::size_t dataSizeAt = 0;  // where the data chunk's 32-bit length lies in bytes
    std::size_t ds64At = 0;      // where ds64's lengths begin (RF64 only; 0: none)
};

// Reads the header from the current position of `fd` (a file or a pipe), leaving it at
// the first sample. `name` is the input's, for messages; throws RenderError(exitProcessing)
// for a header that cannot be walked or ends before the data.
RiffHeader readRiffHeader(int fd, const std::string& name);

// The header with the data's length set to 0: a file of no samples that libsndfile reads
// the format and the metadata from.
std::vector<unsigned char> emptyDataHeader(const RiffHeader& header);

// The frames an AIFF, AU or W64 file (libsndfile's major format `major`) says it holds,
// read with pread from `start`, for frames of `frameBytes`; none when it says none or the
// header cannot be walked.
std::optional<std::int64_t> declaredFrames(int fd, off_t start, int major, int frameBytes);

}  // namespace quillon::render
