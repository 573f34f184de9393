// Opening inputs. libsndfile decodes every one; the renderer chooses how it is handed the
// bytes. A file goes to libsndfile whole, and its header is read here as well for the
// length it promises. A pipe is looked at without taking anything out of it (tee(2)):
// WAV and RF64 are then read here up to their first sample, libsndfile parsing that header
// from memory for the format and the metadata, and the samples come through libsndfile as
// raw data, for as long as the header says or to the end; the formats libsndfile reads
// whole from a pipe go to it as they are; the others are refused.
#include "tools/render/input.h"

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/render/audio_file.h"
#include "tools/render/demo_signal.h"
#include "tools/render/error.h"
#include "tools/render/headers.h"
#include "tools/render/render.h"
#include "tools/render/sndfile_mpeg.h"

namespace quillon::render {

namespace {

// Beyond this libsndfile gives a length it does not know (a pipe's).
constexpr std::int64_t unknownFrames = std::int64_t{1} << 53;
// A stream's header may give its length as unknown, the largest 32-bit count of bytes;
// libsndfile then announces what that would hold.
constexpr std::int64_t unknownStreamBytes = 0xFFFFF000LL;
// Enough of an input's start to tell its format.
constexpr std::size_t magicBytes = 12;

// The input as the renderer opened it.
struct Descriptor {
    int fd = -1;
    bool owned = false;
    bool stream = false;  // a pipe or a socket: read once, in order
    off_t start = 0;      // a file's first byte (standard input may be further in)
    off_t size = 0;       // a file's length
    std::string name;     // "standard input" or the path
    std::string path;     // as given

    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (owned) close(fd);
    }
};

void openDescriptor(const std::string& path, Descriptor& d) {
    d.path = path;
    d.name = path == "-" ? "standard input" : path;
    if (path == "-") {
        d.fd = STDIN_FILENO;
        if (isatty(d.fd) != 0)
            usageError("standard input is a terminal; give -i FILE or pipe the audio in");
    } else {
        // A FIFO's open waits for its writer; a stop signal ends the wait with EINTR.
        d.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (d.fd < 0) {
            const int error = errno;
            if (error == EINTR) interrupted();
            processingError("cannot read " + path + ": " + std::strerror(error));
        }
        d.owned = true;
    }
    struct stat info;
    if (fstat(d.fd, &info) != 0)
        processingError("cannot read " + d.name + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) processingError("cannot read " + d.name + ": it is a folder");
    d.stream = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    if (S_ISCHR(info.st_mode))
        usageError("cannot read " + d.name + ": it is a device; give a file or a pipe");
    if (!d.stream) {
        d.start = lseek(d.fd, 0, SEEK_CUR);
        if (d.start < 0) d.start = 0;
        d.size = info.st_size;
    }
}

// The first `count` bytes of a pipe or socket, left in it for the next reader: waits until
// that many have come or the writer is done ("" when nothing came at all).
std::string peekStream(const Descriptor& d, std::size_t count) {
    std::string bytes(count, '\0');
    struct stat info;
    if (fstat(d.fd, &info) == 0 && S_ISSOCK(info.st_mode)) {
        for (;;) {
            const ssize_t n = recv(d.fd, bytes.data(), count, MSG_PEEK | MSG_WAITALL);
            if (n >= 0) {
                bytes.resize(static_cast<std::size_t>(n));
                return bytes;
            }
            if (errno != EINTR)
                processingError("cannot read " + d.name + ": " + std::strerror(errno));
            if (stopRequested()) interrupted();
        }
    }
    int available = 0;
    for (;;) {
        pollfd wait{d.fd, POLLIN, 0};
        const int ready = poll(&wait, 1, 100);
        if (ready < 0 && errno != EINTR)
            processingError("cannot read " + d.name + ": " + std::strerror(errno));
        if (stopRequested()) interrupted();
        // Once the writer is gone, what is in the pipe is all there is.
        const bool writerGone = ready > 0 && (wait.revents & POLLHUP) != 0;
        if (ioctl(d.fd, FIONREAD, &available) != 0) available = 0;
        if (static_cast<std::size_t>(available) >= count || writerGone) break;
        if (available > 0) {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    const std::size_t wanted = std::min(count, static_cast<std::size_t>(available));
    if (wanted == 0) return "";
    int copy[2];
    if (pipe2(copy, O_CLOEXEC) != 0)
        processingError("cannot read " + d.name + ": " + std::strerror(errno));
    const ssize_t got = tee(d.fd, copy[1], wanted, 0);
    const int error = errno;
    ssize_t read = 0;
    if (got > 0) read = ::read(copy[0], bytes.data(), static_cast<std::size_t>(got));
    close(copy[0]);
    close(copy[1]);
    if (got < 0)
        processingError("cannot read " + d.name + ": " + std::strerror(error) +
                        " (it is neither a file nor a pipe)");
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(read, 0)));
    return bytes;
}

std::string readMagic(const Descriptor& d) {
    if (d.stream) return peekStream(d, magicBytes);
    std::string bytes(magicBytes, '\0');
    const ssize_t n = pread(d.fd, bytes.data(), magicBytes, d.start);
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return bytes;
}

// What an input's first bytes say it is, as far as the choice of reader goes.
enum class Kind {
    riff,      // WAV or RF64: read here up to the samples when it comes through a pipe
    mpeg,      // MP3, with or without ID3 tags: needs libsndfile's MPEG support, and a file
    pipeable,  // libsndfile reads it whole from a pipe
    other,     // libsndfile needs a file (or does not know it)
};

struct Identified {
    Kind kind;
    const char* name;  // for messages
};

Identified identify(const std::string& magic) {
    const auto at = [&](std::size_t offset, const char* tag) {
        const std::size_t length = std::strlen(tag);
        return magic.size() >= offset + length && magic.compare(offset, length, tag) == 0;
    };
    const auto byte = [&](std::size_t i) {
        return i < magic.size() ? static_cast<unsigned char>(magic[i]) : 0u;
    };
    if ((at(0, "RIFF") || at(0, "RIFX")) && at(8, "WAVE")) return {Kind::riff, "WAV"};
    if (at(0, "RF64") && at(8, "WAVE")) return {Kind::riff, "RF64"};
    if (at(0, "ID3") && byte(3) >= 2 && byte(3) <= 4) return {Kind::mpeg, "MP3"};
    // An MPEG audio frame's sync word, a layer, a bit rate and a sample rate that exist.
    if (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0 && ((byte(1) >> 1) & 3) != 0 &&
        (byte(2) >> 4) != 0xF && ((byte(2) >> 2) & 3) != 3)
        return {Kind::mpeg, "MP3"};
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return {Kind::pipeable, "AIFF"};
    if (at(0, ".snd") || at(0, "dns.")) return {Kind::pipeable, "AU"};
    if (at(0, "riff")) return {Kind::pipeable, "W64"};
    if (at(0, "OggS")) return {Kind::pipeable, "Ogg"};
    // The rarer formats libsndfile reads whole through a pipe (its own magic numbers).
    if (at(0, "fap ") || at(0, " paf")) return {Kind::pipeable, "PAF"};
    if (at(0, "NIST")) return {Kind::pipeable, "NIST"};
    if (at(0, "MATLAB 5")) return {Kind::pipeable, "MAT5"};
    if (at(0, "2BIT")) return {Kind::pipeable, "AVR"};
    if (at(0, "PVF1")) return {Kind::pipeable, "PVF"};
    if ((byte(0) == 0x64 && byte(1) == 0xA3 && (byte(2) & 0xF8) == 0 && byte(3) == 0) ||
        (byte(0) == 0 && (byte(1) & 0xF8) == 0 && byte(2) == 0xA3 && byte(3) == 0x64))
        return {Kind::pipeable, "IRCAM"};
    if (byte(0) == 1 && byte(1) == 4) return {Kind::pipeable, "MPC2K"};
    if (magic.size() >= 12 &&
        (magic.compare(0, 12, std::string("\0\0\x03\xE8\0\0\0\x01\0\0\0\x01", 12)) == 0 ||
         magic.compare(0, 12, std::string("\0\0\0\0\x01\0\0\0\x01\0\0\0", 12)) == 0))
        return {Kind::pipeable, "MAT4"};
    if (at(0, "fLaC")) return {Kind::other, "FLAC"};
    if (at(0, "caff")) return {Kind::other, "CAF"};
    return {Kind::other, "this format"};
}

// Bytes per sample of the subtypes whose samples all have one size; 0 for the others.
int sampleBytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
    }
}

