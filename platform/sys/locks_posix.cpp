// Save locks on POSIX: lock files private to the user, in a 0700 folder of theirs, named by the
// file's device and inode (a missing file's by its folder's and its name), and removed by their
// last holder.
#include "platform/sys/posix_common.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/file.h>
#include <unistd.h>

namespace lumetra::platform::sys {

namespace {

// The folder of the user's locks (see system.h), made when missing; empty, with errno, when it
// cannot be had. Looked at on every use: a forked child may have become another user.
std::string lockFolder() {
    const uid_t user = ::geteuid();
    struct stat st;
    std::string folder;
    const char* const runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == user && (st.st_mode & 077) == 0) {
        folder = std::string(runtime) + "/lumetra-locks";
    } else {
        const char* const temporary = std::getenv("TMPDIR");
        folder = std::string(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp") +
                 "/lumetra-locks-" + std::to_string(user);
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have made the name first, as a link or a folder of theirs.
    if (::lstat(folder.c_str(), &st) != 0)
        return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != user || (st.st_mode & 077) != 0) {
        errno = EACCES;
        return {};
    }
    return folder;
}

std::string hex(std::uint64_t value) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(value));
    return digits;
}

// The lock files open now, by descriptor: a release removes its name.
std::mutex lockFilesGuard;
std::vector<std::pair<int, std::string>> lockFiles;

std::string lockFileOf(int fd) {
    const std::lock_guard<std::mutex> hold(lockFilesGuard);
    for (const auto& [open, name] : lockFiles)
        if (open == fd)
            return name;
    return {};
}

void forgetLockFile(int fd) {
    const std::lock_guard<std::mutex> hold(lockFilesGuard);
    for (auto it = lockFiles.begin(); it != lockFiles.end(); ++it)
        if (it->first == fd) {
            lockFiles.erase(it);
            return;
        }
}

// Opens (creating it) the lock file of that name in the user's folder of locks.
Handle openLockFile(const std::string& name) {
    const std::string folder = lockFolder();
    if (folder.empty())
        return kNoHandle;
    const std::string path = folder + "/" + name;
    const int fd = openAt(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return kNoHandle;
    struct stat st;
    if (call(now.fstat)(fd, &st) != 0)
        return refuse(fd, errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return refuse(fd, EACCES);
    const std::lock_guard<std::mutex> hold(lockFilesGuard);
    lockFiles.emplace_back(fd, path);
    return Handle{fd};
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

LockTry tryLockFile(Handle& lock) {
    // A few rounds at most: each is a lock file that its holder removed while this one waited.
    for (int round = 0; round < 8; ++round) {
        const int fd = descriptor(lock);
        if (retrying([&] { return call(now.flock)(fd, LOCK_EX | LOCK_NB); }) != 0)
            return errno == EWOULDBLOCK ? LockTry::Held : LockTry::Failed;
        const std::string path = lockFileOf(fd);
        struct stat open, named;
        if (call(now.fstat)(fd, &open) == 0 && statAt(path, named, AT_SYMLINK_NOFOLLOW) &&
            sameFile(open, named))
            return LockTry::Taken;
        // Removed by its last holder: the name's file now, a new one if need be.
        forgetLockFile(fd);
        call(now.close)(fd);
        const std::string name = path.substr(path.rfind('/') + 1);
        lock = openLockFile(name);
        if (lock == kNoHandle)
            return LockTry::Failed;
    }
    return LockTry::Held;
}

void releaseLockFile(Handle lock) {
    const int fd = descriptor(lock);
    const std::string path = lockFileOf(fd);
    forgetLockFile(fd);
    // Removed while it is held, so that whoever opened it meanwhile sees it gone and opens
    // anew; never while another holds it (a lock that was not taken, then let go). Taking it
    // again costs nothing when it is held here already.
    struct stat open, named;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && call(now.fstat)(fd, &open) == 0 &&
        statAt(path, named, AT_SYMLINK_NOFOLLOW) && sameFile(open, named))
        remove(path);
    call(now.close)(fd);
}

} // namespace

Handle openFileLock(const std::string&, const FileInfo& info) {
    return openLockFile("f-" + hex(info.volume) + "-" + hex(info.index));
}

LockTry tryFileLock(Handle& lock) {
    return tryLockFile(lock);
}

void releaseFileLock(Handle lock) {
    releaseLockFile(lock);
}

Handle openNewFileLock(const std::string& folder, const std::string& name) {
    struct stat st;
    if (!statAt(folder, st))
        return kNoHandle;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return kNoHandle;
    }
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a of the name
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return openLockFile("n-" + hex(st.st_dev) + "-" + hex(st.st_ino) + "-" + hex(hash));
}

LockTry tryNewFileLock(Handle& lock) {
    return tryLockFile(lock);
}

void releaseNewFileLock(Handle lock) {
    releaseLockFile(lock);
}

} // namespace lumetra::platform::sys
