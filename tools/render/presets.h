// Quillon's factory bank in the renderer: --list-presets prints it, --preset loads a
// preset's state (by its name in any case, or its number in the listing) before any --param.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quillon::render {

// The 40-byte state of the bank's preset called or numbered `name`; throws
// RenderError(exitUsage), naming the presets there are, when none is.
std::vector<unsigned char> presetState(const std::string& name);

// The bank, one preset a line (number, name, purpose) and a last line on the rate it was
// voiced at, or as a JSON array of records with the name, the purpose, that rate and the
// values by parameter name.
void printPresets(std::FILE* out, bool json);

}  // namespace quillon::render
