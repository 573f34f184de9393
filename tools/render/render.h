// The render loop: frames from a source, through one plug-in instance, into the output,
// a block at a time, so memory stays the same whatever the file's length.
#pragma once

#include "tools/host/vst2_host.h"
#include "tools/render/audio_file.h"
#include "tools/render/block_sizes.h"
#include "tools/render/report.h"

namespace quillon::render {

// SIGINT and SIGTERM stop the loop at the next block; the partial output is removed.
void installStopHandlers();
// Whether SIGINT or SIGTERM has come.
bool stopRequested() noexcept;

// Feeds the whole source through `instance` on the 32-bit or the 64-bit path. A mono
// source feeds both inputs. The instance must be resumed (effMainsChanged on) by the
// caller. Throws RenderError on a read or write failure or when stopped.
RenderSummary renderAudio(Source& source, const host::Instance& instance, OutputFile& output,
                          BlockSizes sizes, bool doublePrecision, Progress& progress);

}  // namespace quillon::render
