// A folder of a test's own under /tmp, made empty and removed with all it holds when the
// test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace quillon::test {

class ScratchFolder {
public:
    // /tmp/<prefix>-XXXXXX; an empty path when it cannot be made.
    explicit ScratchFolder(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace quillon::test
