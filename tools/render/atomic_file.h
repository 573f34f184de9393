// A file that appears under its name only when complete: written to a temporary file
// beside the target and renamed over it at the end; removed if never committed. A file it
// replaces keeps its mode, owner and group where the process may set them.
#pragma once

#include <string>

namespace quillon::render {

class AtomicFile {
public:
    // Creates the temporary file, with the mode, owner and group of the file it will
    // replace. Unless `overwrite`, refuses a target that exists. Throws RenderError.
    AtomicFile(const std::string& target, bool overwrite);
    ~AtomicFile();  // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int fd() const noexcept { return fd_; }
    const std::string& target() const noexcept { return target_; }
    // What of the replaced file's owner and group could not be kept, for the user; or "".
    const std::string& note() const noexcept { return note_; }

    // Writes all of `size` bytes at the current position; throws on failure.
    void write(const void* data, std::size_t size);
    // When the file will replace an existing one, starts writing what is written so far
    // to the disk, without waiting for it. Called as the file grows, it leaves the rename
    // little to do: ext4 flushes a file renamed over another at the rename. A new file is
    // left to the page cache.
    void startWriteback() noexcept;
    // Closes the file and gives it the target's name. Without overwrite, a target that
    // appeared meanwhile is not replaced (and the call throws).
    void commit();

private:
    [[noreturn]] void fail(const std::string& what, int error);
    void keepOwnerAndMode();

    std::string target_;
    std::string temporary_;
    bool overwrite_;
    bool replacing_ = false;  // the target existed when the file was created
    int fd_ = -1;
    bool committed_ = false;
    std::string note_;
};

// Whether a file (or anything else) exists under `path`.
bool pathExists(const std::string& path);

// Refuses, with RenderError(exitUsage), a file `path` that cannot be made where it is to
// go: its folder is missing, is no folder, or may not be written. `name` is the path as
// the user gave it.
void checkFolderWritable(const std::string& path, const std::string& name);

}  // namespace quillon::render
