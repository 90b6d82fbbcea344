// The POSIX call table, which tests change a row of to make a call fail, and what the
// system's errors mean to the file layer.
#include "platform/sys/posix_common.h"

namespace lumetra::platform::sys {

namespace posix {
Calls now;
} // namespace posix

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

} // namespace lumetra::platform::sys
