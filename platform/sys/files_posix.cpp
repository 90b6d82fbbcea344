// Files on POSIX: what a path or a descriptor is, opening, reading, writing, syncing and
// replacing files, their owner, mode, ACLs and extended attributes, the names in a folder.
#include "platform/sys/posix_common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace lumetra::platform::sys {

namespace {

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
    if (S_ISFIFO(st.st_mode))
        info.special = Special::Fifo;
    else if (S_ISSOCK(st.st_mode))
        info.special = Special::Socket;
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        info.special = Special::Device;
}

// A descriptor opened with O_NONBLOCK, so that the open of a FIFO could not wait for its other
// end, made blocking again for the reads and writes that follow.
Handle blocking(int fd) {
    if (fd < 0)
        return kNoHandle;
    const int flags = call(now.fcntl)(fd, F_GETFL, 0);
    if (flags < 0 ||
        retrying([&] { return call(now.fcntl)(fd, F_SETFL, flags & ~O_NONBLOCK); }) != 0)
        return refuse(fd, errno);
    return Handle{fd};
}

// The process's umask, read without changing it where the system tells it.
mode_t currentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

bool infoOf(const std::string& path, FileInfo& info) {
    struct stat st;
    info = FileInfo{};
    if (!statAt(path, st))
        return false;
    fill(st, info);
    return true;
}

bool infoOf(Handle file, FileInfo& info) {
    struct stat st;
    info = FileInfo{};
    if (call(now.fstat)(descriptor(file), &st) != 0)
        return false;
    fill(st, info);
    return true;
}

bool mayWrite(const std::string& path) {
    const At at(path);
    return at.usable() && call(now.faccessat)(at.dir(), at.name(), W_OK, 0) == 0;
}

