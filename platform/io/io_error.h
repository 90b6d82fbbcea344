#pragma once

#include "platform/io/error.h"
#include "platform/sys/system.h"

#include <string>

namespace lumetra::platform {

// The failures of the file layer: an I/O code and the message the user sees for it.
//
//   code  message                    from
//     2   "File not found"           a missing file
//     3   "Invalid filename"         a missing folder on the way, a path through a file, a name
//                                    too long, a loop of links
//     4   "Too many open files"      no descriptor or handle left
//     5   "File access denied"       no permission, a read-only file system, a folder in the
//                                    file's place, a FIFO or socket with no one at the other end
//   100   "Read beyond end of file"  (never from the system)
//   101   "Disk full"                no room on the disk, the quota or the file size limit
//   103   "I/O error 103"            a reader or writer used after it was closed
//   106   "Invalid numeric input"    (never from the system)
//    e    "I/O error e"              any other system error e
//
// Which system error gives which code is the system interface's table (sys::ioCodeOf()). A
// system error outside it keeps its own number in the message even when that number is also a
// code above (EIO gives "I/O error 5", not "File access denied").

inline constexpr int kIoFileNotFound = 2;
inline constexpr int kIoInvalidFilename = 3;
inline constexpr int kIoTooManyOpenFiles = 4;
inline constexpr int kIoAccessDenied = 5;
inline constexpr int kIoReadBeyondEnd = 100;
inline constexpr int kIoDiskFull = 101;
inline constexpr int kIoFileNotOpen = 103;
inline constexpr int kIoInvalidNumeric = 106;

// The message for an I/O code: the table above, "I/O error <code>" for any other code.
std::string ioErrorMessage(int code);
// InOutError(code, ioErrorMessage(code)).
InOutError ioError(int code);
// The I/O error for a system error code (errno, GetLastError()).
InOutError ioErrorFromSystem(int systemError);
// The error of the last failed system call.
InOutError lastIoError();
// The error of a failed open of path: as ioErrorFromSystem(), but a missing folder on the way
// is an invalid name, not a missing file (the system says "not found" for both).
InOutError openError(int systemError, const std::string& path);

// The refusals, each naming the file at path (the system's bytes) as a message quotes it:
// another user's link or file in a shared folder (see sys::othersNameInSharedFolder()), which
// is neither followed nor written;
FileRefusal othersLinkRefused(const std::string& path);
FileRefusal othersFileRefused(const std::string& path);
// anything but a regular file (what info says it is), which is neither read nor written;
FileRefusal notRegularRefused(const std::string& path, const sys::FileInfo& info);
// a file whose lock another instance of the user's holds past the lock's bound (code 32);
FileRefusal fileHeldRefused(const std::string& path);
// a file whose size or identity changed between its open and the end of its reading.
FileRefusal fileChangedRefused(const std::string& path);

} // namespace lumetra::platform
