// libsndfile's MP3 interface, declared here because the libsndfile of older systems (before
// 1.1.0) has none in its header: the values are libsndfile's binary interface, checked
// against the header where it has them. Whether the library at hand supports MP3 is asked
// at run time (sndfileHasMpeg in input.h).
#pragma once

#include <sndfile.h>

namespace quillon::render {

inline constexpr int sfFormatMpeg = 0x230000;        // SF_FORMAT_MPEG
inline constexpr int sfFormatMpegLayerIII = 0x0082;  // SF_FORMAT_MPEG_LAYER_III
inline constexpr int sfcSetBitrateMode = 0x1305;     // SFC_SET_BITRATE_MODE
inline constexpr int sfBitrateModeConstant = 0;      // SF_BITRATE_MODE_CONSTANT

#if QUILLON_SNDFILE_HAS_MPEG
static_assert(sfFormatMpeg == SF_FORMAT_MPEG && sfFormatMpegLayerIII == SF_FORMAT_MPEG_LAYER_III &&
              sfcSetBitrateMode == SFC_SET_BITRATE_MODE &&
              sfBitrateModeConstant == SF_BITRATE_MODE_CONSTANT);
#endif

}  // namespace quillon::render
