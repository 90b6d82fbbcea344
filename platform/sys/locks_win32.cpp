// Save locks on Windows: a byte lock far past the data of the file, advisory for that, and a
// named mutex for a file that does not exist yet.
#include "platform/sys/win32_common.h"

#include <cstdint>
#include <cwchar>

namespace lumetra::platform::sys {

namespace {

// Windows locks are mandatory: a lock on the file's bytes would stop our own reads and writes
// through other handles. Every instance locks this one byte far past any data instead, which
// makes the lock advisory.
constexpr DWORD kLockOffsetHigh = 0x40000000;

} // namespace

Handle openFileLock(const std::string& path, const FileInfo&) {
    // The file's own byte lock, on a handle that shares everything: the file may be open for
    // writing by this save or another instance's.
    return openForReadingBesideWriter(path);
}

void releaseFileLock(Handle lock) {
    close(lock);
}

LockTry tryFileLock(Handle& file) {
    OVERLAPPED at{};
    at.Offset = 0;
    at.OffsetHigh = kLockOffsetHigh;
    if (call(now().LockFileEx)(native(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                               1, 0, &at))
        return LockTry::Taken;
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockTry::Held
                                                                      : LockTry::Failed;
}

Handle openNewFileLock(const std::string& folder, const std::string& name) {
    // A mutex named after the file's full path, letter case ignored as the file system does:
    // a folder cannot be locked here.
    std::wstring full;
    if (!fullName(folder + "\\" + name, full))
        return kNoHandle;
    ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : full)
        hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ull;
    wchar_t mutexName[64];
    ::swprintf(mutexName, 64, L"Local\\lumetra-save-%016llx",
               static_cast<unsigned long long>(hash));
    const HANDLE mutex = call(now().CreateMutexW)(nullptr, FALSE, mutexName);
    return mutex == nullptr ? kNoHandle : reinterpret_cast<Handle>(mutex);
}

LockTry tryNewFileLock(Handle& lock) {
    switch (call(now().WaitForSingleObject)(native(lock), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return LockTry::Taken;
    case WAIT_TIMEOUT:
        return LockTry::Held;
    default:
        return LockTry::Failed;
    }
}

void releaseNewFileLock(Handle lock) {
    call(now().ReleaseMutex)(native(lock));
    call(now().CloseHandle)(native(lock));
}

} // namespace lumetra::platform::sys
