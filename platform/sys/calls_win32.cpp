// The Win32 call table, which tests change a row of to make a call fail, and what the
// system's errors mean to the file layer.
#include "platform/sys/win32_common.h"

namespace lumetra::platform::sys {

namespace win32 {
Calls& now() {
    static Calls calls;
    return calls;
}
} // namespace win32

// The system's declarations carry attributes (nonnull, access) that a pointer's type drops.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

const std::vector<calls::Entry>& calls::entries() {
    static const std::vector<Entry> table = {
#define LUMETRA_ENTRY(name)                                                                        \
    {#name, reinterpret_cast<Function>(&::name), [](Function f) {                                  \
         now().name.store(reinterpret_cast<decltype(&::name)>(f), std::memory_order_relaxed);      \
     }},
        LUMETRA_WIN32_CALLS(LUMETRA_ENTRY)
#undef LUMETRA_ENTRY
    };
    return table;
}

#pragma GCC diagnostic pop

int lastError() {
    return static_cast<int>(::GetLastError());
}

int ioCodeOf(int systemError) {
    // The table's first codes are Windows' own; names that cannot be files are code 3, as on
    // POSIX; any other code reaches the message as it is, such as 32 when another program
    // holds the file open for writing.
    switch (static_cast<DWORD>(systemError)) {
    case ERROR_FILE_NOT_FOUND:
        return kIoFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:         // characters no file name may hold
    case ERROR_FILENAME_EXCED_RANGE: // a name too long
        return kIoInvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES:
        return kIoTooManyOpenFiles;
    case ERROR_ACCESS_DENIED: // also a folder opened as a file
        return kIoAccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295: // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack
    case ERROR_FILE_TOO_LARGE:
        return kIoDiskFull;
    default:
        return 0;
    }
}

bool isNameTaken(int systemError) {
    return systemError == ERROR_FILE_EXISTS || systemError == ERROR_ALREADY_EXISTS;
}

} // namespace lumetra::platform::sys
