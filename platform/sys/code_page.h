#pragma once

// The system's 8-bit text: the code page in which it reads and writes text that names no
// encoding of its own (a settings file without a byte-order mark), and the conversions of a
// code page to UTF-16 and back as the system makes them.

#include <string>
#include <string_view>

namespace lumetra::platform::sys {

inline constexpr unsigned kUtf8CodePage = 65001;
inline constexpr unsigned kLatin1CodePage = 28591;

// Windows: GetACP(), the code page of the system's own profile functions. Elsewhere UTF-8.
unsigned ansiCodePage();

// The text of bytes in codePage. A byte (or sequence) that the code page leaves undefined
// becomes the character of the byte's number, as Windows reads cp1252's 0x81. False when the
// system knows no such code page.
bool fromCodePage(unsigned codePage, std::string_view bytes, std::u16string& text);

// text in codePage as the system writes it: a character that the code page cannot hold
// becomes its default character ("?"; Windows may put a character of like look in its place,
// "A" for "Ā"). False when the system knows no such code page.
bool toCodePage(unsigned codePage, std::u16string_view text, std::string& bytes);

} // namespace lumetra::platform::sys
