// The output formats and their writer. Integer output is converted here (or in PcmWriter),
// not by libsndfile, so the dither, the rounding and the clip count are ours.
#include "tools/render/audio_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "tools/render/error.h"
#include "tools/render/sndfile_mpeg.h"

namespace quillon::render {

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What can be written, and the one table of each format's limits. Integer and float
// PCM where a format holds them; the lossy ones take float and have no bit depth.
// Streamable: it can be written to a pipe whole. WAV, AU and raw are written here (see
// pcm_writer.h) and stream; RF64 is written here too but sets its lengths at the end;
// libsndfile's Ogg encoders write a plain stream too, its FLAC encoder leaves a stream
// that decoders stumble on, its MP3 encoder refuses a pipe, and the others rewrite their
// header at the end.
struct FormatEntry {
    const char* name;
    const char* aliases[3];  // other extensions and --format names
    int major;               // with its subtype when it has only one; 0: written here
    PcmContainer container;  // when written here
    bool lossy;
    bool integerOnly;  // 16 or 24 bits (FLAC)
    bool streamable;
    int maxRate;          // the highest sample rate it holds; 0: any
    const int* rateList;  // the only rates it holds, when it has such a list; else null
};

constexpr int opusRates[] = {8000, 12000, 16000, 24000, 48000, 0};
// MPEG-1 Layer III at 32 to 48 kHz, MPEG-2 at 16 to 24 kHz, MPEG-2.5 below: each its own
// constant bit rates, in kbit/s.
constexpr int mpeg1Bitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int mpeg2Bitrates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr int mpeg25Bitrates[] = {8, 16, 24, 32, 40, 48, 56, 64, 0};

const int* mpegBitrates(int sampleRate) {
    return sampleRate >= 32000   ? mpeg1Bitrates
           : sampleRate >= 16000 ? mpeg2Bitrates
                                 : mpeg25Bitrates;
}

std::string listText(const int* values, const char* unit) {
    std::string text;
    for (const int* value = values; *value != 0; ++value)
        text += (text.empty() ? "" : value[1] == 0 ? " or " : ", ") + std::to_string(*value);
    return text + unit;
}
constexpr int mpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 0};

// FLAC's stream header holds rates up to 655350 Hz; the Vorbis encoder's setups end at
// 200 kHz (above, it writes no stream at all).
const FormatEntry formats[] = {
    {"wav", {}, 0, PcmContainer::wav, false, false, true, 0, nullptr},
    {"aiff", {"aif", "aifc"}, SF_FORMAT_AIFF, PcmContainer::raw, false, false, false, 0, nullptr},
    {"flac", {}, SF_FORMAT_FLAC, PcmContainer::raw, false, true, false, 655350, nullptr},
    {"ogg",
     {"oga", "vorbis"},
     SF_FORMAT_OGG | SF_FORMAT_VORBIS,
     PcmContainer::raw,
     true,
     false,
     true,
     200000,
     nullptr},
    {"opus",
     {},
     SF_FORMAT_OGG | SF_FORMAT_OPUS,
     PcmContainer::raw,
     true,
     false,
     true,
     48000,
     opusRates},
    {"mp3",
     {},
     sfFormatMpeg | sfFormatMpegLayerIII,
     PcmContainer::raw,
     true,
     false,
     false,
     48000,
     mpegRates},
    {"caf", {}, SF_FORMAT_CAF, PcmContainer::raw, false, false, false, 0, nullptr},
    {"w64", {}, SF_FORMAT_W64, PcmContainer::raw, false, false, false, 0, nullptr},
    {"rf64", {}, 0, PcmContainer::rf64, false, false, false, 0, nullptr},
    {"au", {"snd"}, 0, PcmContainer::au, false, false, true, 0, nullptr},
    {"raw", {}, 0, PcmContainer::raw, false, false, true, 0, nullptr},
};

// The rates a format holds, for messages: "8000, 12000 or 48000 Hz", "1 to 200000 Hz".
std::string ratesText(const FormatEntry& entry) {
    if (entry.rateList == nullptr) return "1 to " + std::to_string(entry.maxRate) + " Hz";
    return listText(entry.rateList, " Hz");
}

