// Walking RIFF, RF64, AIFF, AU and W64 headers: chunk ids and lengths only, never a sample.
#include "tools/render/headers.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/render/error.h"
#include "tools/render/render.h"

namespace quillon::render {

namespace {

// A header longer than this before its first sample is not taken: no real file has one,
// and a damaged length must not make the renderer read a whole stream into memory.
constexpr std::uint64_t maxHeaderBytes = std::uint64_t{64} << 20;
constexpr std::uint32_t unknownLength32 = 0xFFFFFFFFu;
constexpr std::uint64_t unknownLength64 = ~std::uint64_t{0};
constexpr std::size_t ds64Lengths = 24;  // RIFF length, data length, sample count

std::uint64_t get(const unsigned char* bytes, int count, bool big) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        const int at = big ? i : count - 1 - i;
        value = (value << 8) | bytes[at];
    }
    return value;
}

void put(unsigned char* bytes, std::uint64_t value, int count, bool big) {
    for (int i = 0; i < count; ++i) {
        const int shift = 8 * (big ? count - 1 - i : i);
        bytes[i] = static_cast<unsigned char>(value >> shift);
    }
}

bool is(const unsigned char* bytes, const char* tag) { return std::memcmp(bytes, tag, 4) == 0; }

// Appends exactly `count` bytes read from `fd`; false when the input ends first.
bool readMore(int fd, std::vector<unsigned char>& out, std::uint64_t count,
              const std::string& name) {
    if (out.size() + count > maxHeaderBytes)
        processingError("cannot read " + name + ": its header runs past 64 MiB before the audio");
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(count));
    while (at < out.size()) {
        const ssize_t n = ::read(fd, out.data() + at, out.size() - at);
        if (n < 0 && errno == EINTR) {
            if (stopRequested()) interrupted();
            continue;
        }
        if (n < 0) processingError("cannot read " + name + ": " + std::strerror(errno));
        if (n == 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Bytes of `fd` at `offset` (fewer at the end of the file).
std::vector<unsigned char> readAt(int fd, off_t offset, std::size_t count) {
    std::vector<unsigned char> out(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n =
            pread(fd, out.data() + got, count - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

std::optional<std::int64_t> framesOf(std::uint64_t bytes, int frameBytes) {
    return static_cast<std::int64_t>(bytes / static_cast<std::uint64_t>(frameBytes));
}

// The AU header's data length (bytes 8..11) unless it says "unknown".
std::optional<std::int64_t> auFrames(int fd, off_t start, int frameBytes) {
    const std::vector<unsigned char> head = readAt(fd, start, 12);
    if (head.size() < 12) return std::nullopt;
    const bool big = is(head.data(), ".snd");
    const std::uint64_t bytes = get(head.data() + 8, 4, big);
    if (bytes == unknownLength32) return std::nullopt;
    return framesOf(bytes, frameBytes);
}

// AIFF's COMM chunk counts the frames itself.
std::optional<std::int64_t> aiffFrames(int fd, off_t start) {
    off_t at = start + 12;
    for (int chunks = 0; chunks < 1000; ++chunks) {
        const std::vector<unsigned char> head = readAt(fd, at, 14);
        if (head.size() < 8) return std::nullopt;
        const std::uint64_t size = get(head.data() + 4, 4, true);
        if (is(head.data(), "COMM"))
            return head.size() < 14 ? std::nullopt
                                    : std::optional<std::int64_t>(get(head.data() + 10, 4, true));
        at += static_cast<off_t>(8 + size + (size & 1));
    }
    return std::nullopt;
}

// W64's chunks are named by 16-byte GUIDs, the first four bytes the familiar tag; each
// length counts its own 24-byte header, and chunks start on 8-byte boundaries.
std::optional<std::int64_t> w64Frames(int fd, off_t start, int frameBytes) {
    off_t at = start + 40;
    for (int chunks = 0; chunks < 1000; ++chunks) {
        const std::vector<unsigned char> head = readAt(fd, at, 24);
        if (head.size() < 24) return std::nullopt;
        const std::uint64_t size = get(head.data() + 16, 8, false);
        if (size < 24) return std::nullopt;
        if (is(head.data(), "data")) return framesOf(size - 24, frameBytes);
        at += static_cast<off_t>((size + 7) & ~std::uint64_t{7});
    }
    return std::nullopt;
}

}  // namespace

RiffHeader readRiffHeader(int fd, const std::string& name) {
    RiffHeader h;
    std::vector<unsigned char>& b = h.bytes;
    auto damaged = [&](const std::string& why) {
        processingError("cannot read " + name + ": " + why);
    };
    if (!readMore(fd, b, 12, name)) damaged("it ends inside its header");
    h.bigEndian = is(b.data(), "RIFX");
    h.rf64 = is(b.data(), "RF64");
    std::uint64_t ds64Data = unknownLength64;
    for (;;) {
        const std::size_t at = b.size();
        if (!readMore(fd, b, 8, name)) damaged("it ends before its audio data");
        const std::uint64_t size = get(b.data() + at + 4, 4, h.bigEndian);
        if (is(b.data() + at, "data")) {
            h.dataSizeAt = at + 4;
            break;
        }
        if (size == unknownLength32) damaged("a chunk before the audio data has no length");
        if (!readMore(fd, b, size + (size & 1), name)) damaged("it ends before its audio data");
        const unsigned char* body = b.data() + at + 8;
        if (is(b.data() + at, "ds64") && h.rf64 && size >= ds64Lengths) {
            h.ds64At = at + 8;
            ds64Data = get(body + 8, 8, false);
        } else if (is(b.data() + at, "fmt ") && size >= 14) {
            h.blockAlign = static_cast<int>(get(body + 12, 2, h.bigEndian));
        }
    }
    const std::uint64_t data32 = get(b.data() + h.dataSizeAt, 4, h.bigEndian);
    // RF64 keeps the length in ds64 and "unknown" in the data chunk.
    const bool inDs64 = h.rf64 && h.ds64At != 0 && data32 == unknownLength32;
    const std::uint64_t length = inDs64 ? ds64Data : data32;
    h.zeroLength = length == 0;
    const bool unknown = inDs64 ? length == unknownLength64 : length == unknownLength32;
    if (length != 0 && !unknown) h.dataBytes = length;
    return h;
}

std::vector<unsigned char> emptyDataHeader(const RiffHeader& h) {
    std::vector<unsigned char> bytes = h.bytes;
    const bool big = h.bigEndian;
    put(bytes.data() + h.dataSizeAt, 0, 4, big);
    if (!h.rf64) put(bytes.data() + 4, bytes.size() - 8, 4, big);
    if (h.ds64At != 0) {
        put(bytes.data() + h.ds64At, bytes.size() - 8, 8, false);
        put(bytes.data() + h.ds64At + 8, 0, 8, false);
        put(bytes.data() + h.ds64At + 16, 0, 8, false);
    }
    return bytes;
}

std::optional<std::int64_t> declaredFrames(int fd, off_t start, int major, int frameBytes) {
    if (frameBytes <= 0) return std::nullopt;
    switch (major) {
    case SF_FORMAT_AU: return auFrames(fd, start, frameBytes);
    case SF_FORMAT_AIFF: return aiffFrames(fd, start);
    case SF_FORMAT_W64: return w64Frames(fd, start, frameBytes);
    default: return std::nullopt;
    }
}

}  // namespace quillon::render
