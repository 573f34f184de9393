// How the renderer fails: one line of text and sox's exit codes (and 130 for an
// interrupt). Thrown inside the
// tool only, caught once in main.
#pragma once

#include <stdexcept>
#include <string>

namespace quillon::render {

enum ExitCode : int {
    exitSuccess = 0,
    exitUsage = 1,          // the command line is wrong
    exitProcessing = 2,     // a file or the plug-in failed
    exitInterrupted = 130,  // SIGINT or SIGTERM, as shells report a SIGINT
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

}  // namespace quillon::render
