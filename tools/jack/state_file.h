// State files on disk: read (a bare state, a .vstpreset or an .fxp) and written whole (a
// temporary file beside the target, renamed over it, so a reader never sees half a state).
#pragma once

#include <string>

#include "description/command_line.h"

namespace quillon::jack {

// Reads the settings of the file at path. False with error set (naming neither the path nor
// the option: the caller adds them) when it cannot be read or holds no settings.
bool readStateAt(const std::string& path, StateSettings& content, std::string& error);

// Writes the state's bytes to path, replacing what was there; false with error set (the
// reason, from the system) when it could not be written whole. The file keeps the mode of
// the file it replaces, or takes a new file's mode.
bool writeStateAt(const std::string& path, const unsigned char* state, std::string& error);

}  // namespace quillon::jack
