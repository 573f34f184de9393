// The headers and the sample bytes of the formats the renderer writes itself. Bytes are
// put together one by one, so the files are the same on any host: WAV, RF64 and raw
// little endian, AU big endian.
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
    // `count` bytes of `text`, zero-padded (a fixed-size text field).
    void text(const char* text, std::size_t count) {
        const std::size_t length = strnlen(text, count);
        out.insert(out.end(), text, text + length);
        out.insert(out.end(), count - length, 0);
    }
    // A chunk: its tag, its length and the body, made even with a zero byte that the
    // length counts (as libsndfile does the coding history's): RF64 readers, libsndfile's
    // among them, skip a chunk by its length alone.
    void chunk(const char* id, std::vector<unsigned char> body) {
        if (body.size() % 2 != 0) body.push_back(0);
        tag(id);
        put(body.size(), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
};

// The LIST INFO tag of each text libsndfile reads from a WAV.
const char* infoTag(int type) {
    switch (type) {
    case SF_STR_TITLE: return "INAM";
    case SF_STR_COPYRIGHT: return "ICOP";
    case SF_STR_SOFTWARE: return "ISFT";
    case SF_STR_ARTIST: return "IART";
    case SF_STR_COMMENT: return "ICMT";
    case SF_STR_DATE: return "ICRD";
    case SF_STR_ALBUM: return "IPRD";
    case SF_STR_TRACKNUMBER: return "ITRK";
    case SF_STR_GENRE: return "IGNR";
    default: return nullptr;
    }
}

std::vector<unsigned char> bextBody(const BroadcastInfo& bext) {
    std::vector<unsigned char> body;
    Bytes b{body, false};
    b.text(bext.description, sizeof bext.description);
    b.text(bext.originator, sizeof bext.originator);
    b.text(bext.originator_reference, sizeof bext.originator_reference);
    b.text(bext.origination_date, sizeof bext.origination_date);
    b.text(bext.origination_time, sizeof bext.origination_time);
    b.put(bext.time_reference_low, 4);
    b.put(bext.time_reference_high, 4);
    b.put(static_cast<std::uint16_t>(bext.version), 2);
    body.insert(body.end(), bext.umid, bext.umid + sizeof bext.umid);
    for (const std::int16_t loudness :
         {bext.loudness_value, bext.loudness_range, bext.max_true_peak_level,
          bext.max_momentary_loudness, bext.max_shortterm_loudness})
        b.put(static_cast<std::uint16_t>(loudness), 2);
    body.insert(body.end(), 180, 0);  // reserved
    b.text(bext.coding_history,
           std::min<std::size_t>(bext.coding_history_size, sizeof bext.coding_history));
    return body;
}

// The subchunks of a LIST chunk of `kind` ("INFO", "adtl"), each a zero-terminated text
// after its tag (and, in adtl, its cue's id).
void putText(std::vector<unsigned char>& list, const char* tag, const std::string& text,
             const std::uint32_t* id) {
    Bytes b{list, false};
    b.tag(tag);
    b.put((id != nullptr ? 4 : 0) + text.size() + 1, 4);
    if (id != nullptr) b.put(*id, 4);
    list.insert(list.end(), text.begin(), text.end());
    list.push_back(0);
    if ((text.size() + 1) % 2 != 0) list.push_back(0);
}

// The metadata chunks of a WAV or RF64 header, in the order libsndfile writes them.
std::vector<unsigned char> metadataChunks(const Metadata& m, int sampleRate) {
    std::vector<unsigned char> out;
    Bytes b{out, false};
    if (m.bext) b.chunk("bext", bextBody(*m.bext));
    std::vector<unsigned char> info = {'I', 'N', 'F', 'O'};
    for (const auto& [type, text] : m.texts)
        if (const char* tag = infoTag(type)) putText(info, tag, text, nullptr);
    if (info.size() > 4) b.chunk("LIST", info);
    if (!m.cues.empty()) {
        std::vector<unsigned char> cue;
        Bytes c{cue, false};
        c.put(m.cues.size(), 4);
        for (const SF_CUE_POINT& point : m.cues) {
            c.put(static_cast<std::uint32_t>(point.indx), 4);
            c.put(point.position, 4);
            c.put(static_cast<std::uint32_t>(point.fcc_chunk), 4);  // as read: bytes in order
            c.put(static_cast<std::uint32_t>(point.chunk_start), 4);
            c.put(static_cast<std::uint32_t>(point.block_start), 4);
            c.put(point.sample_offset, 4);
        }
        b.chunk("cue ", cue);
        std::vector<unsigned char> labels = {'a', 'd', 't', 'l'};
        for (const SF_CUE_POINT& point : m.cues) {
            const std::string name(point.name, strnlen(point.name, sizeof point.name));
            const std::uint32_t id = static_cast<std::uint32_t>(point.indx);
            if (!name.empty()) putText(labels, "labl", name, &id);
        }
        if (labels.size() > 4) b.chunk("LIST", labels);
    }
    if (m.instrument) {
        const SF_INSTRUMENT& inst = *m.instrument;
        const int loops = std::clamp(inst.loop_count, 0, 16);
        std::vector<unsigned char> smpl;
        Bytes c{smpl, false};
        c.put(0, 4);                                               // any manufacturer
        c.put(0, 4);                                               // any product
        c.put(static_cast<std::uint32_t>(1.0e9 / sampleRate), 4);  // sample period, ns
        c.put(static_cast<std::uint32_t>(inst.basenote), 4);       // MIDI unity note
        c.put(static_cast<std::uint32_t>(inst.detune * (double{0x40000000} / 25.0) + 0.5), 4);
        c.put(0, 4);  // SMPTE format
        c.put(0, 4);  // SMPTE offset
        c.put(static_cast<std::uint32_t>(loops), 4);
        c.put(0, 4);  // sampler data
        for (int i = 0; i < loops; ++i) {
            const int mode = inst.loops[i].mode;
            c.put(static_cast<std::uint32_t>(i), 4);
            c.put(mode == SF_LOOP_FORWARD       ? 0
                  : mode == SF_LOOP_ALTERNATING ? 1
                  : mode == SF_LOOP_BACKWARD    ? 2
                                                : 32,
                  4);
            c.put(inst.loops[i].start, 4);
            c.put(inst.loops[i].end - 1, 4);  // smpl's end is the last frame played
            c.put(0, 4);                      // fraction
            c.put(inst.loops[i].count, 4);
        }
        b.chunk("smpl", smpl);
    }
    return out;
}

}  // namespace

