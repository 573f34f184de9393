// Temporary-file-and-rename output. The temporary name starts with a dot and the
// target's name, so a crash leaves an obvious leftover, never a truncated target.
#include "tools/render/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/render/error.h"

namespace quillon::render {

bool pathExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

AtomicFile::AtomicFile(const std::string& target, bool overwrite)
    : target_(target), overwrite_(overwrite) {
    if (target.empty()) processingError("empty output name");
    replacing_ = pathExists(target);
    if (!overwrite && replacing_) usageError(target + " exists (add --overwrite to replace it)");
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) processingError(target + " is a directory name, not a file name");
    std::string pattern = dir + "." + name + ".partial-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = mkstemp(buffer.data());
    if (fd_ < 0) {
        const int error = errno;
        processingError("cannot write " + target + ": " + std::strerror(error));
    }
    temporary_ = buffer.data();
    if (replacing_) {
        keepOwnerAndMode();
        return;
    }
    // mkstemp makes the file private; give it the mode a new file would have.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
}

void AtomicFile::keepOwnerAndMode() {
    struct stat old;
    if (stat(target_.c_str(), &old) != 0) return;
    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
    std::string lost;
    if (fchown(fd_, old.st_uid, old.st_gid) != 0) {
        const bool groupKept = fchown(fd_, static_cast<uid_t>(-1), old.st_gid) == 0;
        lost = groupKept ? "its owner (user " + std::to_string(old.st_uid) + ")"
                         : "its owner and group (user " + std::to_string(old.st_uid) + ", group " +
                               std::to_string(old.st_gid) + ")";
    }
    mode_t mode = old.st_mode & 07777;
    if (!lost.empty()) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    fchmod(fd_, mode);
    if (!lost.empty())
        note_ = target_ + " keeps its mode but not " + lost +
                ", which this user may not give a file; it is now this user's";
}

void checkFolderWritable(const std::string& path, const std::string& name) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // Without its slash, so that a file in the folder's place is seen as one.
    const std::string named = slash == std::string::npos ? "."
                              : slash == 0               ? "/"
                                                         : path.substr(0, slash);
    struct stat info;
    if (stat(named.c_str(), &info) != 0)
        usageError("cannot write " + name + ": there is no folder " + folder);
    if (!S_ISDIR(info.st_mode))
        usageError("cannot write " + name + ": " + folder + " is no folder");
    if (access(named.c_str(), W_OK | X_OK) != 0) {
        const int error = errno;
        usageError("cannot write " + name + ": " + std::strerror(error) + " (in " + folder + ")");
    }
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

void AtomicFile::fail(const std::string& what, int error) {
    processingError("cannot " + what + " " + target_ + ": " + std::strerror(error));
}

void AtomicFile::write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd_, bytes, size);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) fail("write", errno);
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
}

void AtomicFile::startWriteback() noexcept {
#if defined(__linux__)
    if (!replacing_) return;
    // Advice only: a failure here shows again, if it matters, at the write or the close.
    sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void AtomicFile::commit() {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) fail("write", errno);
    if (overwrite_) {
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail("write", errno);
    } else {
        // link() refuses an existing name, so a file created meanwhile is kept.
        if (link(temporary_.c_str(), target_.c_str()) != 0) {
            const int error = errno;
            if (error == EEXIST)
                processingError(target_ + " exists (add --overwrite to replace it)");
            // A file system without hard links: check, then rename.
            if (error != EPERM && error != EOPNOTSUPP) fail("write", error);
            if (pathExists(target_))
                processingError(target_ + " exists (add --overwrite to replace it)");
            if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail("write", errno);
        } else {
            unlink(temporary_.c_str());
        }
    }
    committed_ = true;
}

}  // namespace quillon::render
