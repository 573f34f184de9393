// The lines quillon-jack reads on standard input, for scripts: each is answered with lines
// for standard output. An answer that starts with "error: " changed nothing; one that starts
// with "pending: " was handed over but had not reached the engine after engineWait (JACK
// runs no periods): it does at the next period that runs.
//   set PARAM VALUE     a parameter by name (any case) or index to VALUE in 0..1
//   get [PARAM]         the parameters (or one) as --list-params prints them
//   preset NAME|NUMBER  a factory preset
//   save FILE           the state, as --state-out writes it
//   help, quit
#pragma once

#include <chrono>
#include <string>

#include "tools/jack/live.h"

namespace quillon::jack {

// How long a change may take to reach the engine before the answer says it has not: many
// periods of any size JACK runs.
constexpr auto engineWait = std::chrono::seconds(2);

// [main thread] Waits until every batch posted has reached the engine (the process thread
// applies them at its next period); false when engineWait passed first.
bool waitUntilSettled(const Live& live);

// [main thread] Runs one line (without its newline) against the live instance and returns
// the answer, each line closed by a newline; an empty line or a comment ("#...") has none.
// quit is set by "quit".
std::string runCommand(Live& live, const std::string& line, bool& quit);

// The settings of a preset, or a state's ten values, as one batch for Live::post.
void stateChanges(const unsigned char* state, Change* changes);

// What became of changes handed to the process thread.
enum class Handover {
    inEngine,  // applied before a period
    pending,   // posted, not applied after engineWait: they are at the next period that runs
    noRoom,    // not posted: the ring is full (no period ran for a long while)
};

// [main thread] Posts changes[0..count-1] as one batch and waits until they are in the
// engine, or engineWait passed.
Handover handOver(Live& live, const Change* changes, std::size_t count);

}  // namespace quillon::jack
