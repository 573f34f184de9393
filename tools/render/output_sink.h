// Where an output's bytes go. A regular file (or one reached through symlinks) is written
// to a temporary file beside it and renamed when complete; a FIFO, a character device, a
// socket or standard output is written into directly and never replaced.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/render/atomic_file.h"

namespace quillon::render {

// What an output path names, found without opening it.
enum class SinkKind {
    file,    // a regular file or a new name: temporary file and rename
    stream,  // a FIFO, a socket, or standard output on a pipe: no seeking, written in order
    device,  // a character device, or standard output on a file: written in place
};

struct SinkTarget {
    SinkKind kind = SinkKind::file;
    std::string path;  // with symlinks followed; "-" for standard output
    std::string name;  // as the user gave it, for messages
};

// Follows symlinks and looks at what is there. "-" is standard output. Throws
// RenderError(exitUsage) for a folder, a block device, a terminal, or a new file whose
// folder is missing or may not be written.
SinkTarget probeSink(const std::string& path);

class OutputSink {
public:
    // Opens the target (a FIFO waits here for its reader). Unless `overwrite`, refuses a
    // regular file that exists. Throws RenderError(exitProcessing).
    OutputSink(const SinkTarget& target, bool overwrite);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    int fd() const noexcept { return fd_; }
    // What the user should know about where the output went.
    const std::vector<std::string>& notes() const noexcept { return notes_; }
    const std::string& name() const noexcept { return target_.name; }
    SinkKind kind() const noexcept { return target_.kind; }

    // Writes all of `size` bytes; throws on failure.
    void write(const void* data, std::size_t size);
    void startWriteback() noexcept;
    // A regular file gets its name; a direct target is closed, and a failure to close
    // (a late write error) throws.
    void commit();

private:
    SinkTarget target_;
    std::unique_ptr<AtomicFile> file_;
    int fd_ = -1;
    bool ownsFd_ = false;
    std::vector<std::string> notes_;
};

}  // namespace quillon::render