PcmWriter::PcmWriter(OutputSink& sink, PcmContainer container, int bits, int sampleRate,
                     std::int64_t expectedFrames, bool seekable, const Metadata& metadata,
                     Quantizer quantizer)
    : sink_(sink),
      container_(container),
      bits_(bits),
      sampleRate_(sampleRate),
      seekable_(seekable),
      quantizer_(quantizer) {
    const std::int64_t frameBytes = channels * bits / 8;
    reserveDs64_ = container == PcmContainer::rf64 ||
                   (container == PcmContainer::wav && seekable &&
                    !(expectedFrames > 0 && expectedFrames < surelyPlainBytes / frameBytes));
    if (container == PcmContainer::wav || container == PcmContainer::rf64)
        metadataChunks_ = metadataChunks(metadata, sampleRate);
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
    const std::uint64_t headerBytes = 12 + (reserveDs64_ ? 8 + ds64Size : 0) + 8 + fmtSize +
                                      (isFloat ? 12 : 0) + metadataChunks_.size() + 8;
    const std::uint64_t riffBytes = headerBytes - 8 + dataBytes;
    const bool rf64 = container_ == PcmContainer::rf64 || (final && riffBytes >= unknownLength);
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
    out.insert(out.end(), metadataChunks_.begin(), metadataChunks_.end());
    b.tag("data");
    b.put(length(dataBytes), 4);
    return out;
}

template <class Sample>
void PcmWriter::writeFrames(const Sample* interleaved, std::int64_t frames) {
    const bool big = container_ == PcmContainer::au;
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
                b.put(static_cast<std::uint64_t>(std::int64_t{quantizer_(x)}), sampleBytes);
            }
        }
        sink_.write(bytes_.data(), bytes_.size());
        frames_ += count;
        interleaved += channels * count;
        frames -= count;
    }
}

void PcmWriter::write(const float* interleaved, std::int64_t frames) {
    writeFrames(interleaved, frames);
}

void PcmWriter::write(const double* interleaved, std::int64_t frames) {
    writeFrames(interleaved, frames);
}

void PcmWriter::finish() {
    if (!seekable_ || container_ == PcmContainer::raw) return;
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames_) * channels * bits_ / 8;
    const std::uint64_t riffBytes = header(false).size() - 8 + dataBytes;
    if (container_ == PcmContainer::wav && riffBytes >= unknownLength && !reserveDs64_)
        processingError("cannot write " + sink_.name() +
                        ": the input is longer than announced and the WAV file would pass "
                        "4 GiB; write it as rf64 or w64");
    const std::vector<unsigned char> head = header(true);
    if (lseek(sink_.fd(), 0, SEEK_SET) != 0) writeError(sink_.name(), errno);
    sink_.write(head.data(), head.size());
}

}  // namespace quillon::render
