// The fakes of the Win32 calls that reach the disk, for PowerCut: each is counted; once the
// power is out it fails with ERROR_IO_DEVICE (CloseHandle still closes).
#include "power_cut.h"
#include "system_faults.h"

#include "platform/sys/system_calls.h"

#include <QString>

#include <windows.h>

#include <string>

namespace lumetra::test {

namespace calls = platform::sys::calls;

namespace {

// Its FALSE suits the fakes that return BOOL; createFile uses it for the error code alone.
BOOL failed() {
    ::SetLastError(ERROR_IO_DEVICE);
    return FALSE;
}

// The path an open handle leads to, in the form "C:\...".
QString pathOf(HANDLE h) {
    std::wstring name(32768, L'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(h, name.data(), DWORD(name.size()), 0);
    // On success n leaves out the terminating zero; when the buffer is too small, n is the size
    // needed, zero included. So n at or above the buffer's size means that no path was written.
    if (n == 0 || n >= name.size())
        return {};
    name.resize(n);
    if (name.rfind(L"\\\\?\\", 0) == 0)
        name.erase(0, 4);
    return QString::fromStdWString(name);
}

HANDLE WINAPI createFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flags, HANDLE model) {
    if (power::beforeCall()) {
        failed();
        // CreateFileW reports failure by this value, not by a null handle, so the FALSE of
        // failed() would look like an opened file.
        return INVALID_HANDLE_VALUE;
    }
    return calls::real<decltype(::CreateFileW)>("CreateFileW")(name, access, share, security,
                                                               disposition, flags, model);
}

BOOL WINAPI writeFile(HANDLE file, LPCVOID from, DWORD size, LPDWORD written, LPOVERLAPPED at) {
    if (power::beforeCall())
        return failed();
    return calls::real<decltype(::WriteFile)>("WriteFile")(file, from, size, written, at);
}

BOOL WINAPI setEnd(HANDLE file) {
    if (power::beforeCall())
        return failed();
    return calls::real<decltype(::SetEndOfFile)>("SetEndOfFile")(file);
}

// Each kind of change counts as one call, and none is noted as durable here, even one that renames
// or removes the file.
BOOL WINAPI setInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                           DWORD size) {
    if (power::beforeCall())
        return failed();
    return calls::real<decltype(::SetFileInformationByHandle)>("SetFileInformationByHandle")(
        file, kind, information, size);
}

BOOL WINAPI flushFile(HANDLE file) {
    if (power::beforeCall())
        return failed();
    const BOOL flushed = calls::real<decltype(::FlushFileBuffers)>("FlushFileBuffers")(file);
    // NTFS commits the file's entry in its folder with its data.
    if (flushed)
        power::fileSynced(pathOf(file), true);
    return flushed;
}

BOOL WINAPI moveFile(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (power::beforeCall())
        return failed();
    const BOOL moved = calls::real<decltype(::MoveFileExW)>("MoveFileExW")(from, to, flags);
    // Without the write-through flag the new name stays unsure until the file is flushed. The note
    // comes after the move because movedThrough looks up the file's id at its new name. It covers
    // names only: a file made during the watch, moved through but never flushed, comes back empty
    // when its data is forgotten.
    if (moved && (flags & MOVEFILE_WRITE_THROUGH) != 0)
        power::movedThrough(QString::fromWCharArray(from), QString::fromWCharArray(to));
    return moved;
}

BOOL WINAPI deleteFile(LPCWSTR name) {
    if (power::beforeCall())
        return failed();
    return calls::real<decltype(::DeleteFileW)>("DeleteFileW")(name);
}

BOOL WINAPI closeHandle(HANDLE handle) {
    // The count comes first and the real close runs even when the power is out, so no handle stays
    // open to block a later removal of the file. The error is set after it, so that the close
    // cannot change it.
    const bool out = power::beforeCall();
    const BOOL closed = calls::real<decltype(::CloseHandle)>("CloseHandle")(handle);
    return out ? failed() : closed;
}

} // namespace

// The constructor of PowerCut calls this last, once the state of the folder is recorded; its
// destructor puts the system's calls back.
void power::install() {
    faults::put<decltype(::CreateFileW)>("CreateFileW", createFile);
    faults::put<decltype(::WriteFile)>("WriteFile", writeFile);
    faults::put<decltype(::SetEndOfFile)>("SetEndOfFile", setEnd);
    faults::put<decltype(::SetFileInformationByHandle)>("SetFileInformationByHandle",
                                                        setInformation);
    faults::put<decltype(::FlushFileBuffers)>("FlushFileBuffers", flushFile);
    faults::put<decltype(::MoveFileExW)>("MoveFileExW", moveFile);
    faults::put<decltype(::DeleteFileW)>("DeleteFileW", deleteFile);
    faults::put<decltype(::CloseHandle)>("CloseHandle", closeHandle);
}

std::uint64_t power::fileId(const QString& path) {
    // Asks for attributes only and shares everything, so it works beside handles that are open for
    // writing or deletion. It calls the system directly and thus adds nothing to the count. With
    // no flags given, a folder does not open and gets 0.
    const HANDLE h = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION data;
    const bool known = ::GetFileInformationByHandle(h, &data) != 0;
    ::CloseHandle(h);
    if (!known || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return 0;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 2
    // give 4294967298.
    return (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
}

QByteArray power::bytesOf(const QString& path) {
    // Qt's own open shares no deletion, which the save's handles may hold.
    const HANDLE h = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    // Empty but not null, so a file without bytes differs from one that cannot be opened.
    QByteArray bytes("");
    char chunk[65536];
    DWORD got = 0;
    // A successful read of 0 bytes marks the end. A file of 150000 bytes comes as 65536, 65536 and
    // 18928, then 0.
    while (::ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, qsizetype(got));
    ::CloseHandle(h);
    return bytes;
}

bool power::linkFile(const QString& existing, const QString& name) {
    // The system takes the new name first and the existing file second, the reverse of this
    // function's order.
    return ::CreateHardLinkW(reinterpret_cast<LPCWSTR>(name.utf16()),
                             reinterpret_cast<LPCWSTR>(existing.utf16()), nullptr) != 0;
}

} // namespace lumetra::test
