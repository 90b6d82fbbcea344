// The system interface on POSIX (Linux).
#include "platform/sys/system.h"
#include "platform/sys/system_calls.h"
#include "platform/sys/system_calls_posix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "the file layer needs 64-bit offsets");

namespace lumetra::platform::sys {

namespace posix {
Calls now;
} // namespace posix

using posix::call;
using posix::fcntlCall;
using posix::ioctlCall;
using posix::mremapCall;
using posix::now;
using posix::openatCall;

// The system's declarations carry attributes (nonnull, access) that a pointer's type drops.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

const std::vector<calls::Entry>& calls::entries() {
    static const std::vector<Entry> table = {
#define LUMETRA_ENTRY(name, real)                                                                  \
    {#name, reinterpret_cast<Function>(&real), [](Function f) {                                    \
         now.name.store(reinterpret_cast<decltype(&real)>(f), std::memory_order_relaxed);          \
     }},
        LUMETRA_POSIX_CALLS(LUMETRA_ENTRY)
#undef LUMETRA_ENTRY
    };
    return table;
}

#pragma GCC diagnostic pop

namespace {

// The result of once(), made again for as long as a signal interrupts it (-1 with EINTR).
template <class Once> auto retrying(Once once) {
    for (;;) {
        const auto result = once();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// Opens name in the folder dir, again when a signal interrupts the open.
int openIn(int dir, const char* name, int flags, mode_t mode = 0) {
    return retrying([&] { return call(now.openat)(dir, name, flags, mode); });
}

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
    if (S_ISFIFO(st.st_mode))
        info.special = Special::Fifo;
    else if (S_ISSOCK(st.st_mode))
        info.special = Special::Socket;
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        info.special = Special::Device;
}

Handle opened(int fd) {
    return fd < 0 ? kNoHandle : Handle{fd};
}

// Fails the open of fd with the error, closing it.
Handle refuse(int fd, int error) {
    call(now.close)(fd);
    errno = error;
    return kNoHandle;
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

// The most links followed for one name, as the system's own limit for a path.
constexpr int kMaxLinks = 40;

// A path as the system takes it: the path itself when it is short enough, else a descriptor of
// its folder, opened a part at a time, and the name within it. A folder on the way that cannot
// be opened leaves the descriptor invalid (with errno), so the call made with it fails the same.
class At {
public:
    explicit At(const std::string& path) {
        if (path.size() < PATH_MAX) {
            name_ = path;
            return;
        }
        const std::size_t last = path.rfind('/');
        if (last == std::string::npos) {
            name_ = path; // one name, too long: the call says so
            return;
        }
        std::size_t slash = last;
        while (slash != 0 && path[slash - 1] == '/')
            --slash; // "a//b": the folder is "a"
        // A path that ends with its separator names the folder itself.
        name_ = last + 1 < path.size() ? path.substr(last + 1) : std::string(1, '.');
        std::size_t from = 0;
        if (path.front() == '/') {
            dir_ = openIn(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            from = 1;
            if (dir_ < 0) {
                error_ = errno;
                return;
            }
        }
        // Parts of the folder's path, each as long as the system takes, cut at a separator.
        while (from < slash && (dir_ >= 0 || from == 0)) {
            std::size_t end = slash;
            if (end - from >= PATH_MAX) {
                end = path.rfind('/', from + PATH_MAX - 1);
                if (end == std::string::npos || end <= from)
                    end = from + PATH_MAX; // one name too long: the open says so
            }
            const std::string part = path.substr(from, end - from);
            const int next = openIn(dir(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int error = errno;
            if (dir_ >= 0)
                call(now.close)(dir_);
            dir_ = next;
            errno = error;
            if (next < 0) {
                error_ = error;
                return;
            }
            from = end + 1;
        }
    }
    ~At() {
        if (dir_ >= 0)
            call(now.close)(dir_);
    }
    At(const At&) = delete;
    At& operator=(const At&) = delete;

    // False, with the error of the folder that could not be opened in errno, when there is no
    // folder to work in.
    bool usable() const {
        if (error_ != 0)
            errno = error_;
        return error_ == 0;
    }
    // AT_FDCWD for a short path.
    int dir() const { return dir_ >= 0 ? dir_ : AT_FDCWD; }
    const char* name() const { return name_.c_str(); }

private:
    int dir_ = -1;
    int error_ = 0;
    std::string name_;
};

int openAt(const std::string& path, int flags, mode_t mode = 0) {
    const At at(path);
    if (!at.usable())
        return -1;
    return openIn(at.dir(), at.name(), flags, mode);
}

bool statAt(const std::string& path, struct stat& st, int flags = 0) {
    const At at(path);
    return at.usable() && call(now.fstatat)(at.dir(), at.name(), &st, flags) == 0;
}

// The folder part of path, as the system resolves it: "." for a bare name, "/" for the root.
std::string folderPart(const std::string& path) {
    std::size_t end = path.rfind('/');
    if (end == std::string::npos)
        return ".";
    while (end > 0 && path[end - 1] == '/')
        --end;
    return end == 0 ? std::string("/") : path.substr(0, end);
}

// Whether the name at path, as st describes it (not followed), is another user's in a shared
// folder (see othersNameInSharedFolder()).
bool othersInSharedFolder(const std::string& path, const struct stat& name) {
    if (name.st_uid == ::geteuid())
        return false;
    struct stat folder;
    if (!statAt(folderPart(path), folder))
        return false; // no folder to look at: the open that follows fails
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH));
    return shared && name.st_uid != folder.st_uid;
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

int lastError() {
    return errno;
}

int ioCodeOf(int systemError) {
    switch (systemError) {
    case ENOENT:
        return kIoFileNotFound;
    case ENAMETOOLONG:
    case ENOTDIR: // a path through a regular file
    case ELOOP:
        return kIoInvalidFilename;
    case EMFILE:
    case ENFILE:
        return kIoTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: // a folder cannot be opened as a file: access to it as one is denied
    case ENXIO:  // a FIFO or socket with no one at the other end, a device without its driver
        return kIoAccessDenied;
    case ENOSPC:
    case EFBIG: // a write past the file size limit, with SIGXFSZ ignored
    case EDQUOT:
        return kIoDiskFull;
    default:
        return 0;
    }
}

bool isNameTaken(int systemError) {
    return systemError == EEXIST;
}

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

bool othersNameInSharedFolder(const std::string& path) {
    struct stat st;
    return statAt(path, st, AT_SYMLINK_NOFOLLOW) && othersInSharedFolder(path, st);
}

bool finalPath(const std::string& path, std::string& to) {
    std::string at = path;
    to = path;
    for (int followed = 0; followed < kMaxLinks; ++followed) {
        struct stat st;
        if (!statAt(at, st, AT_SYMLINK_NOFOLLOW) || !S_ISLNK(st.st_mode)) {
            to = at;
            return true;
        }
        if (othersInSharedFolder(at, st)) {
            to = at;
            return false;
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const At link(at);
        const ssize_t n = link.usable() ? call(now.readlinkat)(link.dir(), link.name(),
                                                               target.data(), target.size())
                                        : -1;
        if (n <= 0 || static_cast<std::size_t>(n) > target.size())
            return true;
        target.resize(static_cast<std::size_t>(n));
        at = target.front() == '/' ? target : at.substr(0, at.rfind('/') + 1) + target;
    }
    return true; // a loop: the open that follows fails with it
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

namespace {

// The views of mapForReading() that are mapped now, for the SIGBUS handler, which may run at
// any moment. A slot is claimed by its start (1 while it is being filled); it covers addresses
// only while both start and end are set, so its end is set last when it is filled and cleared
// first when it is freed. (An end set before its start would make a claimed slot cover every
// address from 1 to that end for a moment.)
struct MappedView {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
constexpr std::size_t kMaxViews = 16;
MappedView mappedViews[kMaxViews];
struct sigaction busBefore; // what SIGBUS did before the handler came
std::atomic<bool> busCaught{false};
std::uintptr_t pageSize = 4096; // set before the handler is

MappedView* viewAt(std::uintptr_t address) {
    for (MappedView& view : mappedViews) {
        const std::uintptr_t begin = view.begin.load();
        if (begin != 0 && begin <= address && address < view.end.load())
            return &view;
    }
    return nullptr;
}

// A read past the end of a file that was cut while mapped faults: the rest of the view becomes
// zeros, and the read is made again. Any other fault gets what SIGBUS did before.
void onBusError(int signal, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    MappedView* const view = info->si_code > 0 ? viewAt(address) : nullptr;
    if (view == nullptr) {
        const int error = errno;
        ::sigaction(SIGBUS, &busBefore, nullptr);
        if (info->si_code <= 0)
            ::raise(signal); // sent, not a fault: it comes again once this handler returns
        errno = error;
        return; // a fault happens again, now with the action from before
    }
    const int error = errno;
    const std::uintptr_t page = address & ~(pageSize - 1);
    ::mmap(reinterpret_cast<void*>(page), view->end.load() - page, PROT_READ,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    view->cut.store(true);
    errno = error;
}

bool catchBusErrors() {
    if (busCaught.load())
        return true;
    static std::mutex installing;
    const std::lock_guard<std::mutex> hold(installing);
    if (busCaught.load())
        return true;
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &busBefore) != 0)
        return false;
    busCaught.store(true);
    return true;
}

} // namespace

const char* mapForReading(Handle file, std::size_t size) {
    if (size == 0 || !catchBusErrors()) {
        errno = EINVAL;
        return nullptr;
    }
    MappedView* slot = nullptr;
    for (MappedView& view : mappedViews) {
        std::uintptr_t none = 0;
        // Held by a start of 1 until the view is in place, which no address can be.
        if (view.begin.compare_exchange_strong(none, 1)) {
            slot = &view;
            break;
        }
    }
    if (slot == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    void* const view = call(now.mmap)(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor(file), 0);
    if (view == MAP_FAILED) {
        const int error = errno;
        slot->begin.store(0);
        errno = error;
        return nullptr;
    }
    call(now.madvise)(view, size, MADV_SEQUENTIAL);
    const auto begin = reinterpret_cast<std::uintptr_t>(view);
    slot->cut.store(false);
    slot->begin.store(begin);
    slot->end.store(begin + size);
    return static_cast<const char*>(view);
}

bool viewIntact(const char* view) {
    const MappedView* const slot = viewAt(reinterpret_cast<std::uintptr_t>(view));
    return slot == nullptr || !slot->cut.load();
}

void unmap(const char* view, std::size_t size) {
    if (MappedView* const slot = viewAt(reinterpret_cast<std::uintptr_t>(view))) {
        slot->end.store(0); // no longer the handler's, and not free until it is gone
        call(now.munmap)(const_cast<char*>(view), size);
        slot->begin.store(0);
    }
}

std::size_t pageSize() {
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

void* reservePages(std::size_t bytes) {
    void* const block =
        call(now.mmap)(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* growPages(void* block, std::size_t oldBytes, std::size_t bytes) {
    // The page table entries move; no byte is copied.
    void* const moved = call(now.mremap)(block, oldBytes, bytes, MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
}

void releasePages(void* block, std::size_t bytes) {
    call(now.munmap)(block, bytes);
}

void adviseHugePages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    call(now.madvise)(block, bytes, MADV_HUGEPAGE);
#endif
}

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

std::size_t lastSeparator(const std::string& path) {
    return path.rfind('/');
}

namespace {

// The program's first argument as it was started, empty when it cannot be read.
std::string firstArgument() {
    std::string argument;
    if (FILE* line = std::fopen("/proc/self/cmdline", "re")) {
        for (int c; (c = std::fgetc(line)) != EOF && c != '\0';)
            argument += static_cast<char>(c);
        std::fclose(line);
    }
    return argument;
}

// Whether path leads to the running program file.
bool isProgramFile(const std::string& path) {
    struct stat running, at;
    return ::stat("/proc/self/exe", &running) == 0 && statAt(path, at) &&
           running.st_dev == at.st_dev && running.st_ino == at.st_ino;
}

// path without its "./" parts.
std::string withoutDots(const std::string& path) {
    std::string clean;
    clean.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 3, "/./") == 0)
            ++i; // the "/." goes, the "/" after it stays
        else
            clean += path[i];
    }
    return clean;
}

} // namespace

std::string programFile() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n > 0 && static_cast<std::size_t>(n) < path.size()) {
        path.resize(static_cast<std::size_t>(n));
        return path;
    }
    // The system names no program file deeper than PATH_MAX: the path it was started by, when
    // that leads to the same file, from the working folder (which may be that deep) or the
    // folders of PATH.
    const std::string argument = firstArgument();
    if (argument.empty())
        return {};
    std::vector<std::string> candidates;
    if (argument.front() == '/') {
        candidates.push_back(argument);
    } else if (argument.find('/') != std::string::npos) {
        if (char* const current = ::getcwd(nullptr, 0)) {
            candidates.push_back(std::string(current) + "/" + argument);
            std::free(current);
        }
    } else if (const char* const folders = std::getenv("PATH")) {
        const std::string list = folders;
        for (std::size_t from = 0; from <= list.size();) {
            const std::size_t end = std::min(list.find(':', from), list.size());
            if (end > from && list[from] == '/')
                candidates.push_back(list.substr(from, end - from) + "/" + argument);
            from = end + 1;
        }
    }
    for (const std::string& candidate : candidates)
        if (isProgramFile(candidate))
            return withoutDots(candidate);
    return {};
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