const FormatEntry* findFormat(const std::string& type) {
    for (const FormatEntry& entry : formats) {
        if (type == entry.name) return &entry;
        for (const char* alias : entry.aliases)
            if (alias != nullptr && type == alias) return &entry;
    }
    return nullptr;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A writer that keeps nothing: libsndfile can try a format at a rate (its encoders
// refuse what they cannot hold when opened) without touching any file.
struct NullFile {
    sf_count_t position = 0;
    sf_count_t length = 0;
};

sf_count_t nullLength(void* user) { return static_cast<NullFile*>(user)->length; }
sf_count_t nullSeek(sf_count_t offset, int whence, void* user) {
    NullFile& file = *static_cast<NullFile*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file.position
                                                 : file.length;
    file.position = base + offset;
    return file.position;
}
sf_count_t nullRead(void*, sf_count_t, void*) { return 0; }
sf_count_t nullWrite(const void*, sf_count_t count, void* user) {
    NullFile& file = *static_cast<NullFile*>(user);
    file.position += count;
    file.length = std::max(file.length, file.position);
    return count;
}
sf_count_t nullTell(void* user) { return static_cast<NullFile*>(user)->position; }

}  // namespace

const char* const outputTypesText =
    "wav, aiff/aif, flac, ogg/oga (Vorbis), opus, mp3, caf, w64, rf64, au, raw";

bool isOutputType(const std::string& name) { return findFormat(lower(name)) != nullptr; }

std::string outputExtension(const std::string& type) {
    const std::string name = lower(type);
    const FormatEntry* entry = findFormat(name);
    if (entry == nullptr || name == "vorbis") return entry != nullptr ? entry->name : name;
    return name;
}

std::string formatTitle(const std::string& name) { return upper(name); }

std::string extensionOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    if (dot == 0 || (slash != std::string::npos && dot == slash + 1)) return "";  // ".name"
    return lower(path.substr(dot + 1));
}

namespace {

// Frames converted per libsndfile call when the output is integer.
constexpr std::int64_t conversionFrames = 4096;

}  // namespace

OutputFormat chooseOutputFormat(const std::string& what, const std::string& type,
                                const Options& options) {
    const int bits = options.bits;
    const double quality = options.quality;
    const std::string name = lower(type.empty() ? extensionOf(what) : type);
    const FormatEntry* entry = findFormat(name.empty() ? "wav" : name);
    if (entry == nullptr) {
        if (!type.empty())
            usageError("--format: unknown type \"" + type + "\" (" + outputTypesText + ")");
        usageError(what + ": unknown output type \"." + name + "\" (give --format, or one of " +
                   outputTypesText + ")");
    }
    // Never a file whose contents belie its name: a known extension must agree.
    const FormatEntry* named = findFormat(extensionOf(what));
    if (!type.empty() && named != nullptr && named != entry)
        usageError(what + " is named as " + upper(named->name) + " but --format asks for " +
                   upper(entry->name) + "; give the output a matching name");
    OutputFormat out;
    out.name = entry->name;
    out.extension = entry->name;
    out.lossy = entry->lossy;
    out.streamable = entry->streamable;
    out.ownWriter = entry->major == 0;
    out.container = entry->container;
    const std::string title = upper(out.name);
    if (out.name == "mp3" && !sndfileHasMpeg())
        usageError("cannot write " + (what == "-" ? std::string("standard output") : what) +
                   " as MP3: " + mpegMissingText());
    if (options.mp3Bitrate != 0 && out.name != "mp3")
        usageError("--mp3-bitrate: " + title + " is not MP3");
    if (entry->lossy) {
        if (bits != 0)
            usageError("--bits " + std::to_string(bits) + ": " + title +
                       " is lossy and has no bit depth (give --quality)");
        if (options.dither == Dither::tpdf)
            usageError("--dither tpdf: " + title +
                       " is lossy: its encoder takes the samples as they are");
        out.bits = 0;
        out.isFloat = true;
        out.quality = quality;
        out.mp3Bitrate = options.mp3Bitrate;
        out.sndfileFormat = entry->major;
        return out;
    }
    if (quality >= 0.0)
        usageError("--quality: " + title + " is not lossy (--quality goes with ogg, opus, mp3)");
    out.bits = bits != 0 ? bits : (entry->integerOnly ? 24 : 32);
    out.isFloat = out.bits >= 32;
    if (entry->integerOnly && out.isFloat)
        usageError("--bits " + std::to_string(out.bits) + ": " + title + " holds 16 or 24 bits");
    if (out.isFloat && options.dither == Dither::tpdf)
        usageError("--dither tpdf: " + std::to_string(out.bits) + "-bit " + title +
                   " is float, which keeps every bit and is not rounded");
    // Rounding to 16 bits leaves distortion where dither leaves a little noise; 24 bits
    // lie far below what that noise would cover.
    out.dither = !out.isFloat && (options.dither == Dither::tpdf ||
                                  (options.dither == Dither::automatic && out.bits <= 16));
    const int subtype = out.bits == 16   ? SF_FORMAT_PCM_16
                        : out.bits == 24 ? SF_FORMAT_PCM_24
                        : out.bits == 32 ? SF_FORMAT_FLOAT
                                         : SF_FORMAT_DOUBLE;
    out.sndfileFormat = entry->major | subtype;
    return out;
}

