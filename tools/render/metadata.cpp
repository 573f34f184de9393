// Reading metadata through libsndfile, the table of what each output type holds, and the
// summary's words for it. What each type holds is what libsndfile (or, for WAV and RF64,
// the renderer's own writer) writes there and reads back.
#include "tools/render/metadata.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace quillon::render {

namespace {

// Carries an input's metadata through a render: what libsndfile reports is read into a Metadata,
// cut down to what the output type holds, and then set on the output or put into words for the
// summary. readMetadata comes first; keptMetadata needs its result and that of metadataHeldBy, and
// describeMetadata compares the parts named before and after. The table below drives both the
// reading and the naming of texts, so a text type added to libsndfile's set is ignored until it
// has a row here. No state is kept between calls.
struct TextType {
    int type;
    const char* name;
};

constexpr TextType textTypes[] = {
    {SF_STR_TITLE, "title"},
    {SF_STR_COPYRIGHT, "copyright"},
    {SF_STR_SOFTWARE, "software"},
    {SF_STR_ARTIST, "artist"},
    {SF_STR_COMMENT, "comment"},
    {SF_STR_DATE, "date"},
    {SF_STR_ALBUM, "album"},
    {SF_STR_LICENSE, "license"},
    {SF_STR_TRACKNUMBER, "track number"},
    {SF_STR_GENRE, "genre"},
};

const char* textName(int type) {
    for (const TextType& t : textTypes)
        if (t.type == type) return t.name;
    return "text";
}

bool holdsText(const MetadataHolds& holds, int type) {
    return std::find(holds.texts.begin(), holds.texts.end(), type) != holds.texts.end();
}

// The number is part of the result: 1 gives "1 cue point", 2 gives "2 cue points".
std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The metadata's parts, in words, in a fixed order.
std::vector<std::string> parts(const Metadata& m) {
    // describeMetadata matches these strings by equality to find what was lost, so input and kept
    // metadata must be worded by this same function, counts included.
    std::vector<std::string> out;
    if (m.bext) out.push_back("bext");
    for (const auto& text : m.texts) out.push_back(textName(text.first));
    if (!m.cues.empty()) out.push_back(count(m.cues.size(), "cue point", "cue points"));
    // An instrument without loops still carries data worth naming, so it is listed as "sampler
    // data" rather than "0 loops".
    if (m.instrument)
        out.push_back(
            m.instrument->loop_count > 0
                ? count(static_cast<std::size_t>(m.instrument->loop_count), "loop", "loops")
                : std::string("sampler data"));
    return out;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The length of the coding history's text (it may be padded with zero bytes).
std::size_t historyLength(const BroadcastInfo& bext) {
    // The size field comes from the file's data, so it is capped at the array's own size before it
    // bounds a read.
    const std::size_t size =
        std::min<std::size_t>(bext.coding_history_size, sizeof bext.coding_history);
    // strnlen stops at the first zero byte or at the cap, so a history without a terminator is
    // handled too.
    return strnlen(bext.coding_history, size);
}

}  // namespace

Metadata readMetadata(SNDFILE* file) {
    Metadata m;
    for (const TextType& t : textTypes) {
        const char* text = sf_get_string(file, t.type);
        // An absent text and an empty one are treated alike. The string is copied, so the Metadata
        // does not depend on libsndfile's pointer.
        if (text != nullptr && *text != '\0') m.texts.emplace_back(t.type, text);
    }
    BroadcastInfo bext{};
    // Any result but SF_TRUE means there is no extension, and m.bext stays empty. The size passed
    // tells libsndfile how much coding history fits.
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &bext, static_cast<int>(sizeof bext)) == SF_TRUE)
        m.bext = bext;
    std::uint32_t cueCount = 0;
    if (sf_command(file, SFC_GET_CUE_COUNT, &cueCount, static_cast<int>(sizeof cueCount)) ==
            SF_TRUE &&
        cueCount > 0) {
        // The count, then the points: SF_CUES with room for all of them.
        const std::size_t offset = offsetof(SF_CUES, cue_points);
        // SF_CUES has a fixed number of points, so a byte buffer is sized by hand: for 3 cues, the
        // offset of the points plus three times the size of one.
        std::vector<unsigned char> buffer(offset + cueCount * sizeof(SF_CUE_POINT));
        if (sf_command(file, SFC_GET_CUE, buffer.data(), static_cast<int>(buffer.size())) ==
            SF_TRUE) {
            std::uint32_t got = 0;
            std::memcpy(&got, buffer.data(), sizeof got);
            // The second count is capped by the first, because the buffer was only made large
            // enough for that many points.
            m.cues.resize(std::min(got, cueCount));
            std::memcpy(m.cues.data(), buffer.data() + offset,
                        m.cues.size() * sizeof(SF_CUE_POINT));
        }
    }
    SF_INSTRUMENT instrument{};
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, static_cast<int>(sizeof instrument)) ==
        SF_TRUE)
        m.instrument = instrument;
    return m;
}

