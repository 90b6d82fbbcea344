/*
 * Converts between a code page's bytes and UTF-16 through the Windows API, calling the converter
 * twice each way: once to measure, once to fill the output.
 */
#include "platform/sys/code_page.h"

#include <windows.h>

namespace lumetra::platform::sys {

unsigned ansiCodePage() {
    return ::GetACP();
}

bool fromCodePage(unsigned codePage, std::string_view bytes, std::u16string& text) {
    text.clear();
    if (!::IsValidCodePage(codePage))
        return false;
    // Empty input succeeds here, since the converter fails on a length of 0.
    if (bytes.empty())
        return true;
    const int size = static_cast<int>(bytes.size());
    // Without MB_ERR_INVALID_CHARS an undefined byte does not fail the call; with an explicit
    // size, n counts no terminator.
    const int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (n <= 0)
        return false;
    text.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(codePage, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(text.data()),
                          n);
    return true;
}

bool toCodePage(unsigned codePage, std::u16string_view text, std::string& bytes) {
    bytes.clear();
    if (!::IsValidCodePage(codePage))
        return false;
    if (text.empty())
        return true;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int size = static_cast<int>(text.size());
    // The flags of the system's own profile functions: none, the default character and its
    // look-alikes as the code page's tables give them.
    const int n = ::WideCharToMultiByte(codePage, 0, wide, size, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return false;
    // n counts bytes, not units: "€" is one unit but three bytes in UTF-8.
    bytes.resize(static_cast<std::size_t>(n));
    ::WideCharToMultiByte(codePage, 0, wide, size, bytes.data(), n, nullptr, nullptr);
    return true;
}

} // namespace lumetra::platform::sys
