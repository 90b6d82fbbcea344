// The user's folders on Windows: the known folders of the shell, else the environment.
#include "platform/sys/user_folders.h"
#include "platform/sys/win32_text.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>

namespace lumetra::platform::sys {

namespace {

std::string environment(const wchar_t* name) {
    // The wide variant keeps characters that the ANSI code page lacks; an unset variable comes
    // back empty, which callers take as no folder.
    const wchar_t* value = ::_wgetenv(name);
    return value == nullptr ? std::string() : utf8Of(value);
}

std::string withoutTrailingSeparators(std::string path) {
    // Three characters are left alone so that a drive root stays whole: "D:\" is kept, since "D:"
    // alone means the current folder on that drive.
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

// The shell allocates the path, and it is freed whether or not the call succeeded. A failure gives
// an empty string, which sends programUserFolder to the environment.
std::string knownFolder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr)
        folder = utf8Of(path);
    ::CoTaskMemFree(path);
    return folder;
}

} // namespace

std::string programUserFolder(UserFolder kind, const std::string& program) {
    std::string base;
    switch (kind) {
    case UserFolder::Settings:
        base = knownFolder(FOLDERID_RoamingAppData);
        if (base.empty())
            base = environment(L"APPDATA");
        break;
    case UserFolder::Data:
        base = knownFolder(FOLDERID_LocalAppData);
        if (base.empty())
            base = environment(L"LOCALAPPDATA");
        break;
    case UserFolder::Pictures:
        base = knownFolder(FOLDERID_Pictures);
        if (base.empty()) {
            const std::string profile = environment(L"USERPROFILE");
            base = profile.empty() ? std::string() : profile + "\\Pictures";
        }
        break;
    }
    base = withoutTrailingSeparators(base);
    return base.empty() ? std::string() : base + "\\" + program;
}

// Works from the outermost missing parent inwards by calling itself. New folders take their access
// rights from their parent, as no security attributes are given.
bool makeFolders(const std::string& path, bool /*privateToUser: a user's folders are his*/) {
    std::wstring folder;
    if (path.empty() || !utf16Of(path, folder))
        return false;
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::size_t cut = path.find_last_of("\\/");
    // A cut at 2 or less ends the climb at the drive: "C:\a\b" cuts at 4 and asks for "C:\a",
    // which cuts at 2 and asks for nothing more.
    if (cut != std::string::npos && cut > 2 && !makeFolders(path.substr(0, cut), false))
        return false;
    if (::CreateDirectoryW(folder.c_str(), nullptr))
        return true;
    // Creation also fails when another process made the folder since the first look, or when path
    // ends in a separator and the inner call just made it; both count as success.
    const DWORD now = ::GetFileAttributesW(folder.c_str());
    return now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool setWorkingFolder(const std::string& path) {
    std::wstring folder;
    return !path.empty() && utf16Of(path, folder) && ::SetCurrentDirectoryW(folder.c_str());
}

char folderSeparator() {
    return '\\';
}

bool pluginsBesideProgram() {
    return true;
}

} // namespace lumetra::platform::sys
