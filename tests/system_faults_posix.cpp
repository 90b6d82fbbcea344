// The fakes of the POSIX calls: each asks the plan, fails with errno or makes the real call.
#include "system_faults.h"

#include "platform/sys/system_calls.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace lumetra::test {

namespace calls = platform::sys::calls;

// Stands between code that reaches the POSIX calls through the table of system calls and the calls
// themselves, so that a chosen one can fail. faults::install() puts the functions of the unnamed
// namespace into the table. A call made through it then arrives here, is counted by
// faults::decide() or faults::decideWrite() under its kind, and either returns its error value
// with errno set or goes on to the function that calls::real() gives. systemCode() supplies the
// errno value, and 0 for a value outside the enum.
int systemCode(Failure failure) {
    switch (failure) {
    case Failure::NoRoom:
        return ENOSPC;
    case Failure::IoError:
        return EIO;
    case Failure::Interrupted:
        return EINTR;
    case Failure::TooManyFiles:
        return EMFILE;
    case Failure::AccessDenied:
        return EACCES;
    case Failure::NotFound:
        return ENOENT;
    case Failure::NameTooLong:
        return ENAMETOOLONG;
    case Failure::NoMemory:
        return ENOMEM;
    }
    return 0;
}

// Fakes that never throw, as the calls they stand for (a lock that cannot be taken ends the
// suite).
namespace {

using OpenAt = int(int, const char*, int, mode_t);
using MRemap = void*(void*, size_t, size_t, int);

// -1 with the failure's code.
int failed(Failure failure) {
    // Set right before returning, since another system call in between could overwrite errno.
    errno = systemCode(failure);
    return -1;
}

// The system declares openat() with a variable argument list, while this fake has four fixed
// parameters; mode is passed on even where flags create no file.
int openat(int dir, const char* name, int flags, mode_t mode) noexcept {
    if (const auto failure = faults::decide(Call::Open))
        return failed(*failure);
    return calls::real<OpenAt>("openat")(dir, name, flags, mode);
}

ssize_t read(int fd, void* to, size_t size) noexcept {
    // read() and pread() share one count: with nth 2, a read() followed by a pread() fails in the
    // pread().
    if (const auto failure = faults::decide(Call::Read))
        return failed(*failure);
    return calls::real<decltype(::read)>("read")(fd, to, size);
}

ssize_t pread(int fd, void* to, size_t size, off_t offset) noexcept {
    if (const auto failure = faults::decide(Call::Read))
        return failed(*failure);
    return calls::real<decltype(::pread)>("pread")(fd, to, size, offset);
}

ssize_t write(int fd, const void* from, size_t size) noexcept {
    // A seek by 0 from the current position tells where the write starts without moving it. A
    // descriptor that cannot seek, such as a pipe, gives -1, and the place is then taken as 0.
    const off_t place = ::lseek(fd, 0, SEEK_CUR);
    // size goes in by reference and may come back smaller, which makes the real write a short one.
    // Under a file limit of 100 bytes, 20 bytes at place 90 become 10, and the caller sees 10
    // returned.
    if (const auto failure = faults::decideWrite(place < 0 ? 0 : place, size))
        return failed(*failure);
    return calls::real<decltype(::write)>("write")(fd, from, size);
}

int close(int fd) noexcept {
    // The plan is asked first, but its failure is reported last: the descriptor is closed either
    // way, so none leaks, and errno is set after the real close(), which could otherwise replace
    // it.
    const auto failure = faults::decide(Call::Close);
    const int closed = calls::real<decltype(::close)>("close")(fd);
    return failure ? failed(*failure) : closed;
}

int ftruncate(int fd, off_t size) noexcept {
    if (const auto failure = faults::decide(Call::Resize))
        return failed(*failure);
    return calls::real<decltype(::ftruncate)>("ftruncate")(fd, size);
}

// Reports through -1 and errno, unlike posix_fallocate(), which returns the error number. It
// counts together with ftruncate().
int fallocate(int fd, int mode, off_t offset, off_t size) noexcept {
    if (const auto failure = faults::decide(Call::Resize))
        return failed(*failure);
    return calls::real<decltype(::fallocate)>("fallocate")(fd, mode, offset, size);
}

int fsync(int fd) noexcept {
    if (const auto failure = faults::decide(Call::Sync))
        return failed(*failure);
    return calls::real<decltype(::fsync)>("fsync")(fd);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) noexcept {
    if (const auto failure = faults::decide(Call::Attributes))
        return failed(*failure);
    return calls::real<decltype(::fsetxattr)>("fsetxattr")(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name) noexcept {
    if (const auto failure = faults::decide(Call::Attributes))
        return failed(*failure);
    return calls::real<decltype(::fremovexattr)>("fremovexattr")(fd, name);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    if (const auto failure = faults::decide(Call::Rename))
        return failed(*failure);
    return calls::real<decltype(::renameat)>("renameat")(fromDir, from, toDir, to);
}

// operation is not looked at, so releasing a lock with LOCK_UN counts as a Lock call just as
// taking one does.
int flock(int fd, int operation) noexcept {
    if (const auto failure = faults::decide(Call::Lock))
        return failed(*failure);
    return calls::real<decltype(::flock)>("flock")(fd, operation);
}

void* mmap(void* at, size_t size, int protection, int flags, int fd, off_t offset) noexcept {
    // One system call serves two kinds: anonymous memory counts as Pages, a mapped file as Map, so
    // a suite can fail one and leave the other working.
    if (const auto failure = faults::decide((flags & MAP_ANONYMOUS) ? Call::Pages : Call::Map)) {
        errno = systemCode(*failure);
        return MAP_FAILED;
    }
    return calls::real<decltype(::mmap)>("mmap")(at, size, protection, flags, fd, offset);
}

void* mremap(void* block, size_t oldSize, size_t size, int flags) noexcept {
    if (const auto failure = faults::decide(Call::Pages)) {
        errno = systemCode(*failure);
        // Failure is MAP_FAILED here, not null. The real call was not made, so the old block stays
        // mapped at its old size.
        return MAP_FAILED;
    }
    return calls::real<MRemap>("mremap")(block, oldSize, size, flags);
}

} // namespace

// The type given to put() makes the compiler check a fake's signature against the system's.
// openat() and mremap() use the aliases above, as their system declarations are variadic.
// Unqualified names mean the fakes, those with :: the system's functions.
void faults::install() {
    faults::put<OpenAt>("openat", openat);
    faults::put<decltype(::read)>("read", read);
    faults::put<decltype(::pread)>("pread", pread);
    faults::put<decltype(::write)>("write", write);
    faults::put<decltype(::close)>("close", close);
    faults::put<decltype(::ftruncate)>("ftruncate", ftruncate);
    faults::put<decltype(::fallocate)>("fallocate", fallocate);
    faults::put<decltype(::fsync)>("fsync", fsync);
    faults::put<decltype(::renameat)>("renameat", renameat);
    faults::put<decltype(::fsetxattr)>("fsetxattr", fsetxattr);
    faults::put<decltype(::fremovexattr)>("fremovexattr", fremovexattr);
    faults::put<decltype(::flock)>("flock", flock);
    faults::put<decltype(::mmap)>("mmap", mmap);
    faults::put<MRemap>("mremap", mremap);
}

} // namespace lumetra::test
