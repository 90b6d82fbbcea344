// The system interface on POSIX (Linux).
#include "platform/sys/system.h"

#include <cerrno>
#include <climits>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "the file layer needs 64-bit offsets");

namespace lumetra::platform::sys {

namespace {

int descriptor(Handle file) {
    return static_cast<int>(file);
}

FileType typeOf(mode_t mode) {
    if (S_ISREG(mode))
        return FileType::Regular;
    if (S_ISDIR(mode))
        return FileType::Folder;
    return FileType::Other;
}

void fill(const struct stat& st, FileInfo& info) {
    info.type = typeOf(st.st_mode);
    info.size = st.st_size;
    info.links = st.st_nlink;
    info.volume = st.st_dev;
    info.index = st.st_ino;
    info.ownedByUser = st.st_uid == ::geteuid();
}

Handle opened(int fd) {
    return fd < 0 ? kNoHandle : Handle{fd};
}

// Fails the open of fd with the error, closing it.
Handle refuse(int fd, int error) {
    ::close(fd);
    errno = error;
    return kNoHandle;
}

// A descriptor opened with O_NONBLOCK, so that the open of a FIFO could not wait for its other
// end, made blocking again for the reads and writes that follow.
Handle blocking(int fd) {
    if (fd < 0)
        return kNoHandle;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return refuse(fd, errno);
    return Handle{fd};
}

// The most links followed for one name, as the system's own limit for a path.
constexpr int kMaxLinks = 40;

} // namespace

int lastError() {
    return errno;
}

int ioCodeOf(int systemError) {
    switch (systemError) {
    case ENOENT:
        return 2;
    case ENAMETOOLONG:
    case ENOTDIR: // a path through a regular file
    case ELOOP:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: // a folder cannot be opened as a file: access to it as one is denied
    case ENXIO:  // a FIFO or socket with no one at the other end, a device without its driver
        return 5;
    case ENOSPC:
    case EFBIG: // a write past the file size limit, with SIGXFSZ ignored
    case EDQUOT:
        return 101;
    default:
        return 0;
    }
}

bool infoOf(const std::string& path, FileInfo& info) {
    struct stat st;
    info = FileInfo{};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    fill(st, info);
    return true;
}

bool infoOf(Handle file, FileInfo& info) {
    struct stat st;
    info = FileInfo{};
    if (::fstat(descriptor(file), &st) != 0)
        return false;
    fill(st, info);
    return true;
}

std::string finalPath(const std::string& path) {
    std::string at = path;
    for (int followed = 0; followed < kMaxLinks; ++followed) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) > target.size())
            return path;
        target.resize(static_cast<std::size_t>(n));
        at = target.front() == '/' ? target : at.substr(0, at.rfind('/') + 1) + target;
    }
    return path; // a loop: the open that follows fails with it
}

bool mayWrite(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

Handle openForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return fd < 0 ? kNoHandle : refuse(fd, errno);
    if (S_ISFIFO(st.st_mode)) {
        // A read would wait for a writer that may never come: only a FIFO with bytes waiting
        // (or whose writer has been and gone) is read.
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLIN | POLLHUP)) == 0)
            return refuse(fd, ENXIO);
    }
    return blocking(fd);
}

Handle openForLocking(const std::string& path) {
    return openForReading(path); // a lock shares everything here anyway
}

Handle openForWriting(const std::string& path) {
    // A FIFO with no reader fails at once with ENXIO.
    return blocking(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
}

Handle createNew(const std::string& path) {
    return opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

Handle openOrCreate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return kNoHandle;
    struct stat st;
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode))
        return refuse(fd, statted ? EACCES : errno);
    return blocking(fd);
}

bool close(Handle file) {
    // Linux closes the descriptor even when close() is interrupted: never retry it.
    return ::close(descriptor(file)) == 0 || errno == EINTR;
}

std::int64_t read(Handle file, char* to, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(descriptor(file), to, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

std::int64_t readAt(Handle file, char* to, std::size_t size, Offset offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(descriptor(file), to + done, size - done, offset + static_cast<off_t>(done));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t write(Handle file, const char* from, std::size_t size) {
    for (;;) {
        const ssize_t written = ::write(descriptor(file), from, size);
        if (written > 0 || size == 0)
            return written;
        if (written == 0) {
            errno = ENOSPC; // nothing taken: no room
            return -1;
        }
        if (errno != EINTR)
            return -1;
    }
}

bool seek(Handle file, Offset offset) {
    return ::lseek(descriptor(file), offset, SEEK_SET) == offset;
}

Offset position(Handle file) {
    return ::lseek(descriptor(file), 0, SEEK_CUR);
}

bool truncate(Handle file, Offset size) {
    for (;;) {
        if (::ftruncate(descriptor(file), size) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool flushToDisk(Handle file) {
    return ::fsync(descriptor(file)) == 0;
}

void adviseSequential(Handle file) {
    ::posix_fadvise(descriptor(file), 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool replace(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool remove(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

void copyOwnerAndMode(Handle file, const std::string& like) {
    struct stat st;
    if (::stat(like.c_str(), &st) != 0)
        return;
    // Best effort: only root may give a file away, and a group the user is not in is refused.
    [[maybe_unused]] const int owned = ::fchown(descriptor(file), st.st_uid, st.st_gid);
    [[maybe_unused]] const int moded = ::fchmod(descriptor(file), st.st_mode & 07777);
}

bool lockWhole(Handle file) {
    for (;;) {
        if (::flock(descriptor(file), LOCK_EX) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

std::size_t lastSeparator(const std::string& path) {
    return path.rfind('/');
}

std::string programFile() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::string programFolder() {
    const std::string file = programFile();
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

void prepareProcess() {
    // A write past the file size limit must fail with an error the program reports, not end it.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace lumetra::platform::sys
