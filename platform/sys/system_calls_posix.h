#pragma once

// The POSIX table of calls (system_calls.h) as the files of this system use it: the file layer
// (the files that include posix_common.h) and the serial devices (serial_posix.cpp). For these
// files alone.

#include <atomic>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

namespace lumetra::platform::sys::posix {

// The calls that the system declares with a variable argument list, in the fixed form of
// their entries.
inline int openatCall(int dir, const char* name, int flags, mode_t mode) {
    return ::openat(dir, name, flags, mode);
}
inline int fcntlCall(int fd, int command, int argument) {
    return ::fcntl(fd, command, argument);
}
inline void* mremapCall(void* block, size_t oldSize, size_t size, int flags) {
    return ::mremap(block, oldSize, size, flags);
}
inline int ioctlCall(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}

// The entries of the table: the entry's name, then its real function.
#define LUMETRA_POSIX_CALLS(X)                                                                     \
    X(openat, openatCall)                                                                          \
    X(close, ::close)                                                                              \
    X(read, ::read)                                                                                \
    X(pread, ::pread)                                                                              \
    X(write, ::write)                                                                              \
    X(lseek, ::lseek)                                                                              \
    X(ftruncate, ::ftruncate)                                                                      \
    X(fallocate, ::fallocate)                                                                      \
    X(fsync, ::fsync)                                                                              \
    X(sync_file_range, ::sync_file_range)                                                          \
    X(posix_fadvise, ::posix_fadvise)                                                              \
    X(fstat, ::fstat)                                                                              \
    X(fstatat, ::fstatat)                                                                          \
    X(fcntl, fcntlCall)                                                                            \
    X(poll, ::poll)                                                                                \
    X(readlinkat, ::readlinkat)                                                                    \
    X(faccessat, ::faccessat)                                                                      \
    X(renameat, ::renameat)                                                                        \
    X(unlinkat, ::unlinkat)                                                                        \
    X(fchown, ::fchown)                                                                            \
    X(fchmod, ::fchmod)                                                                            \
    X(flistxattr, ::flistxattr)                                                                    \
    X(fgetxattr, ::fgetxattr)                                                                      \
    X(fsetxattr, ::fsetxattr)                                                                      \
    X(fremovexattr, ::fremovexattr)                                                                \
    X(fdopendir, ::fdopendir)                                                                      \
    X(readdir, ::readdir)                                                                          \
    X(closedir, ::closedir)                                                                        \
    X(flock, ::flock)                                                                              \
    X(mmap, ::mmap)                                                                                \
    X(mremap, mremapCall)                                                                          \
    X(madvise, ::madvise)                                                                          \
    X(munmap, ::munmap)                                                                            \
    X(ioctl, ioctlCall)                                                                            \
    X(tcgetattr, ::tcgetattr)                                                                      \
    X(tcsetattr, ::tcsetattr)                                                                      \
    X(tcflush, ::tcflush)                                                                          \
    X(pipe2, ::pipe2)

// The system's declarations carry attributes (nonnull, access) that a pointer's type drops.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

// What each entry holds now, as its call's own type.
struct Calls {
#define LUMETRA_NOW(name, real) std::atomic<decltype(&real)> name{&real};
    LUMETRA_POSIX_CALLS(LUMETRA_NOW)
#undef LUMETRA_NOW
};

#pragma GCC diagnostic pop

// The table (calls_posix.cpp).
extern Calls now;

// The function an entry holds: the call made through it is the system's or a test's.
template <class F> F call(const std::atomic<F>& entry) {
    return entry.load(std::memory_order_relaxed);
}

} // namespace lumetra::platform::sys::posix
