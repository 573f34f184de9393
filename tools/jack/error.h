// How quillon-jack fails: one line of text and an exit code. Thrown on the main thread only
// (never on a JACK thread), caught once in main.
#pragma once

#include <stdexcept>
#include <string>

namespace quillon::jack {

enum ExitCode : int {
    exitSuccess = 0,     // ended by SIGINT, SIGTERM or "quit", the state written if asked
    exitUsage = 1,       // the command line is wrong, or a file it names is refused
    exitFailure = 2,     // no JACK server, a port that cannot be connected, a file not written
    exitServerGone = 3,  // the JACK server went away (or dropped the client) while running
};

class JackError : public std::runtime_error {
public:
    JackError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const noexcept { return code_; }

private:
    ExitCode code_;
};

[[noreturn]] inline void usageError(const std::string& message) {
    throw JackError(exitUsage, message);
}
[[noreturn]] inline void failure(const std::string& message) {
    throw JackError(exitFailure, message);
}

}  // namespace quillon::jack
