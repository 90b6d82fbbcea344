#pragma once

// Faults of single system calls for the suites, through the system interface's table of calls
// (platform/sys/system_calls.h): the same rows on every system, each failure given as the
// system's own error code. While a FailingCalls lives, the calls it is told of fail; when it
// goes, the table holds the system's functions again.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lumetra::test {

// A failure as the rows name it; systemCode() gives each system's own code for it.
enum class Failure {
    NoRoom,       // ENOSPC; ERROR_DISK_FULL
    IoError,      // EIO; ERROR_IO_DEVICE
    Interrupted,  // EINTR; none on Windows, whose calls are not interrupted
    TooManyFiles, // EMFILE; ERROR_TOO_MANY_OPEN_FILES
    AccessDenied, // EACCES; ERROR_ACCESS_DENIED
    NotFound,     // ENOENT; ERROR_FILE_NOT_FOUND
    NameTooLong,  // ENAMETOOLONG; ERROR_FILENAME_EXCED_RANGE
    NoMemory,     // ENOMEM; ERROR_NOT_ENOUGH_MEMORY
};

// The calls of the system interface by what they do, each standing for its system's calls.
enum class Call {
    Open,       // openat; CreateFileW
    Read,       // read, pread; ReadFile
    Write,      // write; WriteFile
    Close,      // close; CloseHandle (the handle is closed all the same, as Linux does)
    Rename,     // renameat; MoveFileExW
    Lock,       // flock; LockFileEx
    Map,        // mmap of a file; CreateFileMappingW
    Pages,      // mmap of memory, mremap; VirtualAlloc
    Resize,     // ftruncate, fallocate; SetEndOfFile, the end or the room set by
                // SetFileInformationByHandle
    Sync,       // fsync; FlushFileBuffers
    Attributes, // fsetxattr, fremovexattr; none on Windows
};
inline constexpr int kCallKinds = 11;

// The system's code for the failure (errno, GetLastError()); 0 where the system has none.
int systemCode(Failure failure);

class FailingCalls {
public:
    FailingCalls();
    ~FailingCalls();
    FailingCalls(const FailingCalls&) = delete;
    FailingCalls& operator=(const FailingCalls&) = delete;

    // The nth call of its kind from now on (1: the next one) fails with failure, and so do the
    // times - 1 after it; times 0: every one from the nth on. A call that fails does nothing,
    // but a close, which closes the handle anyway.
    void fail(Call call, Failure failure, int nth = 1, int times = 1);
    // No write takes a file past its byte `bytes`: the write that reaches it is cut short, and
    // those after it fail for no room, as under a file size limit.
    void limitFileSize(std::int64_t bytes);
    // Each write takes at most bytes bytes.
    void shortWrites(std::size_t bytes);
    // The calls of the kind made since the start.
    int count(Call call) const;
};

// --- For the fakes of each system (system_faults_posix.cpp, system_faults_win32.cpp) ---

namespace faults {
// Puts the fakes in place of the system's calls.
void install();
// Puts fake in place of the table's entry of that name; a table without the entry is a suite
// that could not fail the call it means to, so it stops.
void put(const char* name, void (*fake)());
template <class F> void put(const char* name, F* fake) {
    put(name, reinterpret_cast<void (*)()>(fake));
}
// Counts the call and says whether it fails, and how (nothing: it goes through).
std::optional<Failure> decide(Call call);
// As decide() for a write at place of size bytes; size is cut to what may be written.
std::optional<Failure> decideWrite(std::int64_t place, std::size_t& size);
} // namespace faults

} // namespace lumetra::test
