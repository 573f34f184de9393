// Output targets. Symlinks are followed by hand so that a dangling link still names the
// file to create; a FIFO or device is opened without O_TRUNC or O_CREAT, so nothing is
// ever created in place of it.
#include "tools/render/output_sink.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/render/error.h"

namespace quillon::render {

namespace {

// As the kernel allows.
constexpr int maxLinkHops = 40;

// The slash stays on the result so that a link's text can be appended directly: "out/a" gives
// "out/", and "a" gives "", which keeps a relative name relative.
std::string dirOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Follows one link per turn. lstat looks at the link itself, so a name that does not exist ends
// the loop and is returned as it stands.
std::string followLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        // Some file systems report a link's size as 0; 255 bytes are allowed for then. readlink
        // adds no terminating zero, so the string is built from the returned length.
        std::vector<char> text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t size = readlink(current.c_str(), text.data(), text.size() - 1);
        if (size < 0) return current;
        const std::string link(text.data(), static_cast<std::size_t>(size));
        // A relative link counts from the folder that holds it: "out/a" pointing to "../b" becomes
        // "out/../b".
        current = link.front() == '/' ? link : dirOf(current) + link;
    }
    processingError("cannot write " + path + ": too many levels of symbolic links");
}

// Reports failure as open() does, with -1 and errno set, so the constructor handles both the same
// way.
int connectSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit together with its terminating zero.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close() may overwrite errno, and the caller needs the reason connect() failed.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

SinkTarget probeSink(const std::string& path) {
    SinkTarget target;
    target.name = path;
    struct stat info;
    if (path == "-") {
        target.name = "standard output";
        target.path = path;
        if (isatty(STDOUT_FILENO) != 0)
            usageError("standard output is a terminal; redirect it or give -o FILE");
        if (fstat(STDOUT_FILENO, &info) != 0) usageError("standard output is closed");
        // Standard output redirected to a regular file counts as a device: the descriptor is
        // already open, so no temporary file can be renamed over it.
        target.kind = S_ISREG(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)
                          ? SinkKind::device
                          : SinkKind::stream;
        return target;
    }
    target.path = followLinks(path);
    // A failed stat is taken as a new name; the kind keeps its default, file.
    if (stat(target.path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        checkFolderWritable(target.path, path);  // a new file, or one to be replaced
        return target;
    }
    if (S_ISDIR(info.st_mode)) usageError(path + " is a folder; give a file name");
    if (S_ISBLK(info.st_mode)) usageError(path + " is a block device; it is not written");
    target.kind = S_ISCHR(info.st_mode) ? SinkKind::device : SinkKind::stream;
    return target;
}

OutputSink::OutputSink(const SinkTarget& target, bool overwrite) : target_(target) {
    if (target.path == "-") {
        // Standard output is only borrowed: ownsFd_ stays false, so neither commit() nor the
        // destructor closes it.
        fd_ = STDOUT_FILENO;
        return;
    }
    if (target.kind == SinkKind::file) {
        file_ = std::make_unique<AtomicFile>(target.path, overwrite);
        fd_ = file_->fd();
        if (!file_->note().empty()) notes_.push_back(file_->note());
        return;
    }
    struct stat info;
    // A socket cannot be opened with open(), and SinkKind::stream covers FIFOs too, so the file
    // type is looked up again.
    const bool socket = stat(target.path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
    // A FIFO's open waits for its reader; a stop signal ends the wait with EINTR.
    fd_ = socket ? connectSocket(target.path)
                 : open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        if (error == EINTR) interrupted();
        processingError("cannot write " + target.name + ": " + std::strerror(error));
    }
    ownsFd_ = true;
}

OutputSink::~OutputSink() {
    if (ownsFd_ && fd_ >= 0) close(fd_);
}

void OutputSink::write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // The kernel may take fewer bytes than offered: if 4096 of 10000 are accepted, the next
        // turn offers the remaining 5904.
        const ssize_t done = ::write(fd_, bytes, size);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) writeError(target_.name, errno);
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
}

void OutputSink::startWriteback() noexcept {
    if (file_) file_->startWriteback();
}

void OutputSink::commit() {
    if (file_) {
        file_->commit();
        fd_ = -1;
        return;
    }
    if (!ownsFd_) return;
    // The members are cleared before closing, so when writeError throws, the destructor does not
    // close the same descriptor number a second time.
    const int fd = fd_;
    fd_ = -1;
    ownsFd_ = false;
    if (close(fd) != 0) writeError(target_.name, errno);
}

}  // namespace quillon::render
