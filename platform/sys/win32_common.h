#pragma once

// What the Win32 files of the system interface share: the call table's entries in scope,
// handles as the system's, paths in the form the system takes (paths_win32.cpp) and the open of
// a file by its path. For these files alone.

#include "platform/sys/system.h"
#include "platform/sys/system_calls.h"
#include "platform/sys/system_calls_win32.h"
#include "platform/sys/win32_text.h"

#include <windows.h>

#include <string>

namespace lumetra::platform::sys {

using win32::call;
using win32::now;

inline HANDLE native(Handle file) {
    return reinterpret_cast<HANDLE>(file);
}

inline Handle opened(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(h);
}

// Paths are UTF-8; the system takes UTF-16. A name that is not UTF-8 cannot name a file. A long
// path goes in its "\\?\" form, which takes up to 32767 characters where the plain form stops
// at MAX_PATH (unless the system has long paths switched on), whether the program's manifest
// says it knows them or not.
bool wide(const std::string& path, std::wstring& out);

// The full form of a path: Wine's replace call refuses relative names.
bool fullName(const std::string& path, std::wstring& out);

// CreateFileW with the path in the form the system takes, too long a path or name failing as
// such. An empty path names nothing.
HANDLE createFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags = FILE_ATTRIBUTE_NORMAL);

// A pipe may wait for its other end: the file layer never opens one. h, or, closing a pipe,
// INVALID_HANDLE_VALUE with ERROR_ACCESS_DENIED.
HANDLE refusePipe(HANDLE h);

} // namespace lumetra::platform::sys
