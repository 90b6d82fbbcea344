#pragma once

// The Win32 table of calls (system_calls.h) as the files of this system use it: the file layer
// (the files that include win32_common.h) and the serial devices (serial_win32.cpp). For these
// files alone.

#include <windows.h>

#include <atomic>

namespace lumetra::platform::sys::win32 {

// The entries of the table, each named as the call it holds.
#define LUMETRA_WIN32_CALLS(X)                                                                     \
    X(CreateFileW)                                                                                 \
    X(ReadFile)                                                                                    \
    X(WriteFile)                                                                                   \
    X(SetFilePointerEx)                                                                            \
    X(SetEndOfFile)                                                                                \
    X(GetFileSizeEx)                                                                               \
    X(FlushFileBuffers)                                                                            \
    X(CloseHandle)                                                                                 \
    X(GetFileType)                                                                                 \
    X(GetFileInformationByHandle)                                                                  \
    X(SetFileInformationByHandle)                                                                  \
    X(GetFileAttributesW)                                                                          \
    X(GetFinalPathNameByHandleW)                                                                   \
    X(MoveFileExW)                                                                                 \
    X(DeleteFileW)                                                                                 \
    X(FindFirstFileW)                                                                              \
    X(FindNextFileW)                                                                               \
    X(FindClose)                                                                                   \
    X(CreateFileMappingW)                                                                          \
    X(MapViewOfFile)                                                                               \
    X(UnmapViewOfFile)                                                                             \
    X(LockFileEx)                                                                                  \
    X(CreateMutexW)                                                                                \
    X(WaitForSingleObject)                                                                         \
    X(ReleaseMutex)                                                                                \
    X(VirtualAlloc)                                                                                \
    X(VirtualFree)                                                                                 \
    X(GetSystemInfo)

// The system's declarations carry attributes (nonnull, access) that a pointer's type drops.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

// What each entry holds now, as its call's own type.
struct Calls {
#define LUMETRA_NOW(name) std::atomic<decltype(&::name)> name{&::name};
    LUMETRA_WIN32_CALLS(LUMETRA_NOW)
#undef LUMETRA_NOW
};

#pragma GCC diagnostic pop

// The table (calls_win32.cpp), built at its first use: the addresses of the system's
// functions are known only once the program is loaded.
Calls& now();

// The function an entry holds: the call made through it is the system's or a test's.
template <class F> F call(const std::atomic<F>& entry) {
    return entry.load(std::memory_order_relaxed);
}

} // namespace lumetra::platform::sys::win32
