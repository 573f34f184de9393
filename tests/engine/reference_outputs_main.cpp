// quillon-reference-outputs: the stored reference outputs in tests/data/reference.
//   quillon-reference-outputs <folder>           prints each run's digest beside the stored one
//   quillon-reference-outputs --write <folder>   rewrites <name>.raw and digests.txt
// Writing is for a deliberate change of the engine's output only, and only an x86-64
// build with glibc writes: every other build must reproduce what that one stored.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "engine/lane_sets.h"
#include "tests/engine/reference_outputs.h"

namespace ro = quillon::reference_outputs;

namespace {

// Pads to 16 digits, so 255 gives 00000000000000ff; the fixed width lets main compare digests as
// plain text. The 17th char holds the closing zero.
std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a write that fails only then also shows in the
    // state returned below.
    file.close();
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    const bool write = argc == 3 && std::strcmp(argv[1], "--write") == 0;
    // A single argument starting with a dash is refused, so --write without a folder prints the
    // usage instead of being taken as a folder name.
    if (!(argc == 2 && argv[1][0] != '-') && !write) {
        std::fprintf(stderr, "usage: %s [--write] <folder>\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[argc - 1];
#if !(defined(__x86_64__) && defined(__GLIBC__))
    if (write) {
        std::fprintf(
            stderr,
            "the stored outputs come from an x86-64 build with glibc; this one only compares\n");
        return 1;
    }
#endif
    std::map<std::string, std::string> stored;
    {
        // If the file cannot be opened the map stays empty and each run counts as not stored.
        // Write mode reads it too, so its report compares against the digests about to be
        // replaced.
        std::ifstream file(folder + "/digests.txt");
        std::string name, frames, digest;
        while (file >> name >> frames >> digest) stored[name] = digest;
    }
    std::string digests;
    int changed = 0;
    for (const ro::Case& c : ro::cases()) {
        const ro::Output out = ro::render(c);
        // The digest covers all the rendered bytes, whereas the .raw file gets only what
        // storedPart returns.
        const std::string digest = hex(ro::digest(out.bytes));
        const auto found = stored.find(c.name);
        const bool same = found != stored.end() && found->second == digest;
        changed += same ? 0 : 1;
        std::printf("%-26s %6d frames  %s  %s\n", c.name, c.frames, digest.c_str(),
                    same                    ? "as stored"
                    : found == stored.end() ? "not stored"
                                            : "DIFFERS from stored");
        // Same three fields, separated by whitespace, that the loop above reads back, so a case
        // name must not contain spaces.
        digests += std::string(c.name) + " " + std::to_string(c.frames) + " " + digest + "\n";
        if (write && !writeBytes(folder + "/" + c.name + ".raw", ro::storedPart(out))) {
            std::fprintf(stderr, "cannot write %s/%s.raw\n", folder.c_str(), c.name);
            return 2;
        }
    }
    if (write) {
        // Written after the .raw files, so a failure among those leaves the old digests in place.
        if (!writeBytes(folder + "/digests.txt",
                        std::vector<unsigned char>(digests.begin(), digests.end()))) {
            std::fprintf(stderr, "cannot write %s/digests.txt\n", folder.c_str());
            return 2;
        }
        std::printf("wrote %zu runs to %s (%s lanes)\n", ro::cases().size(), folder.c_str(),
                    quillon::laneSetName(quillon::chooseLaneSet()));
        return 0;
    }
    // 3 means at least one run differs or has no stored digest, distinct from 1 for refused
    // arguments and 2 for a failed write.
    return changed == 0 ? 0 : 3;
}
