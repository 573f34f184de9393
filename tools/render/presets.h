// Quillon's factory bank in the renderer: --list-presets prints it, --preset NAME loads a
// preset's state before any --param.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quillon::render {

// The 40-byte state of the bank's preset called name; throws RenderError(exitUsage), naming
// the presets there are, when no preset has that name.
std::vector<unsigned char> presetState(const std::string& name);

// The bank, one preset a line (number, name, purpose), or as a JSON array of records with
// the name, the purpose and the values by parameter name.
void printPresets(std::FILE* out, bool json);

}  // namespace quillon::render
