// The fakes of the POSIX calls that reach the disk, for PowerCut: each is counted; once the
// power is out it fails with EIO (close still closes, as Linux does).
#include "power_cut.h"
#include "system_faults.h"

#include "platform/sys/system_calls.h"

#include <QFile>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetra::test {

namespace calls = platform::sys::calls;

namespace {

using OpenAt = int(int, const char*, int, mode_t);

// Sets errno and gives -1 together, so a fake can return it as its own result, whether that is an
// int or the ssize_t of write.
int failed() {
    errno = EIO;
    return -1;
}

// The path an open descriptor leads to.
QString pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the length comes from n alone. An error or an empty
    // target gives an empty path.
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    return n > 0 ? QFile::decodeName(QByteArray(path, int(n))) : QString();
}

// The fakes bear the system calls' own names, so inside this namespace only the :: prefix reaches
// the system's function.
int openat(int dir, const char* name, int flags, mode_t mode) noexcept {
    if (power::beforeCall())
        return failed();
    return calls::real<OpenAt>("openat")(dir, name, flags, mode);
}

ssize_t write(int fd, const void* from, size_t size) noexcept {
    if (power::beforeCall())
        return failed();
    return calls::real<decltype(::write)>("write")(fd, from, size);
}

int ftruncate(int fd, off_t size) noexcept {
    if (power::beforeCall())
        return failed();
    return calls::real<decltype(::ftruncate)>("ftruncate")(fd, size);
}

int fallocate(int fd, int mode, off_t offset, off_t size) noexcept {
    if (power::beforeCall())
        return failed();
    return calls::real<decltype(::fallocate)>("fallocate")(fd, mode, offset, size);
}

int fsync(int fd) noexcept {
    if (power::beforeCall())
        return failed();
    const int synced = calls::real<decltype(::fsync)>("fsync")(fd);
    struct stat st;
    // After a failed sync fstat is not run, so the caller still sees the errno of fsync, and
    // nothing is noted as durable.
    if (synced == 0 && ::fstat(fd, &st) == 0) {
        // Syncing a file saves its bytes but not its name, hence false; the name waits for a sync
        // of the folder.
        if (S_ISDIR(st.st_mode))
            power::folderSynced(pathOf(fd));
        else
            power::fileSynced(pathOf(fd), false);
    }
    return synced;
}

// Nothing is noted here: after a rename of a.new over a, a restart with names forgotten still
// finds the old a until the folder is synced.
int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    if (power::beforeCall())
        return failed();
    return calls::real<decltype(::renameat)>("renameat")(fromDir, from, toDir, to);
}

int unlinkat(int dir, const char* name, int flags) noexcept {
    if (power::beforeCall())
        return failed();
    return calls::real<decltype(::unlinkat)>("unlinkat")(dir, name, flags);
}

int close(int fd) noexcept {
    // Counted before the descriptor goes, but closed in either case, so a cut leaks none. failed()
    // runs last, so the real close cannot overwrite EIO.
    const bool out = power::beforeCall();
    const int closed = calls::real<decltype(::close)>("close")(fd);
    return out ? failed() : closed;
}

} // namespace

void power::install() {
    faults::put<OpenAt>("openat", openat);
    faults::put<decltype(::write)>("write", write);
    faults::put<decltype(::ftruncate)>("ftruncate", ftruncate);
    faults::put<decltype(::fallocate)>("fallocate", fallocate);
    faults::put<decltype(::fsync)>("fsync", fsync);
    faults::put<decltype(::renameat)>("renameat", renameat);
    faults::put<decltype(::unlinkat)>("unlinkat", unlinkat);
    faults::put<decltype(::close)>("close", close);
}

// lstat does not follow a symbolic link, so a link gets 0 like a folder or a missing name, and
// namesNow leaves it out. Two hard links to one file share an id.
std::uint64_t power::fileId(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return std::uint64_t(st.st_ino);
}

QByteArray power::bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool power::linkFile(const QString& existing, const QString& name) {
    // link never replaces a name: when one is already there, this returns false.
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(name).constData()) ==
           0;
}

} // namespace lumetra::test