MetadataHolds metadataHeldBy(const std::string& type) {
    const std::vector<int> all = {
        SF_STR_TITLE, SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST,      SF_STR_COMMENT,
        SF_STR_DATE,  SF_STR_ALBUM,     SF_STR_LICENSE,  SF_STR_TRACKNUMBER, SF_STR_GENRE};
    MetadataHolds holds;
    if (type == "wav" || type == "rf64") {
        // LIST INFO has no licence tag that libsndfile reads.
        holds = {true, true, true, all};
        // The erase relies on SF_STR_LICENSE being in `all`; erasing the end iterator would be
        // undefined.
        holds.texts.erase(std::find(holds.texts.begin(), holds.texts.end(), SF_STR_LICENSE));
    } else if (type == "aiff") {
        holds.texts = {SF_STR_TITLE, SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST,
                       SF_STR_COMMENT};
    } else if (type == "flac" || type == "ogg" || type == "opus" || type == "caf") {
        holds.texts = all;
    } else if (type == "mp3") {
        // ID3 as libsndfile's encoder writes it: no copyright or licence frame, and the
        // encoder names itself as the software.
        holds.texts = {SF_STR_TITLE, SF_STR_ARTIST,      SF_STR_COMMENT, SF_STR_DATE,
                       SF_STR_ALBUM, SF_STR_TRACKNUMBER, SF_STR_GENRE};
    }
    // An unknown type name also ends here with the empty default, so its output is taken to hold
    // no metadata.
    return holds;  // w64, au, raw: nothing
}

Metadata keptMetadata(const Metadata& input, const MetadataHolds& holds, int sampleRate, int bits,
                      bool isFloat) {
    Metadata kept;
    // The input's order is preserved, so the summary names kept texts in the order they were read.
    for (const auto& text : input.texts)
        if (holdsText(holds, text.first)) kept.texts.push_back(text);
    if (holds.cues) kept.cues = input.cues;
    if (holds.instrument) kept.instrument = input.instrument;
    if (holds.bext && input.bext) {
        kept.bext = input.bext;
        BroadcastInfo& bext = *kept.bext;
        // Versions above 1 come down to 1, while version 0 stays 0.
        bext.version = std::min<short>(bext.version, 1);
        bext.loudness_value = bext.loudness_range = bext.max_true_peak_level = 0;
        bext.max_momentary_loudness = bext.max_shortterm_loudness = 0;
        // The text is taken without its zero padding; otherwise the new line would land behind
        // zero bytes and be cut off for a reader that stops at the first one.
        std::string history(bext.coding_history, historyLength(bext));
        // An unfinished last line is ended first, so the new entry starts on a line of its own.
        if (!history.empty() && history.back() != '\n') history += "\r\n";
        char line[128];
        // At 48000 Hz and 24 bits this gives "A=PCM,F=48000,W=24,M=stereo,T=quillon-render " and
        // the version; a float output adds " float".
        std::snprintf(line, sizeof line, "A=PCM,F=%d,W=%d,M=stereo,T=quillon-render %s%s\r\n",
                      sampleRate, bits, QUILLON_VERSION, isFloat ? " float" : "");
        history += line;
        // A history too long to take the line keeps what it had.
        if (history.size() < sizeof bext.coding_history) {
            // The strict size test above leaves at least one zero byte after the text, and
            // clearing the whole array first removes any remains of the old history.
            std::memset(bext.coding_history, 0, sizeof bext.coding_history);
            std::memcpy(bext.coding_history, history.data(), history.size());
            bext.coding_history_size = static_cast<std::uint32_t>(history.size());
        }
    }
    return kept;
}

void writeTexts(SNDFILE* file, const Metadata& metadata) {
    for (const auto& text : metadata.texts) sf_set_string(file, text.first, text.second.c_str());
}

std::string describeMetadata(const Metadata& input, const Metadata& kept, const std::string& title,
                             bool dropped) {
    const std::vector<std::string> all = parts(input);
    // Each non-empty result starts with ", " because it is meant to be appended to a line that
    // already has text.
    if (all.empty()) return "";
    // Here `kept` is not consulted: everything the input had counts as left out.
    if (dropped) return ", metadata not kept (--no-metadata): " + joined(all);
    const std::vector<std::string> held = parts(kept);
    std::vector<std::string> lost;
    for (const std::string& part : all)
        if (std::find(held.begin(), held.end(), part) == held.end()) lost.push_back(part);
    std::string text;
    if (!held.empty()) text += ", kept " + joined(held);
    // With title kept and bext lost for FLAC, the whole text is ", kept title; FLAC cannot hold
    // bext". With nothing kept, it is ", FLAC cannot hold bext".
    if (!lost.empty())
        text += (held.empty() ? ", " : "; ") + title + " cannot hold " + joined(lost);
    return text;
}

}  // namespace quillon::render
