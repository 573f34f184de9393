// libsndfile input and output. Integer output is converted here, not by libsndfile, so
// the rounding and the clip count are ours: round to nearest, clip to the format's range.
#include "tools/render/audio_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "tools/render/demo_signal.h"
#include "tools/render/error.h"

namespace quillon::render {

namespace {

class FileSource final : public Source {
public:
    explicit FileSource(const std::string& path) : path_(path) {
        sndfile_ = sf_open(path.c_str(), SFM_READ, &info_);
        if (sndfile_ == nullptr)
            processingError("cannot read " + path + ": " + sf_strerror(nullptr));
        if (info_.channels > 2) {
            sf_close(sndfile_);
            processingError(path + " has " + std::to_string(info_.channels) +
                            " channels; only mono and stereo can be rendered");
        }
        if (info_.samplerate <= 0) {
            sf_close(sndfile_);
            processingError(path + " has no valid sample rate");
        }
    }
    ~FileSource() override { sf_close(sndfile_); }

    int channels() const override { return info_.channels; }
    int sampleRate() const override { return info_.samplerate; }
    std::int64_t frames() const override { return info_.frames; }
    std::int64_t read(float* interleaved, std::int64_t frames) override {
        return checked(sf_readf_float(sndfile_, interleaved, frames));
    }
    std::int64_t read(double* interleaved, std::int64_t frames) override {
        return checked(sf_readf_double(sndfile_, interleaved, frames));
    }

private:
    std::int64_t checked(sf_count_t done) {
        if (sf_error(sndfile_) != SF_ERR_NO_ERROR)
            processingError("cannot read " + path_ + ": " + sf_strerror(sndfile_));
        return done;
    }

    std::string path_;
    SF_INFO info_{};
    SNDFILE* sndfile_ = nullptr;
};

class DemoSource final : public Source {
public:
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

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string extensionOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return lower(path.substr(dot + 1));
}

// Frames converted per libsndfile call when the output is integer.
constexpr std::int64_t conversionFrames = 4096;

}  // namespace

std::unique_ptr<Source> openInput(const std::string& path) {
    return std::make_unique<FileSource>(path);
}

std::unique_ptr<Source> openDemo() { return std::make_unique<DemoSource>(); }

OutputFormat chooseOutputFormat(const std::string& path, const std::string& format, int bits) {
    std::string name = lower(format.empty() ? extensionOf(path) : format);
    int major = 0;
    if (name == "aif" || name == "aiff" || name == "aifc") {
        name = "aiff";
        major = SF_FORMAT_AIFF;
    } else if (name == "flac") {
        major = SF_FORMAT_FLAC;
    } else if (name == "wav" || (format.empty())) {
        name = "wav";  // the default, whatever the extension
        major = SF_FORMAT_WAV;
    } else {
        usageError("--format: unknown type \"" + format + "\" (wav, aiff or flac)");
    }

    OutputFormat out;
    out.name = name;
    out.bits = bits != 0 ? bits : (major == SF_FORMAT_FLAC ? 24 : 32);
    out.isFloat = out.bits >= 32;
    if (major == SF_FORMAT_FLAC && out.isFloat)
        usageError("--bits " + std::to_string(out.bits) + ": FLAC holds 16 or 24 bits");
    const int subtype = out.bits == 16   ? SF_FORMAT_PCM_16
                        : out.bits == 24 ? SF_FORMAT_PCM_24
                        : out.bits == 32 ? SF_FORMAT_FLOAT
                                         : SF_FORMAT_DOUBLE;
    out.sndfileFormat = major | subtype;
    return out;
}

OutputFile::OutputFile(const std::string& path, const OutputFormat& format, int sampleRate,
                       bool overwrite)
    : format_(format), file_(path, overwrite) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = format.sndfileFormat;
    if (!sf_format_check(&info))
        processingError("cannot write " + path + " as " + std::to_string(format.bits) + "-bit " +
                        format.name + " at " + std::to_string(sampleRate) + " Hz");
    sndfile_ = sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_FALSE);
    if (sndfile_ == nullptr) processingError("cannot write " + path + ": " + sf_strerror(nullptr));
    if (!format.isFloat) converted_ = std::make_unique<int[]>(2 * conversionFrames);
}

OutputFile::~OutputFile() {
    if (sndfile_ != nullptr) sf_close(sndfile_);
}

void OutputFile::checkWritten(sf_count_t written, std::int64_t frames) {
    if (written != frames)
        processingError("cannot write " + file_.target() + ": " + sf_strerror(sndfile_));
}

template <class Sample>
void OutputFile::writeFrames(const Sample* interleaved, std::int64_t frames) {
    if (format_.isFloat) {
        if constexpr (sizeof(Sample) == sizeof(float))
            checkWritten(sf_writef_float(sndfile_, interleaved, frames), frames);
        else
            checkWritten(sf_writef_double(sndfile_, interleaved, frames), frames);
        return;
    }
    // Integer samples go to libsndfile left-aligned in 32 bits; it keeps the top bits.
    const double scale = std::ldexp(1.0, format_.bits - 1);
    const double largest = scale - 1.0;
    const double align = std::ldexp(1.0, 32 - format_.bits);
    while (frames > 0) {
        const std::int64_t count = std::min(frames, conversionFrames);
        for (std::int64_t k = 0; k < 2 * count; ++k) {
            double v = std::nearbyint(static_cast<double>(interleaved[k]) * scale);
            if (!(v <= largest && v >= -scale)) {
                ++clipped_;
                v = v > 0.0 ? largest : (v < 0.0 ? -scale : 0.0);  // NaN becomes silence
            }
            converted_[k] = static_cast<int>(v * align);
        }
        checkWritten(sf_writef_int(sndfile_, converted_.get(), count), count);
        interleaved += 2 * count;
        frames -= count;
    }
}

void OutputFile::write(const float* interleaved, std::int64_t frames) {
    writeFrames(interleaved, frames);
    file_.startWriteback();
}

void OutputFile::write(const double* interleaved, std::int64_t frames) {
    writeFrames(interleaved, frames);
    file_.startWriteback();
}

void OutputFile::commit() {
    SNDFILE* sndfile = sndfile_;
    sndfile_ = nullptr;
    if (sf_close(sndfile) != 0)
        processingError("cannot write " + file_.target() + ": " + sf_strerror(nullptr));
    file_.commit();
}

}  // namespace quillon::render
