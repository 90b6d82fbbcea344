#pragma once

// Text at the Win32 calls of the seam: UTF-8 inside the program, UTF-16 at the system, never
// the local code page. One conversion each way, for every Win32 file of the seam.

#include <windows.h>

#include <string>
#include <string_view>

namespace lumetra::platform::sys {

// The UTF-16 of UTF-8 text; false, with ERROR_INVALID_NAME as the last error, when the text
// is not UTF-8.
inline bool utf16Of(std::string_view text, std::wstring& out) {
    out.clear();
    if (text.empty())
        return true;
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    out.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          out.data(), n);
    return true;
}

// The UTF-8 of UTF-16 text from the system.
inline std::string utf8Of(std::wstring_view text) {
    if (text.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

} // namespace lumetra::platform::sys