std::string encodingName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr)
        return info.name;
    return "an encoding without fixed-size samples";
}

// libsndfile on a copy of the descriptor, so that the renderer's own stays open whatever
// libsndfile does with its copy; `info` describes a raw input, else is filled in.
SNDFILE* openSndfile(const Descriptor& d, SF_INFO& info, const std::string& hint = "") {
    const int copy = dup(d.fd);
    if (copy < 0) processingError("cannot read " + d.name + ": " + std::strerror(errno));
    const std::lock_guard<std::mutex> lock(sndfileOpenLock());
    SNDFILE* file = sf_open_fd(copy, SFM_READ, &info, SF_TRUE);
    if (file == nullptr)
        processingError("cannot read " + d.name + ": " + sf_strerror(nullptr) + hint);
    return file;
}

// libsndfile over bytes in memory: a header without samples, read for its format and
// its metadata.
struct MemoryFile {
    const std::vector<unsigned char>& bytes;
    sf_count_t position = 0;
};

SNDFILE* openMemory(MemoryFile& memory, SF_INFO& info) {
    static SF_VIRTUAL_IO io{
        [](void* self) {
            return static_cast<sf_count_t>(static_cast<MemoryFile*>(self)->bytes.size());
        },
        [](sf_count_t offset, int whence, void* self) {
            MemoryFile& m = *static_cast<MemoryFile*>(self);
            const sf_count_t size = static_cast<sf_count_t>(m.bytes.size());
            const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.position : size;
            m.position = std::clamp<sf_count_t>(base + offset, 0, size);
            return m.position;
        },
        [](void* data, sf_count_t count, void* self) {
            MemoryFile& m = *static_cast<MemoryFile*>(self);
            const sf_count_t size = static_cast<sf_count_t>(m.bytes.size());
            const sf_count_t n = std::min(count, size - m.position);
            std::memcpy(data, m.bytes.data() + m.position, static_cast<std::size_t>(n));
            m.position += n;
            return n;
        },
        [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [](void* self) { return static_cast<MemoryFile*>(self)->position; },
    };
    const std::lock_guard<std::mutex> lock(sndfileOpenLock());
    return sf_open_virtual(&io, SFM_READ, &info, &memory);
}

// libsndfile over a file from `offset` on, for the samples of a WAV whose header gives
// no length: libsndfile reads raw data only from a file's start.
struct FileRange {
    FileRange(int file, off_t first, off_t last)
        : fd(dup(file)), offset(first), size(last - first) {}
    ~FileRange() {
        if (fd >= 0) close(fd);
    }
    FileRange(const FileRange&) = delete;
    FileRange& operator=(const FileRange&) = delete;

    int fd;  // a copy of the input's own, which closes when the input is open
    off_t offset;
    off_t size;  // of the range
    sf_count_t position = 0;
};

SNDFILE* openRange(FileRange& range, SF_INFO& info, const std::string& name) {
    if (range.fd < 0) processingError("cannot read " + name + ": " + std::strerror(errno));
    static SF_VIRTUAL_IO io{
        [](void* self) { return static_cast<sf_count_t>(static_cast<FileRange*>(self)->size); },
        [](sf_count_t offset, int whence, void* self) {
            FileRange& r = *static_cast<FileRange*>(self);
            const sf_count_t base = whence == SEEK_SET   ? 0
                                    : whence == SEEK_CUR ? r.position
                                                         : r.size;
            r.position = std::clamp<sf_count_t>(base + offset, 0, r.size);
            return r.position;
        },
        [](void* data, sf_count_t count, void* self) {
            FileRange& r = *static_cast<FileRange*>(self);
            sf_count_t done = 0;
            while (done < count) {
                const ssize_t n = pread(r.fd, static_cast<char*>(data) + done,
                                        static_cast<std::size_t>(count - done),
                                        r.offset + static_cast<off_t>(r.position + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += n;
            }
            r.position += done;
            return done;
        },
        [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [](void* self) { return static_cast<FileRange*>(self)->position; },
    };
    const std::lock_guard<std::mutex> lock(sndfileOpenLock());
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &range);
    if (file == nullptr) processingError("cannot read " + name + ": " + sf_strerror(nullptr));
    return file;
}

// libsndfile's words for a decoder's failure, without its "Error : " and full stop.
std::string decoderText(std::string text) {
    const std::string prefix = "Error : ";
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

class SndfileSource final : public Source {
public:
    SndfileSource(SNDFILE* file, const SF_INFO& info, const std::string& name)
        : sndfile_(file), info_(info) {
        name_ = name;
        if (info_.channels > 2) {
            sf_close(sndfile_);
            usageError(name_ + " has " + std::to_string(info_.channels) +
                       " channels; only mono and stereo can be rendered");
        }
        if (info_.samplerate <= 0) {
            sf_close(sndfile_);
            processingError(name_ + " has no valid sample rate");
        }
        frames_ = info_.frames > 0 && info_.frames < unknownFrames ? info_.frames : 0;
    }
    ~SndfileSource() override { sf_close(sndfile_); }

    // What the header promises (when `promised`) or announces; a stream's data is read
    // for `limit` frames at most when the header gives its length (below 0: to the end).
    void setLength(std::int64_t frames, bool promised, std::int64_t limit = -1) {
        frames_ = frames;
        promised_ = promised && frames > 0;
        limit_ = limit;
    }
    void addNote(const std::string& note) { notes_.push_back(note); }
    // The file range libsndfile reads from, kept as long as the source.
    void keep(std::unique_ptr<FileRange> range) { range_ = std::move(range); }
    void setMetadata(Metadata metadata) { metadata_ = std::move(metadata); }
    SNDFILE* sndfile() const noexcept { return sndfile_; }

    int channels() const override { return info_.channels; }
    int sampleRate() const override { return info_.samplerate; }
    std::int64_t frames() const override { return frames_; }
    bool promisesLength() const override { return promised_; }
    std::int64_t read(float* interleaved, std::int64_t frames) override {
        return readFrames(interleaved, frames);
    }
    std::int64_t read(double* interleaved, std::int64_t frames) override {
        return readFrames(interleaved, frames);
    }
    std::string endReason() const override { return endReason_; }

private:
    template <class Sample>
    std::int64_t readFrames(Sample* interleaved, std::int64_t frames) {
        if (limit_ >= 0) frames = std::min(frames, limit_ - done_);
        if (frames <= 0 || ended_) return 0;
        sf_count_t got = 0;
        if constexpr (sizeof(Sample) == sizeof(float))
            got = sf_readf_float(sndfile_, interleaved, frames);
        else
            got = sf_readf_double(sndfile_, interleaved, frames);
        done_ += got;
        if (sf_error(sndfile_) != SF_ERR_NO_ERROR) {
            // A decoder that fails before the promised end (a FLAC file cut short loses
            // its sync) ends the input there, with its reason.
            if (!promised_ || done_ >= frames_)
                processingError("cannot read " + name_ + ": " + sf_strerror(sndfile_));
            endReason_ = decoderText(sf_strerror(sndfile_));
            ended_ = true;
        }
        return got;
    }

    SNDFILE* sndfile_;
    SF_INFO info_;
    std::int64_t frames_ = 0;
    bool promised_ = false;
    std::int64_t limit_ = -1;
    std::int64_t done_ = 0;
    bool ended_ = false;
    std::string endReason_;
    std::unique_ptr<FileRange> range_;
};

std::string zeroLengthNote(const std::string& name) {
    return name +
           ": its header gives the audio's length as 0 (a recording that was never closed?); "
           "read to its end";
}

// A WAV or RF64 whose header has been read from `d` (which is now at the first sample):
// the samples through libsndfile as raw data.
std::unique_ptr<Source> openRiffSamples(const Descriptor& d, const RiffHeader& header) {
    const std::vector<unsigned char> bytes = emptyDataHeader(header);
    MemoryFile memory{bytes};
    SF_INFO format{};
    SNDFILE* probe = openMemory(memory, format);
    if (probe == nullptr) processingError("cannot read " + d.name + ": " + sf_strerror(nullptr));
    Metadata metadata = readMetadata(probe);
    sf_close(probe);

    const int bytesPerSample = sampleBytes(format.format);
    const int frameBytes = bytesPerSample * format.channels;
    const std::string why = d.stream ? "cannot be read from a pipe; give -i FILE"
                                     : "cannot be read without the length its header lacks";
    if (bytesPerSample == 0)
        usageError("cannot read " + d.name + ": a WAV of " + encodingName(format.format) + " " +
                   why);
    if (header.blockAlign != frameBytes)
        usageError("cannot read " + d.name + ": a WAV whose frames are " +
                   std::to_string(header.blockAlign) + " bytes for " + std::to_string(frameBytes) +
                   " bytes of samples " + why);
    SF_INFO raw{};
    raw.samplerate = format.samplerate;
    raw.channels = format.channels;
    raw.format = SF_FORMAT_RAW | (format.format & SF_FORMAT_SUBMASK) |
                 (header.bigEndian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
    std::unique_ptr<FileRange> range;
    SNDFILE* samples = nullptr;
    if (d.stream) {
        samples = openSndfile(d, raw);
    } else {
        const off_t first = d.start + static_cast<off_t>(header.bytes.size());
        range = std::make_unique<FileRange>(d.fd, first, std::max(d.size, first));
        samples = openRange(*range, raw, d.name);
    }
    auto source = std::make_unique<SndfileSource>(samples, format, d.name);
    source->keep(std::move(range));
    source->setMetadata(std::move(metadata));
    if (header.dataBytes) {
        const std::int64_t frames = static_cast<std::int64_t>(*header.dataBytes / frameBytes);
        source->setLength(frames, true, frames);
    } else {
        source->setLength(0, false);
        const bool samplesFollow =
            d.stream || d.size > d.start + static_cast<off_t>(header.bytes.size());
        if (header.zeroLength && samplesFollow) source->addNote(zeroLengthNote(d.name));
    }
    return source;
}

std::unique_ptr<Source> openRaw(const Descriptor& d, const RawLayout& layout) {
    SF_INFO info{};
    info.samplerate = layout.rate;
    info.channels = layout.channels;
    info.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE |
                  (layout.bits == 16   ? SF_FORMAT_PCM_16
                   : layout.bits == 24 ? SF_FORMAT_PCM_24
                   : layout.bits == 32 ? SF_FORMAT_FLOAT
                                       : SF_FORMAT_DOUBLE);
    const SF_INFO layoutInfo = info;
    auto source = std::make_unique<SndfileSource>(openSndfile(d, info), layoutInfo, d.name);
    const std::int64_t frameBytes = layout.channels * layout.bits / 8;
    if (!d.stream) {
        const std::int64_t bytes = d.size - d.start;
        source->setLength(bytes / frameBytes, false);
        if (bytes % frameBytes != 0)
            source->addNote(d.name + ": its last " + std::to_string(bytes % frameBytes) +
                            " bytes are not a whole frame and are not rendered");
    } else {
        source->setLength(0, false);
    }
    return source;
}

// A format that libsndfile reads from a pipe, or a file: libsndfile has the whole input,
// and the header is read here too for the length it promises.
std::unique_ptr<Source> openWhole(const Descriptor& d, const std::optional<RiffHeader>& riff) {
    SF_INFO info{};
    const std::string type = extensionOf(d.path);
    const std::string hint =
        d.stream ? " (a pipe carries WAV, RF64, AIFF, AU, W64, Ogg or Opus; give -i FILE)"
        : type == "raw" || type == "pcm"
            ? " (for headerless samples give --raw-in RATE,CHANNELS,ENCODING)"
            : "";
    if (!d.stream) lseek(d.fd, d.start, SEEK_SET);
    auto source = std::make_unique<SndfileSource>(openSndfile(d, info, hint), info, d.name);
    source->setMetadata(readMetadata(source->sndfile()));
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int frameBytes = sampleBytes(info.format) * info.channels;
    // A stream whose header gives its length as unknown: libsndfile announces what the
    // largest length would hold.
    const std::int64_t streamFrameBytes = frameBytes > 0 ? frameBytes : 4 * info.channels;
    const bool lengthUnknown = d.stream && info.frames >= unknownStreamBytes / streamFrameBytes;
    std::optional<std::int64_t> promised;
    if (riff) {
        if (riff->dataBytes && frameBytes > 0 && riff->blockAlign == frameBytes)
            promised = static_cast<std::int64_t>(*riff->dataBytes / frameBytes);
    } else if (d.stream) {
        // Through a pipe libsndfile takes the header's word for the length.
        if ((major == SF_FORMAT_AIFF || major == SF_FORMAT_AU || major == SF_FORMAT_W64) &&
            info.frames > 0 && !lengthUnknown)
            promised = info.frames;
    } else if (major == SF_FORMAT_FLAC) {
        if (info.frames > 0 && info.frames < unknownFrames) promised = info.frames;
    } else {
        promised = declaredFrames(d.fd, d.start, major, frameBytes);
    }
    if (promised) {
        source->setLength(*promised, true);
    } else if (lengthUnknown) {
        source->setLength(0, false);
    }
    return source;
}

class DemoSource final : public Source {
public:
    DemoSource() { name_ = "the demo"; }
    int channels() const override { return 2; }
    int sampleRate() const override { return demoSampleRate; }
    std::int64_t frames() const override { return demoFrames; }
    std::int64_t read(float* interleaved, std::int64_t frames) override {
        return generate(interleaved, frames);
    }
    std::int64_t read(double* interleaved, std::int64_t frames) override {
        return generate(interleaved, frames);
    }

private:
    template <class Sample>
    std::int64_t generate(Sample* interleaved, std::int64_t frames) {
        const std::int64_t count = std::min(frames, demoFrames - next_);
        for (std::int64_t k = 0; k < count; ++k) {
            double left = 0.0;
            double right = 0.0;
            demoFrame(next_ + k, left, right);
            interleaved[2 * k] = static_cast<Sample>(left);
            interleaved[2 * k + 1] = static_cast<Sample>(right);
        }
        next_ += count;
        return count;
    }

    std::int64_t next_ = 0;
};

}  // namespace

std::mutex& sndfileOpenLock() {
    static std::mutex lock;
    return lock;
}

bool sndfileHasMpeg() {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 &&
            (info.format & SF_FORMAT_TYPEMASK) == sfFormatMpeg)
            return true;
    }
    return false;
}

std::string mpegMissingText() {
    return std::string("MP3 needs libsndfile 1.1.0 or newer, built with MPEG support; this is ") +
           sf_version_string();
}

std::unique_ptr<Source> openInput(const std::string& path, const std::optional<RawLayout>& raw) {
    Descriptor d;
    openDescriptor(path, d);
    if (raw) return openRaw(d, *raw);
    const std::string magic = readMagic(d);
    if (path == "-" && magic.empty()) processingError("standard input is empty");
    const Identified what = identify(magic);
    if (what.kind == Kind::mpeg && !sndfileHasMpeg())
        usageError("cannot read " + d.name + ": " + mpegMissingText());
    if (d.stream) {
        if (what.kind == Kind::riff) return openRiffSamples(d, readRiffHeader(d.fd, d.name));
        // libsndfile's MP3 reader reads outside its own buffer when it is fed from a pipe.
        if (what.kind == Kind::other || what.kind == Kind::mpeg)
            usageError("cannot read " + d.name + ": " + what.name +
                       " cannot be read from a pipe or a FIFO; give -i FILE, or -i - < FILE (a "
                       "pipe carries WAV, RF64, AIFF, AU, W64, Ogg or Opus)");
        return openWhole(d, std::nullopt);
    }
    // A file's header is read here only for the length it gives: one that cannot be
    // walked here is left to libsndfile alone.
    std::optional<RiffHeader> riff;
    if (what.kind == Kind::riff) {
        try {
            riff = readRiffHeader(d.fd, d.name);
        } catch (const RenderError&) {
            if (stopRequested()) throw;
        }
        if (riff && riff->zeroLength) return openRiffSamples(d, *riff);
    }
    return openWhole(d, riff);
}

std::unique_ptr<Source> openDemo() { return std::make_unique<DemoSource>(); }

}  // namespace quillon::render
