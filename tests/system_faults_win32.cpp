// The fakes of the Win32 calls: each asks the plan, fails with SetLastError() or makes the
// real call.
#include "system_faults.h"

#include "platform/sys/system_calls.h"

#include <windows.h>

namespace lumetra::test {

namespace calls = platform::sys::calls;

// Lets a chosen Win32 call fail for code that reaches the system through the table of system
// calls. faults::install() puts the functions of the unnamed namespace into that table. There, a
// call is counted by faults::decide() or faults::decideWrite() under its kind, then either sets
// the last error and returns the failure value of its function, or goes on to the one that
// calls::real() gives. That failure value differs: FALSE, a null pointer or INVALID_HANDLE_VALUE.
// systemCode() supplies the error codes, with 0 for Interrupted, which has no counterpart here.
int systemCode(Failure failure) {
    switch (failure) {
    case Failure::NoRoom:
        return ERROR_DISK_FULL;
    case Failure::IoError:
        return ERROR_IO_DEVICE;
    case Failure::Interrupted:
        return 0;
    case Failure::TooManyFiles:
        return ERROR_TOO_MANY_OPEN_FILES;
    case Failure::AccessDenied:
        return ERROR_ACCESS_DENIED;
    case Failure::NotFound:
        return ERROR_FILE_NOT_FOUND;
    case Failure::NameTooLong:
        return ERROR_FILENAME_EXCED_RANGE;
    case Failure::NoMemory:
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

namespace {

// Called directly before the return in the fakes, because a later Win32 call could change the
// thread's last error.
void setError(Failure failure) {
    ::SetLastError(static_cast<DWORD>(systemCode(failure)));
}

HANDLE WINAPI createFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flags, HANDLE model) {
    if (const auto failure = faults::decide(Call::Open)) {
        setError(*failure);
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null; a null handle would
        // pass a caller's check as an open file.
        return INVALID_HANDLE_VALUE;
    }
    return calls::real<decltype(::CreateFileW)>("CreateFileW")(name, access, share, security,
                                                               disposition, flags, model);
}

BOOL WINAPI readFile(HANDLE file, LPVOID to, DWORD size, LPDWORD got, LPOVERLAPPED at) {
    if (const auto failure = faults::decide(Call::Read)) {
        setError(*failure);
        // got is left as the caller had it, since the real call was not made.
        return FALSE;
    }
    return calls::real<decltype(::ReadFile)>("ReadFile")(file, to, size, got, at);
}

BOOL WINAPI writeFile(HANDLE file, LPCVOID from, DWORD size, LPDWORD written, LPOVERLAPPED at) {
    LARGE_INTEGER zero, place;
    zero.QuadPart = 0;
    // Moving by zero from FILE_CURRENT reads the file pointer without changing it. Where the
    // handle has no such pointer, the place is taken as 0.
    if (!::SetFilePointerEx(file, zero, &place, FILE_CURRENT))
        place.QuadPart = 0;
    // decideWrite() cuts a std::size_t by reference, so the DWORD is copied into one. The cast
    // back loses nothing, as the value can only have shrunk. With writes held to 4 bytes, a size
    // of 10 becomes 4: the call still returns TRUE, and the shortfall shows in written alone.
    std::size_t allowed = size;
    if (const auto failure = faults::decideWrite(place.QuadPart, allowed)) {
        setError(*failure);
        return FALSE;
    }
    return calls::real<decltype(::WriteFile)>("WriteFile")(file, from, static_cast<DWORD>(allowed),
                                                           written, at);
}

BOOL WINAPI closeHandle(HANDLE handle) {
    const auto failure = faults::decide(Call::Close);
    // Closed before the planned failure is looked at, so the handle does not leak, and the error
    // set afterwards is not overwritten by CloseHandle.
    const BOOL closed = calls::real<decltype(::CloseHandle)>("CloseHandle")(handle);
    if (!failure)
        return closed;
    setError(*failure);
    return FALSE;
}

// SetEndOfFile cuts or extends the file at its current pointer. A planned failure leaves the
// length alone, but a move of the pointer made beforehand stays.
BOOL WINAPI setEnd(HANDLE file) {
    if (const auto failure = faults::decide(Call::Resize)) {
        setError(*failure);
        return FALSE;
    }
    return calls::real<decltype(::SetEndOfFile)>("SetEndOfFile")(file);
}

BOOL WINAPI setInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                           DWORD size) {
    // This function sets many kinds of information, but just the end of the file and its allocated
    // room count as Resize. Other kinds pass straight through and do not use up a planned failure.
    if (kind == FileEndOfFileInfo || kind == FileAllocationInfo) {
        if (const auto failure = faults::decide(Call::Resize)) {
            setError(*failure);
            return FALSE;
        }
    }
    return calls::real<decltype(::SetFileInformationByHandle)>("SetFileInformationByHandle")(
        file, kind, information, size);
}

BOOL WINAPI flushFile(HANDLE file) {
    if (const auto failure = faults::decide(Call::Sync)) {
        setError(*failure);
        return FALSE;
    }
    return calls::real<decltype(::FlushFileBuffers)>("FlushFileBuffers")(file);
}

// On a planned failure neither name is touched, so the source is still there and an existing
// target keeps its content.
BOOL WINAPI moveFile(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (const auto failure = faults::decide(Call::Rename)) {
        setError(*failure);
        return FALSE;
    }
    return calls::real<decltype(::MoveFileExW)>("MoveFileExW")(from, to, flags);
}

BOOL WINAPI lockFile(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                     LPOVERLAPPED at) {
    if (const auto failure = faults::decide(Call::Lock)) {
        setError(*failure);
        return FALSE;
    }
    return calls::real<decltype(::LockFileEx)>("LockFileEx")(file, flags, reserved, low, high, at);
}

HANDLE WINAPI createMapping(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection,
                            DWORD high, DWORD low, LPCWSTR name) {
    // The failure comes when the mapping object is made, before there is a view. The result is
    // null, unlike the INVALID_HANDLE_VALUE of createFile().
    if (const auto failure = faults::decide(Call::Map)) {
        setError(*failure);
        return nullptr;
    }
    return calls::real<decltype(::CreateFileMappingW)>("CreateFileMappingW")(
        file, security, protection, high, low, name);
}

LPVOID WINAPI virtualAlloc(LPVOID at, SIZE_T size, DWORD type, DWORD protection) {
    // type is not looked at, so reserving and then committing in two calls counts twice: nth 2
    // lets the reservation through and fails the commit. One call with both flags counts once.
    if (const auto failure = faults::decide(Call::Pages)) {
        setError(*failure);
        return nullptr;
    }
    return calls::real<decltype(::VirtualAlloc)>("VirtualAlloc")(at, size, type, protection);
}

} // namespace

// The type given to put() has the compiler check each fake's parameters and calling convention
// against the system's declaration, so a fake without WINAPI would not build for 32-bit x86. No
// entry here counts under Call::Attributes.
void faults::install() {
    faults::put<decltype(::CreateFileW)>("CreateFileW", createFile);
    faults::put<decltype(::ReadFile)>("ReadFile", readFile);
    faults::put<decltype(::WriteFile)>("WriteFile", writeFile);
    faults::put<decltype(::CloseHandle)>("CloseHandle", closeHandle);
    faults::put<decltype(::SetEndOfFile)>("SetEndOfFile", setEnd);
    faults::put<decltype(::SetFileInformationByHandle)>("SetFileInformationByHandle",
                                                        setInformation);
    faults::put<decltype(::MoveFileExW)>("MoveFileExW", moveFile);
    faults::put<decltype(::FlushFileBuffers)>("FlushFileBuffers", flushFile);
    faults::put<decltype(::LockFileEx)>("LockFileEx", lockFile);
    faults::put<decltype(::CreateFileMappingW)>("CreateFileMappingW", createMapping);
    faults::put<decltype(::VirtualAlloc)>("VirtualAlloc", virtualAlloc);
}

} // namespace lumetra::test
