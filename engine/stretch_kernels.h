// The compressor and the voicing of one stretch, for registers up to Wide: included only
// by the kernels' translation units (stretch_*.cpp), once per instruction set.
#pragma once

#include "engine/compressor_schedule.h"
#include "engine/stretch.h"
#include "engine/voicing.h"

namespace quillon::QUILLON_ISA {

// The voicing runs up to each frame the compressor has finished: between two closes the
// compressor is one chain of dependent operations, and the voicing of finished frames
// fills the processor meanwhile.
template <class Wide>
QUILLON_ALWAYS_INLINE void shapeStretch(const Stretch& stretch) {
    EngineState& s = stretch.state;
    StretchScratch& sc = stretch.scratch;
    const BlockValues& b = stretch.block;
    const CompressorWidths compressor(b, s.bandGain);
    const VoicingConstants<Wide> voicing = voicingConstants<Wide>(b);
    int step = 0;
    const auto voiceUpTo = [&](int final) {
        if (final > step)
            voiceSteps(s, sc.voicing, sc.sample, stretch.frames, step, final, b, voicing);
    };
    compressFrames<Wide>(s, sc.compressor, sc.sample, sc.speed, stretch.frames, b.stageCount,
                         compressor, voiceUpTo);
    voiceUpTo(voicingSteps(stretch.frames, b));
}

}  // namespace quillon::QUILLON_ISA