void checkOutput(const OutputFormat& format, int sampleRate, const SinkTarget& target) {
    const FormatEntry* entry = findFormat(format.name);
    const std::string title = upper(format.name);
    if (target.kind == SinkKind::stream && !format.streamable) {
        std::string streamable;
        for (const FormatEntry& e : formats)
            if (e.streamable) streamable += std::string(streamable.empty() ? "" : ", ") + e.name;
        usageError(target.name + " is a pipe, and " + title + " cannot be written to a pipe (" +
                   streamable + " can; or write a file)");
    }
    if (entry != nullptr && (entry->rateList != nullptr || entry->maxRate != 0)) {
        bool held = sampleRate <= entry->maxRate;
        if (entry->rateList != nullptr) {
            held = false;
            for (const int* rate = entry->rateList; *rate != 0; ++rate)
                held = held || *rate == sampleRate;
        }
        if (!held)
            usageError("cannot write " + target.name + " as " + title + " at " +
                       std::to_string(sampleRate) + " Hz: " + title + " holds " +
                       ratesText(*entry));
    }
    if (format.mp3Bitrate != 0) {
        const int* rates = mpegBitrates(sampleRate);
        bool known = false;
        for (const int* rate = rates; *rate != 0; ++rate)
            known = known || *rate == format.mp3Bitrate;
        if (!known)
            usageError("--mp3-bitrate " + std::to_string(format.mp3Bitrate) + ": MP3 at " +
                       std::to_string(sampleRate) + " Hz has " + listText(rates, " kbit/s"));
    }
    if (format.ownWriter) return;  // any rate a header holds
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = format.sndfileFormat;
    bool opened = false;
    std::string reason;
    if (sf_format_check(&info)) {
        SF_VIRTUAL_IO io{nullLength, nullSeek, nullRead, nullWrite, nullTell};
        NullFile nothing;
        const std::lock_guard<std::mutex> lock(sndfileOpenLock());
        SNDFILE* trial = sf_open_virtual(&io, SFM_WRITE, &info, &nothing);
        opened = trial != nullptr;
        if (!opened) reason = std::string(": ") + sf_strerror(nullptr);
        if (opened) sf_close(trial);
    }
    if (!opened)
        usageError("cannot write " + target.name + " as " +
                   (format.lossy ? "" : std::to_string(format.bits) + "-bit ") + title + " at " +
                   std::to_string(sampleRate) + " Hz" + reason);
}

