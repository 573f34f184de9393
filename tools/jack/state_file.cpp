// Reading and writing state files.
#include "tools/jack/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quillon::jack {

namespace {

// Far more than any preset file of this plug-in: a larger file is none.
constexpr std::size_t largestStateFile = 1 << 16;

}  // namespace

bool readStateAt(const std::string& path, StateSettings& content, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // One byte beyond the limit tells a file of exactly 65536 bytes, which is accepted, from a
    // longer one, without reading the rest of it.
    std::vector<unsigned char> bytes(largestStateFile + 1);
    std::size_t size = 0;
    ssize_t got = 0;
    while (size < bytes.size() && (got = read(fd, bytes.data() + size, bytes.size() - size)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        size += static_cast<std::size_t>(got);
    }
    // Taken before close, which may change errno. Here got is negative only after a real error: an
    // interrupted read was tried again, and end of file leaves 0.
    const int readError = got < 0 ? errno : 0;
    close(fd);
    if (readError != 0) {
        error = std::strerror(readError);
        return false;
    }
    if (size > largestStateFile) {
        error = "far too large for a state or a preset of Quillon's";
        return false;
    }
    return readStateSettings(bytes.data(), size, content, error);
}

bool writeStateAt(const std::string& path, const unsigned char* state, std::string& error) {
    // Without a slash, rfind gives npos and slash + 1 wraps to 0, so the whole path is the name
    // and the folder part is empty.
    const std::size_t slash = path.rfind('/');
    if (path.empty() || slash + 1 == path.size()) {
        error = "not a file name";
        return false;
    }
    // "songs/a.state" gives "songs/.a.state.XXXXXX": in the same folder, since rename cannot cross
    // file systems. mkostemp puts the real name into pattern, which rename and unlink use below.
    std::string pattern = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkostemp makes the file private: give it the mode the file it replaces has, else a
    // new file's.
    struct stat old;
    mode_t mode = 0;
    if (stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once; 022 gives mode
        // 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::size_t done = 0;
    // From here failed holds the first error, and each later step but the close is skipped once it
    // is set.
    int failed = fchmod(fd, mode) == 0 ? 0 : errno;
    while (failed == 0 && done < stateSize) {
        const ssize_t put = write(fd, state + done, stateSize - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) failed = errno;
        if (put > 0) done += static_cast<std::size_t>(put);
    }
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (failed == 0 && fsync(fd) != 0) failed = errno;
    if (close(fd) != 0 && failed == 0) failed = errno;
    if (failed == 0 && std::rename(pattern.c_str(), path.c_str()) != 0) failed = errno;
    if (failed != 0) {
        unlink(pattern.c_str());
        error = std::strerror(failed);
        return false;
    }
    return true;
}

}  // namespace quillon::jack
