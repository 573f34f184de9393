// The headers and the sample bytes of the formats the renderer writes itself. Bytes are
// put together one by one, so the files are the same on any host: WAV and raw little
// endian, AU big endian.
#include "tools/render/pcm_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "tools/render/error.h"
#include "tools/render/output_sink.h"

namespace quillon::render {

namespace {

constexpr int channels = 2;
// A length field that means "not known": the largest 32-bit value.
constexpr std::uint32_t unknownLength = 0xFFFFFFFFu;
// A WAV file whose announced length gives at most this many bytes stays plain WAV
// without room for ds64 (an estimate from a compressed input may be a little short).
constexpr std::int64_t surelyPlainBytes = std::int64_t{1} << 31;
// Frames converted per write.
constexpr std::int64_t blockFrames = 4096;

constexpr std::uint16_t wavPcm = 1;
constexpr std::uint16_t wavFloat = 3;
constexpr std::uint32_t auHeaderBytes = 28;
constexpr std::uint32_t ds64Size = 28;  // RIFF size, data size, sample count, table length

struct Bytes {
    std::vector<unsigned char>& out;
    bool big;
    void put(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) {
            const int shift = 8 * (big ? count - 1 - i : i);
            out.push_back(static_cast<unsigned char>(value >> shift));
        }
    }
    void tag(const char* text) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(text[i]));
    }
};

}  // namespace

PcmWriter::PcmWriter(OutputSink& sink, PcmContainer container, int bits, int sampleRate,
                     std::int64_t expectedFrames, bool seekable)
    : sink_(sink),
      container_(container),
      bits_(bits),
      sampleRate_(sampleRate),
      seekable_(seekable) {
    const std::int64_t frameBytes = channels * bits / 8;
    reserveDs64_ = container == PcmContainer::wav && seekable &&
                   !(expectedFrames > 0 && expectedFrames < surelyPlainBytes / frameBytes);
    bytes_.reserve(static_cast<std::size_t>(blockFrames * frameBytes));
    const std::vector<unsigned char> head = header(false);
    sink_.write(head.data(), head.size());
}

std::vector<unsigned char> PcmWriter::header(bool final) const {
    std::vector<unsigned char> out;
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames_) * channels * bits_ / 8;
    const bool isFloat = bits_ >= 32;
    if (container_ == PcmContainer::raw) return out;
    if (container_ == PcmContainer::au) {
        Bytes b{out, true};
        b.tag(".snd");
        b.put(auHeaderBytes, 4);
        b.put(final && dataBytes < unknownLength ? dataBytes : unknownLength, 4);
        b.put(bits_ == 16 ? 3 : bits_ == 24 ? 4 : bits_ == 32 ? 6 : 7, 4);
        b.put(static_cast<std::uint32_t>(sampleRate_), 4);
        b.put(channels, 4);
        b.put(0, 4);  // an empty annotation: readers expect at least four bytes of it
        return out;
    }
    Bytes b{out, false};
    const std::uint32_t fmtSize = isFloat ? 18 : 16;
    const std::uint64_t headerBytes =
        12 + (reserveDs64_ ? 8 + ds64Size : 0) + 8 + fmtSize + (isFloat ? 12 : 0) + 8;
    const std::uint64_t riffBytes = headerBytes - 8 + dataBytes;
    const bool rf64 = final && riffBytes >= unknownLength;
    auto length = [&](std::uint64_t value) {
        return !final || rf64 ? unknownLength : static_cast<std::uint32_t>(value);
    };
    b.tag(rf64 ? "RF64" : "RIFF");
    b.put(length(riffBytes), 4);
    b.tag("WAVE");
    if (reserveDs64_) {
        b.tag(rf64 ? "ds64" : "JUNK");
        b.put(ds64Size, 4);
        b.put(rf64 ? riffBytes : 0, 8);
        b.put(rf64 ? dataBytes : 0, 8);
        b.put(rf64 ? static_cast<std::uint64_t>(frames_) : 0, 8);
        b.put(0, 4);
    }
    const int blockAlign = channels * bits_ / 8;
    b.tag("fmt ");
    b.put(fmtSize, 4);
    b.put(isFloat ? wavFloat : wavPcm, 2);
    b.put(channels, 2);
    b.put(static_cast<std::uint32_t>(sampleRate_), 4);
    b.put(static_cast<std::uint64_t>(sampleRate_) * static_cast<std::uint64_t>(blockAlign), 4);
    b.put(static_cast<std::uint64_t>(blockAlign), 2);
    b.put(static_cast<std::uint64_t>(bits_), 2);
    if (isFloat) {
        b.put(0, 2);  // no extra format bytes
        b.tag("fact");
        b.put(4, 4);
        b.put(length(static_cast<std::uint64_t>(frames_)), 4);
    }
    b.tag("data");
    b.put(length(dataBytes), 4);
    return out;
}

template <class Sample>
std::int64_t PcmWriter::writeFrames(const Sample* interleaved, std::int64_t frames) {
    const bool big = container_ == PcmContainer::au;
    std::int64_t clipped = 0;
    const double scale = std::ldexp(1.0, bits_ - 1);
    const double largest = scale - 1.0;
    const int sampleBytes = bits_ / 8;
    while (frames > 0) {
        const std::int64_t count = std::min(frames, blockFrames);
        bytes_.clear();
        Bytes b{bytes_, big};
        for (std::int64_t k = 0; k < channels * count; ++k) {
            const double x = static_cast<double>(interleaved[k]);
            if (bits_ == 64) {
                std::uint64_t bitsOf = 0;
                std::memcpy(&bitsOf, &x, sizeof bitsOf);
                b.put(bitsOf, 8);
            } else if (bits_ == 32) {
                const float f = static_cast<float>(interleaved[k]);
                std::uint32_t bitsOf = 0;
                std::memcpy(&bitsOf, &f, sizeof bitsOf);
                b.put(bitsOf, 4);
            } else {
                double v = std::nearbyint(x * scale);
                if (!(v <= largest && v >= -scale)) {
                    ++clipped;
                    v = v > 0.0 ? largest : (v < 0.0 ? -scale : 0.0);  // NaN becomes silence
                }
                b.put(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), sampleBytes);
            }
        }
        sink_.write(bytes_.data(), bytes_.size());
        frames_ += count;
        interleaved += channels * count;
        frames -= count;
    }
    return clipped;
}

std::int64_t PcmWriter::write(const float* interleaved, std::int64_t frames) {
    return writeFrames(interleaved, frames);
}

std::int64_t PcmWriter::write(const double* interleaved, std::int64_t frames) {
    return writeFrames(interleaved, frames);
}

void PcmWriter::finish() {
    if (!seekable_ || container_ == PcmContainer::raw) return;
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames_) * channels * bits_ / 8;
    if (container_ == PcmContainer::wav && dataBytes + 100 >= unknownLength && !reserveDs64_)
        processingError("cannot write " + sink_.name() +
                        ": the input is longer than announced and the WAV file would pass "
                        "4 GiB; write it as rf64 or w64");
    const std::vector<unsigned char> head = header(true);
    if (lseek(sink_.fd(), 0, SEEK_SET) != 0)
        processingError("cannot write " + sink_.name() + ": " + std::strerror(errno));
    sink_.write(head.data(), head.size());
}

}  // namespace quillon::render
