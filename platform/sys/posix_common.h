#pragma once

// What the POSIX files of the system interface share: the call table's entries in scope,
// descriptors as handles, calls made again when a signal interrupts them, and paths of any
// length (the long ones opened a folder at a time, paths_posix.cpp). For these files alone.

#include "platform/sys/system.h"
#include "platform/sys/system_calls.h"
#include "platform/sys/system_calls_posix.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace lumetra::platform::sys {

using posix::call;
using posix::fcntlCall;
using posix::ioctlCall;
using posix::mremapCall;
using posix::now;
using posix::openatCall;

// The result of once(), made again for as long as a signal interrupts it (-1 with EINTR).
template <class Once> auto retrying(Once once) {
    for (;;) {
        const auto result = once();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// Opens name in the folder dir, again when a signal interrupts the open.
inline int openIn(int dir, const char* name, int flags, mode_t mode = 0) {
    return retrying([&] { return call(now.openat)(dir, name, flags, mode); });
}

inline int descriptor(Handle file) {
    return static_cast<int>(file);
}

inline Handle opened(int fd) {
    return fd < 0 ? kNoHandle : Handle{fd};
}

// Fails the open of fd with the error, closing it.
inline Handle refuse(int fd, int error) {
    call(now.close)(fd);
    errno = error;
    return kNoHandle;
}

// A path as the system takes it: the path itself when it is short enough, else a descriptor of
// its folder, opened a part at a time, and the name within it. A folder on the way that cannot
// be opened leaves the descriptor invalid (with errno), so the call made with it fails the same.
class At {
public:
    explicit At(const std::string& path);
    ~At();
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

// Opens and looks up paths of any length, again when a signal interrupts them.
int openAt(const std::string& path, int flags, mode_t mode = 0);
bool statAt(const std::string& path, struct stat& st, int flags = 0);

} // namespace lumetra::platform::sys
