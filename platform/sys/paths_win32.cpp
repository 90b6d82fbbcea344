// Paths on Windows: UTF-8 paths in the UTF-16 form the system takes, long ones in their "\\?\"
// form; where links lead; the folder separators; the open of a file by its path.
#include "platform/sys/win32_common.h"

namespace lumetra::platform::sys {

namespace {

// Paths of this many characters or more reach the system only in their "\\?\" form.
constexpr std::size_t kLongPath = MAX_PATH - 12; // a folder's limit: room for an 8.3 name

// The full form of a path, "." and ".." resolved and "/" turned into "\\".
bool fullForm(const std::wstring& name, std::wstring& out) {
    DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return false;
    out.assign(n, L'\0');
    n = ::GetFullPathNameW(name.c_str(), n, out.data(), nullptr);
    if (n == 0 || n >= out.size())
        return false;
    out.resize(n);
    return true;
}

// No name is longer than 255, nor a plain path (which wide() leaves only to short ones) of
// MAX_PATH characters or more: such a path fails as too long before the system sees it (Wine
// would take it and say the file is missing).
bool withinLimits(const std::wstring& name) {
    if (name.rfind(L"\\\\?\\", 0) != 0) {
        const DWORD full = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
        if (full > MAX_PATH) { // the count includes the terminating null
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
    }
    std::size_t part = 0;
    for (const wchar_t c : name) {
        part = c == L'\\' || c == L'/' ? 0 : part + 1;
        if (part > 255) {
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
    }
    return true;
}

} // namespace

bool wide(const std::string& path, std::wstring& out) {
    if (!utf16Of(path, out))
        return false;
    if (out.empty())
        return true;
    if (out.rfind(L"\\\\?\\", 0) == 0 || out.rfind(L"\\\\.\\", 0) == 0)
        return true; // already in a form the system takes as it is
    std::wstring full;
    if (!fullForm(out, full) || full.size() < kLongPath)
        return true;
    if (full.rfind(L"\\\\", 0) == 0) // \\server\share\... becomes \\?\UNC\server\share\...
        out = L"\\\\?\\UNC\\" + full.substr(2);
    else
        out = L"\\\\?\\" + full;
    return true;
}

bool fullName(const std::string& path, std::wstring& out) {
    std::wstring name;
    if (!wide(path, name))
        return false;
    if (name.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return fullForm(name, out);
}

HANDLE createFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags) {
    std::wstring name;
    if (!wide(path, name))
        return INVALID_HANDLE_VALUE;
    if (name.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (!withinLimits(name))
        return INVALID_HANDLE_VALUE;
    return call(now().CreateFileW)(name.c_str(), access, share, nullptr, disposition, flags,
                                   nullptr);
}

std::size_t lastSeparator(const std::string& path) {
    // "/" too: Qt gives paths with it, and Windows takes it.
    return path.find_last_of("\\/:");
}

bool othersNameInSharedFolder(const std::string&) {
    return false; // no sticky folders here
}

namespace {

std::string linkTarget(const std::string& path) {
    std::wstring name;
    if (!wide(path, name) || name.empty())
        return path;
    const DWORD attributes = call(now().GetFileAttributesW)(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return path;
    const HANDLE h = call(now().CreateFileW)(
        name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return path; // a dangling link: writing the name goes through it anyway
    std::wstring target(MAX_PATH, L'\0');
    DWORD n = call(now().GetFinalPathNameByHandleW)(h, target.data(),
                                                    static_cast<DWORD>(target.size()), 0);
    if (n >= target.size()) {
        target.resize(n + 1);
        n = call(now().GetFinalPathNameByHandleW)(h, target.data(),
                                                  static_cast<DWORD>(target.size()), 0);
    }
    call(now().CloseHandle)(h);
    if (n == 0 || n >= target.size())
        return path;
    target.resize(n);
    // The name comes back in the form "\\?\C:\...", which only wide calls take.
    if (target.rfind(L"\\\\?\\UNC\\", 0) == 0)
        target = L"\\\\" + target.substr(8);
    else if (target.rfind(L"\\\\?\\", 0) == 0)
        target.erase(0, 4);
    return utf8Of(target);
}

} // namespace

bool finalPath(const std::string& path, std::string& to) {
    to = linkTarget(path);
    return true;
}

} // namespace lumetra::platform::sys
