// What an input carries besides its samples, read through libsndfile's interfaces, and
// what each output type keeps of it: the broadcast extension (bext), the texts (a WAV's
// LIST INFO, FLAC, Vorbis and Opus comments, MP3 tags, as libsndfile's strings), cue
// points and loops. The render changes neither the rate nor the timing, so positions and
// the time reference are kept as they are.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon::render {

// A broadcast extension with room for the longest coding history libsndfile keeps.
typedef SF_BROADCAST_INFO_VAR(16384) BroadcastInfo;

struct Metadata {
    std::optional<BroadcastInfo> bext;
    std::vector<std::pair<int, std::string>> texts;  // libsndfile's SF_STR_* type and the text
    std::vector<SF_CUE_POINT> cues;
    std::optional<SF_INSTRUMENT> instrument;  // a sampler's loops and base note

    bool empty() const noexcept { return !bext && texts.empty() && cues.empty() && !instrument; }
};

// All of it that libsndfile found in an open file.
Metadata readMetadata(SNDFILE* file);

// What an output type ("wav", "flac", ...) can hold.
struct MetadataHolds {
    bool bext = false;
    bool cues = false;
    bool instrument = false;
    std::vector<int> texts;  // the SF_STR_* types it keeps
};
MetadataHolds metadataHeldBy(const std::string& type);

// The part of `input` an output holds, with a line of coding history for this render
// added to a broadcast extension. The extension's loudness fields described the input,
// not the output: they are cleared, and the extension is written as version 1, which
// has none.
Metadata keptMetadata(const Metadata& input, const MetadataHolds& holds, int sampleRate, int bits,
                      bool isFloat);

// Sets the texts on a file libsndfile writes (before its first frame).
void writeTexts(SNDFILE* file, const Metadata& metadata);

// For the summary: ", kept bext, title, 2 cue points; FLAC cannot hold bext, 2 cue points",
// or, when metadata is not kept at all, what was left out; "" when the input had none.
std::string describeMetadata(const Metadata& input, const Metadata& kept, const std::string& title,
                             bool dropped);

}  // namespace quillon::render