Handle openForReading(const std::string& path) {
    // Non-blocking: the open of a FIFO would wait for a writer, of some devices for a carrier.
    return blocking(openAt(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
}

Handle openForReadingBesideWriter(const std::string& path) {
    return openForReading(path); // every open shares everything here
}

Handle openForWriting(const std::string& path) {
    // A FIFO with no reader fails at once with ENXIO.
    return blocking(openAt(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
}

Handle createNew(const std::string& path) {
    // O_EXCL alone already refuses a link at the name; O_NOFOLLOW says so twice.
    return opened(openAt(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

Handle openOrCreate(const std::string& path) {
    const int fd = openAt(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return kNoHandle;
    struct stat st;
    const bool statted = call(now.fstat)(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode))
        return refuse(fd, statted ? EACCES : errno);
    return blocking(fd);
}

bool close(Handle file) {
    // Linux closes the descriptor even when close() is interrupted: never retry it.
    return call(now.close)(descriptor(file)) == 0 || errno == EINTR;
}

std::int64_t read(Handle file, char* to, std::size_t size) {
    return retrying([&] { return call(now.read)(descriptor(file), to, size); });
}

std::int64_t readAt(Handle file, char* to, std::size_t size, Offset offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = call(now.pread)(descriptor(file), to + done, size - done,
                                            offset + static_cast<off_t>(done));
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
        const ssize_t written = call(now.write)(descriptor(file), from, size);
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
    return call(now.lseek)(descriptor(file), offset, SEEK_SET) == offset;
}

Offset position(Handle file) {
    return call(now.lseek)(descriptor(file), 0, SEEK_CUR);
}

bool truncate(Handle file, Offset size) {
    return retrying([&] { return call(now.ftruncate)(descriptor(file), size); }) == 0;
}

void adviseSequential(Handle file) {
    call(now.posix_fadvise)(descriptor(file), 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool sync(Handle file) {
    if (retrying([&] { return call(now.fsync)(descriptor(file)); }) == 0)
        return true;
    return errno == EINVAL || errno == EROFS; // a device or FIFO, a file system without syncs
}

bool replace(const std::string& from, const std::string& to) {
    const At source(from);
    const At target(to);
    return source.usable() && target.usable() &&
           retrying([&] {
               return call(now.renameat)(source.dir(), source.name(), target.dir(), target.name());
           }) == 0;
}

void startWritingOut(Handle file, Offset offset, Offset size) {
    call(now.sync_file_range)(descriptor(file), offset, size, SYNC_FILE_RANGE_WRITE);
}

bool replacesOpenFiles() {
    return true;
}

bool syncFolder(const std::string& folder) {
    const int fd =
        openAt(folder.empty() ? std::string(".") : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES; // a folder the user may enter but not read: no way to sync it
    const bool synced = sync(Handle{fd});
    const int error = errno;
    call(now.close)(fd);
    errno = error;
    return synced;
}

bool remove(const std::string& path) {
    const At at(path);
    return at.usable() && retrying([&] { return call(now.unlinkat)(at.dir(), at.name(), 0); }) == 0;
}

void copyOwnerAndMode(Handle file, const std::string& like) {
    struct stat st;
    if (!statAt(like, st))
        return;
    // Best effort: only root may give a file away, and a group the user is not in is refused.
    const int fd = descriptor(file);
    retrying([&] { return call(now.fchown)(fd, st.st_uid, st.st_gid); });
    retrying([&] { return call(now.fchmod)(fd, st.st_mode & 07777); });
}

void giveNewFileMode(Handle file) {
    const mode_t mode = 0666 & ~currentUmask();
    retrying([&] { return call(now.fchmod)(descriptor(file), mode); });
}

namespace {

// Reads a list or a value of extended attributes through get(buffer, size) (the call's own
// form: the size needed for size 0, -1 on failure), again while it grows meanwhile.
template <class Get> bool readAttributes(Get get, std::string& bytes) {
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return false;
        bytes.assign(static_cast<std::size_t>(size), '\0');
        if (size == 0)
            return true;
        const ssize_t got = get(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// The names of the open file's extended attributes; a file system without them has none.
bool attributeNames(int fd, std::vector<std::string>& names) {
    names.clear();
    std::string list;
    if (!readAttributes([&](char* to, size_t size) { return call(now.flistxattr)(fd, to, size); },
                        list))
        return errno == ENOTSUP;
    for (std::size_t from = 0; from < list.size();) {
        const std::size_t end = std::min(list.find('\0', from), list.size());
        if (end > from)
            names.push_back(list.substr(from, end - from));
        from = end + 1;
    }
    return true;
}

bool attributeValue(int fd, const std::string& name, std::string& value) {
    return readAttributes(
        [&](char* to, size_t size) { return call(now.fgetxattr)(fd, name.c_str(), to, size); },
        value);
}

bool copyAttributes(int from, int to) {
    std::vector<std::string> kept, given;
    if (!attributeNames(from, kept) || !attributeNames(to, given))
        return false;
    // What the new file got for being new (the folder's default ACL) goes first.
    for (const std::string& name : given)
        if (std::find(kept.begin(), kept.end(), name) == kept.end() &&
            call(now.fremovexattr)(to, name.c_str()) != 0)
            return false;
    for (const std::string& name : kept) {
        std::string value, present;
        if (!attributeValue(from, name, value))
            return false;
        if (call(now.fsetxattr)(to, name.c_str(), value.data(), value.size(), 0) == 0)
            continue;
        // One the user may not set (a security label) is fine when the new file has it already.
        const int error = errno;
        if (!attributeValue(to, name, present) || present != value) {
            errno = error;
            return false;
        }
    }
    return true;
}

} // namespace

bool copyAccess(Handle file, const std::string& like) {
    int from = openAt(like, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (from < 0 && errno == EACCES)
        from = openAt(like, O_WRONLY | O_NONBLOCK | O_CLOEXEC); // a file the user may only write
    if (from < 0)
        return false;
    const int to = descriptor(file);
    bool copied = copyAttributes(from, to);
    // An ACL brings the old file's permission bits: private again until the file is complete.
    copied = copied && retrying([&] { return call(now.fchmod)(to, 0600); }) == 0;
    const int error = errno;
    call(now.close)(from);
    errno = error;
    return copied;
}

bool namesIn(const std::string& folder, std::vector<std::string>& names, std::size_t most) {
    names.clear();
    const int fd = openAt(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const entries = fd < 0 ? nullptr : call(now.fdopendir)(fd);
    if (entries == nullptr) {
        if (fd >= 0)
            call(now.close)(fd);
        return false;
    }
    for (std::size_t seen = 0; seen < most; ++seen) {
        const dirent* const entry = call(now.readdir)(entries);
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    call(now.closedir)(entries);
    return true;
}

bool removeOwnLoneFile(const std::string& path) {
    const At at(path);
    struct stat st;
    if (!at.usable() || call(now.fstatat)(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
        return false;
    return retrying([&] { return call(now.unlinkat)(at.dir(), at.name(), 0); }) == 0;
}

bool reserve(Handle file, Offset size) {
    if (size <= 0)
        return true;
    // The room is the file's, its size stays: nothing past the old end can show after a crash.
    if (retrying([&] {
            return call(now.fallocate)(descriptor(file), FALLOC_FL_KEEP_SIZE, 0, size);
        }) == 0)
        return true;
    return errno == EOPNOTSUPP || errno == ENOSYS; // no reservation here: the write finds out
}

} // namespace lumetra::platform::sys
