#pragma once

// The forms in which an INI file holds its text, at the boundary between the file's bytes and
// the 8-bit text that the INI service reads and edits.
//
// Most settings files are 8-bit text (UTF-8 or a code page): their bytes are the text, byte
// for byte, after a UTF-8 byte-order mark when there is one. A file in UTF-16, as Notepad saves
// "Unicode" (little-endian with its mark, CR LF), would read as nothing and be damaged by 8-bit
// lines: its text is turned into UTF-8 when read and back into UTF-16 when written, so that
// every line that is not edited keeps its bytes.

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace lumetra::platform {

enum class IniForm {
    Bytes,    // no mark: the bytes are the text
    Utf8Mark, // EF BB BF, then the text
    Utf16Le,  // FF FE, then UTF-16 little-endian
    Utf16Be,  // FE FF, then UTF-16 big-endian
};

struct IniText {
    // The form the file is written back in: UTF-16 found without its mark gets it.
    IniForm form = IniForm::Bytes;
    // The text after the mark; UTF-16 as UTF-8, where a lone surrogate takes the three-byte
    // form of its code point, so that writing it back gives the same code units.
    std::string text;
    // Whether the file may be written in its form without damage. Not for a file that marks
    // itself as UTF-32 (FF FE 00 00 or 00 00 FE FF), whose lines UTF-16 or 8-bit lines would
    // break, nor for UTF-16 of an odd number of bytes.
    bool writable = true;
};

// The form of a file's bytes and its text. UTF-16 without a mark is recognised where its first
// characters are ASCII, each a zero byte beside a non-zero one, as a settings file's first
// characters are ("[", ";", a name); any other file without a mark is 8-bit.
IniText decodeIni(std::string_view bytes);
// The same, taking over the bytes of an 8-bit file instead of copying them.
IniText decodeIni(std::string&& bytes);

// What decodeIni() finds, without its text: when the form is not UTF-16 (Bytes or Utf8Mark),
// the text is the bytes after the first markSize of them, and only UTF-16 needs decodeIni().
struct IniLayout {
    IniForm form = IniForm::Bytes;
    std::size_t markSize = 0;
    bool writable = true;
};
IniLayout iniLayoutOf(std::string_view bytes);
bool isUtf16(IniForm form);

// The bytes of a file of this form holding text. Into UTF-16 goes text as decodeIni() gives
// it; a byte that begins no UTF-8 sequence (a value written as 8-bit text) is taken as the
// character of that number.
std::string encodeIni(IniForm form, std::string_view text);

// encodeIni() in two steps, for a file written a piece at a time: the mark of the form, then
// each piece of text (cut between characters) without it.
std::string_view iniMark(IniForm form);
std::string encodeIniText(IniForm form, std::string_view text);

// The code page of a file's 8-bit text (as decodeIni() gives it), one for all of its text:
// UTF-8 for UTF-16 and for a file marked as UTF-8, and for one whose bytes beyond ASCII all
// form UTF-8 sequences (no other code page's text does, but by rare chance); any other file is
// in the system's code page, ansiCodePage, as the system's own profile functions take it. Where
// that is UTF-8 too, a file that is not UTF-8 is read as Latin-1, every byte a character.
unsigned iniCodePageOf(IniForm form, std::string_view text, unsigned ansiCodePage);

// A value's bytes as text, read in the file's code page. In UTF-8, a byte that begins no
// sequence is the character of its number and a surrogate's three-byte form (UTF-16 read by
// decodeIni()) the lone surrogate.
QString iniTextOf(std::string_view bytes, unsigned codePage);
// Text as a value's bytes in the file's code page, as the system writes it: a character that
// the code page cannot hold becomes its default character (sys::toCodePage()).
std::string iniBytesOf(const QString& text, unsigned codePage);

} // namespace lumetra::platform