OutputFile::OutputFile(const SinkTarget& target, const OutputFormat& format, int sampleRate,
                       bool overwrite, std::int64_t expectedFrames, const Metadata& metadata,
                       std::uint64_t seed)
    : format_(format),
      sink_(target, overwrite),
      quantizer_(format.isFloat ? 24 : format.bits, format.dither, seed) {
    if (format.ownWriter) {
        struct stat info;
        const bool seekable = sink_.kind() == SinkKind::file ||
                              (fstat(sink_.fd(), &info) == 0 && S_ISREG(info.st_mode));
        pcm_ = std::make_unique<PcmWriter>(
            sink_, format.container, format.bits, sampleRate, expectedFrames, seekable, metadata,
            Quantizer(format.isFloat ? 24 : format.bits, format.dither, seed));
        return;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = format.sndfileFormat;
    // Through our own callbacks, so a failed write is seen with its reason: libsndfile
    // drops some (a codec's last pages at close) and names others poorly.
    static SF_VIRTUAL_IO io{
        [](void* self) { return static_cast<OutputFile*>(self)->ioLength(); },
        [](sf_count_t offset, int whence, void* self) {
            return static_cast<OutputFile*>(self)->ioSeek(offset, whence);
        },
        [](void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [](const void* data, sf_count_t count, void* self) {
            return static_cast<OutputFile*>(self)->ioWrite(data, count);
        },
        [](void* self) { return static_cast<OutputFile*>(self)->ioSeek(0, SEEK_CUR); },
    };
    {
        const std::lock_guard<std::mutex> lock(sndfileOpenLock());
        sndfile_ = sf_open_virtual(&io, SFM_WRITE, &info, this);
        if (sndfile_ == nullptr)
            processingError("cannot write " + sink_.name() + ": " + sf_strerror(nullptr));
    }
    if (writeError_ != 0) {  // the header could not be written
        sf_close(sndfile_);
        sndfile_ = nullptr;
        writeFailed();
    }
    writeTexts(sndfile_, metadata);
    if (format.mp3Bitrate != 0) {
        // libsndfile chooses a constant bit rate from its compression level, which runs
        // from the MPEG version's highest rate (0) to its lowest (1) and is truncated to
        // a whole kbit/s: half a kbit/s of margin lands it on the rate asked for. The level
        // comes first: the change of mode reads it again.
        const double highest = sampleRate >= 32000 ? 320.0 : sampleRate >= 16000 ? 160.0 : 64.0;
        const double lowest = sampleRate >= 32000 ? 32.0 : 8.0;
        int mode = sfBitrateModeConstant;
        double level = std::max(0.0, (highest - format.mp3Bitrate - 0.5) / (highest - lowest));
        if (sf_command(sndfile_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE ||
            sf_command(sndfile_, sfcSetBitrateMode, &mode, sizeof mode) != SF_TRUE)
            processingError("cannot write " + sink_.name() + ": the MP3 encoder refused " +
                            std::to_string(format.mp3Bitrate) + " kbit/s");
    } else if (format.lossy && format.quality >= 0.0) {
        // libsndfile's level runs the other way: 0 is the least compression, the best sound.
        double level = 1.0 - format.quality;
        sf_command(sndfile_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    if (!format.isFloat) converted_ = std::make_unique<int[]>(2 * conversionFrames);
}

OutputFile::~OutputFile() {
    pcm_.reset();
    if (sndfile_ != nullptr) sf_close(sndfile_);
}

std::int64_t OutputFile::clippedSamples() const noexcept {
    return pcm_ ? pcm_->clippedSamples() : quantizer_.clipped();
}

void OutputFile::writeFailed() {
    if (writeError_ != 0) writeError(sink_.name(), writeError_);
    processingError("cannot write " + sink_.name() + ": " +
                    (sndfile_ != nullptr ? sf_strerror(sndfile_) : "the encoder failed"));
}

sf_count_t OutputFile::ioLength() {
    if (sink_.kind() == SinkKind::stream) return -1;
    struct stat info;
    return fstat(sink_.fd(), &info) == 0 ? info.st_size : -1;
}

sf_count_t OutputFile::ioSeek(sf_count_t offset, int whence) {
    if (sink_.kind() != SinkKind::stream) return lseek(sink_.fd(), offset, whence);
    // A pipe cannot seek, but it can tell where it is: encoders that ask only that
    // (FLAC's) then write a plain stream.
    const sf_count_t target = whence == SEEK_SET   ? offset
                              : whence == SEEK_CUR ? streamed_ + offset
                                                   : -1;
    return target == streamed_ ? streamed_ : -1;
}

// A failed write is kept here and not reported to libsndfile, whose error paths leak an
// encoder's state (Vorbis, when its headers fail at the open): every call into
// libsndfile that writes is followed by a look at writeError_, which fails the render.
sf_count_t OutputFile::ioWrite(const void* data, sf_count_t count) {
    if (writeError_ != 0) return count;
    const char* bytes = static_cast<const char*>(data);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(sink_.fd(), bytes + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writeError_ = n < 0 ? errno : EIO;
            return count;
        }
        done += n;
        streamed_ += n;
    }
    return done;
}

void OutputFile::checkWritten(sf_count_t written, std::int64_t frames) {
    if (written != frames || writeError_ != 0 || sf_error(sndfile_) != SF_ERR_NO_ERROR)
        writeFailed();
}

template <class Sample>
void OutputFile::writeFrames(const Sample* interleaved, std::int64_t frames) {
    if (pcm_) {
        pcm_->write(interleaved, frames);
        return;
    }
    if (format_.isFloat) {
        if constexpr (sizeof(Sample) == sizeof(float))
            checkWritten(sf_writef_float(sndfile_, interleaved, frames), frames);
        else
            checkWritten(sf_writef_double(sndfile_, interleaved, frames), frames);
        return;
    }
    // Integer samples go to libsndfile left-aligned in 32 bits; it keeps the top bits.
    const std::int32_t align = std::int32_t{1} << (32 - format_.bits);
    while (frames > 0) {
        const std::int64_t count = std::min(frames, conversionFrames);
        for (std::int64_t k = 0; k < 2 * count; ++k)
            converted_[k] = quantizer_(static_cast<double>(interleaved[k])) * align;
        checkWritten(sf_writef_int(sndfile_, converted_.get(), count), count);
        interleaved += 2 * count;
        frames -= count;
    }
}

void OutputFile::write(const float* interleaved, std::int64_t frames) {
    writeFrames(interleaved, frames);
    sink_.startWriteback();
}

void OutputFile::write(const double* interleaved, std::int64_t frames) {
    writeFrames(interleaved, frames);
    sink_.startWriteback();
}

void OutputFile::commit() {
    if (pcm_) {
        pcm_->finish();
        sink_.commit();
        return;
    }
    // The encoder's last bytes and the header's final sizes are written at the close.
    SNDFILE* sndfile = sndfile_;
    sndfile_ = nullptr;
    const int closed = sf_close(sndfile);
    if (writeError_ != 0) writeFailed();
    if (closed != 0)
        processingError("cannot write " + sink_.name() + ": " + sf_error_number(closed));
    sink_.commit();
}

}  // namespace quillon::render
