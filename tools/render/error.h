// How the renderer fails: one line of text and sox's exit codes, with 3 for an input
// that ends early, and the shells' codes for an interrupt and a closed pipe. Thrown
// inside the tool only, caught once in main.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quillon::render {

enum ExitCode : int {
    exitSuccess = 0,
    exitUsage = 1,          // the command line is wrong, or what it asks is refused before work
    exitProcessing = 2,     // an input, the plug-in or a write failed
    exitShort = 3,          // an input ended before its header said (the output holds what came)
    exitInterrupted = 130,  // SIGINT or SIGTERM, as shells report a SIGINT
    exitPipeClosed = 141,   // the reader of the output closed it, as shells report a SIGPIPE
};

class RenderError : public std::runtime_error {
public:
    RenderError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const noexcept { return code_; }

private:
    ExitCode code_;
};

[[noreturn]] inline void usageError(const std::string& message) {
    throw RenderError(exitUsage, message);
}
[[noreturn]] inline void processingError(const std::string& message) {
    throw RenderError(exitProcessing, message);
}
[[noreturn]] inline void interrupted() {
    throw RenderError(exitInterrupted, "interrupted, no output written");
}
// A write to `name` that failed with `error` (an errno): a reader that closed the pipe
// has its own code and words.
[[noreturn]] inline void writeError(const std::string& name, int error) {
    if (error == EPIPE)
        throw RenderError(exitPipeClosed, "cannot write " + name +
                                              ": its reader closed it before the end (the "
                                              "output is incomplete)");
    processingError("cannot write " + name + ": " + std::strerror(error));
}

}  // namespace quillon::render
