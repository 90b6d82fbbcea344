// The process on Windows: the running program's file and folder, and the guards and fonts it
// takes at start-up.
#include "platform/sys/win32_common.h"

#include <string_view>
#include <utility>
#include <vector>

namespace lumetra::platform::sys {

std::string programFile() {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0)
            return {};
        if (n < name.size())
            return utf8Of(std::wstring_view(name.data(), n));
        name.resize(name.size() * 2);
    }
}

std::string programFolder() {
    const std::string file = programFile();
    const auto cut = file.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

void prepareProcess() {
    static bool prepared = false;
    if (std::exchange(prepared, true))
        return;
    // No system box may wait for the user: a drive without a medium fails the call instead.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The window is laid out with these faces; the program brings them in its fonts folder for
    // systems that lack them. Private to the process; the folder may be missing.
    std::wstring pattern;
    if (!wide(programFolder() + "fonts\\*.ttf", pattern))
        return;
    WIN32_FIND_DATAW found;
    const HANDLE search = call(now().FindFirstFileW)(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::wstring folder;
    wide(programFolder() + "fonts\\", folder);
    do {
        ::AddFontResourceExW((folder + found.cFileName).c_str(), FR_PRIVATE, nullptr);
    } while (call(now().FindNextFileW)(search, &found));
    call(now().FindClose)(search);
}

} // namespace lumetra::platform::sys
